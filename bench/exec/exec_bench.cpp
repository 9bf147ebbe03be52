// Times the copy pass of a first synchronization (every file of one tree
// added into an empty one) and of a no-change run, through the public engine,
// phase by phase.
//
//   kv_exec_bench first SRC DST   DST must be empty or missing
//   kv_exec_bench again SRC DST   a second run over the two trees
//
// One JSON line on stdout with the seconds of each phase.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "kelvo/CSyncEngine.h"
#include "kelvo/platform/Paths.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Counter : kelvo::ISyncEngineEvents {
    long added = 0, modified = 0, deleted = 0, errors = 0;
    void FileAdded(std::string&) override { ++added; }
    void FileModified(std::string&) override { ++modified; }
    void FileDeleted(std::string&) override { ++deleted; }
    void FileError(std::string& f, int16_t& n, std::string& d) override {
        if (errors++ < 5) std::fprintf(stderr, "error %d %s: %s\n", n, f.c_str(), d.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kv_exec_bench first|again SRC DST\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::filesystem::create_directories(argv[3]);
    kelvo::CSyncEngine engine;
    Counter counter;
    engine.SetEventSink(&counter);
    engine.SetPath1(kelvo::platform::NativeToEngine(std::filesystem::canonical(argv[2]).string()));
    engine.SetPath2(kelvo::platform::NativeToEngine(std::filesystem::canonical(argv[3]).string()));
    engine.SetLibName(".kvbench.lib");
    engine.SetAllowCopyToDir1(true);
    engine.SetAllowCopyToDir2(true);
    engine.SetAllowDeleteFromDir1(true);
    engine.SetAllowDeleteFromDir2(true);

    auto t = Clock::now();
    engine.LoadLibs();
    const double load = Seconds(t);
    t = Clock::now();
    engine.LoadPhysicalDirs();
    const double scan = Seconds(t);
    t = Clock::now();
    engine.Synchronize();
    const double sync = Seconds(t);
    t = Clock::now();
    engine.SaveLibs();
    const double save = Seconds(t);

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "{\"mode\":\"%s\",\"files\":%d,\"load\":%.3f,\"scan\":%.3f,\"synchronize\":%.3f,"
        "\"save\":%.3f,\"total\":%.3f,\"added\":%ld,\"modified\":%ld,\"deleted\":%ld,"
        "\"errors\":%ld,\"peak_rss_kb\":%ld}\n",
        mode.c_str(), engine.colDir1Files()->Count(), load, scan, sync, save,
        load + scan + sync + save, counter.added, counter.modified, counter.deleted, counter.errors,
        usage.ru_maxrss);
    return counter.errors ? 1 : 0;
}
