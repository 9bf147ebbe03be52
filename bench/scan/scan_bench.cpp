// Times the scan of a tree, the save and load of its library and the
// change detection over it, with the heap each of them holds per record.
//
//   kv_scan_bench scan TREE [REPEAT]   LoadPhysicalDirs of TREE (side 2 empty)
//   kv_scan_bench rescan TREE [REPEAT] the same after a library of TREE is in
//                                      memory (the collections start sized)
//   kv_scan_bench lib TREE             scan, then SaveLibs, LoadLibs and the
//                                      detection pair over the records
//   kv_scan_bench saveload TREE [REPEAT] scan, then SaveLibs and LoadLibs in
//                                      turn, REPEAT times each
//
// One JSON line per measurement on stdout.

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ChangeDetection.h"
#include "Engine.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/platform/Paths.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::size_t HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

long PeakRssKb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::size_t PathBytes(const kelvo::CollectionPtr& col) {
    std::size_t n = 0;
    for (const kelvo::LibItemPtr& item : *col) n += item->File().size();
    return n;
}

struct Sides {
    std::string tree;
    std::string empty;
    Sides(const std::string& treeNative) {
        tree = kelvo::platform::NativeToEngine(std::filesystem::canonical(treeNative).string());
        std::string pattern = "/tmp/kvbench-empty-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        empty = pattern;
    }
    ~Sides() {
        std::error_code ec;
        std::filesystem::remove_all(empty, ec);
    }
    void Apply(kelvo::CSyncEngine& engine) const {
        engine.SetLibName("kvbench.lib");
        engine.SetPath1(tree);
        engine.SetPath2(kelvo::platform::NativeToEngine(empty));
    }
};

// With `hinted`, each timed scan follows an untimed one on the same engine,
// as in a real run where the loaded library tells the scan how many records
// to expect (the collections then start at that size).
int Scan(const std::string& treeNative, int repeat, bool hinted) {
    Sides sides(treeNative);
    std::vector<double> times;
    std::size_t files = 0, folders = 0, heap = 0, paths = 0;
    for (int i = 0; i < repeat; ++i) {
        kelvo::CSyncEngine engine;
        sides.Apply(engine);
        if (hinted) {
            engine.LoadPhysicalDirs();
            kelvo::engine::Engine& s = kelvo::engine::Internals(engine);
            s.dir1.library = s.dir1.files;
            s.dir1.files.reset();
            s.dir1.folders.reset();
        }
        malloc_trim(0);
        const std::size_t before = HeapInUse();
        const auto start = Clock::now();
        engine.LoadPhysicalDirs();
        times.push_back(Seconds(start));
        heap = HeapInUse() - before;
        files = static_cast<std::size_t>(engine.colDir1Files()->Count());
        folders = static_cast<std::size_t>(engine.colDir1Folders()->Count());
        paths = PathBytes(engine.colDir1Files()) + PathBytes(engine.colDir1Folders());
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf(
        "{\"what\":\"%s\",\"files\":%zu,\"folders\":%zu,\"runs\":%d,\"best_s\":%.4f,"
        "\"median_s\":%.4f,\"records_per_s\":%.0f,\"heap_bytes_per_file\":%.1f,"
        "\"path_bytes_per_file\":%.1f,\"beyond_path_per_file\":%.1f,\"peak_rss_kb\":%ld}\n",
        hinted ? "scan_hinted" : "scan", files, folders, repeat, times.front(), median,
        static_cast<double>(files) / median, static_cast<double>(heap) / static_cast<double>(files),
        static_cast<double>(paths) / static_cast<double>(files),
        static_cast<double>(heap - paths) / static_cast<double>(files), PeakRssKb());
    return 0;
}

int Library(const std::string& treeNative) {
    Sides sides(treeNative);
    kelvo::CSyncEngine engine;
    sides.Apply(engine);
    kelvo::engine::Engine& s = kelvo::engine::Internals(engine);

    malloc_trim(0);
    const std::size_t base = HeapInUse();
    auto start = Clock::now();
    engine.LoadPhysicalDirs();
    const double scanSeconds = Seconds(start);
    const std::size_t afterScan = HeapInUse();
    const std::size_t files = static_cast<std::size_t>(s.dir1.files->Count());
    const std::size_t scanPaths = PathBytes(s.dir1.files) + PathBytes(s.dir1.folders);

    // The library as it stands after a first run: the scanned records.
    s.dir1.library = s.dir1.files;
    s.dir2.library = s.dir2.files;
    start = Clock::now();
    engine.SaveLibs();
    const double saveSeconds = Seconds(start);

    malloc_trim(0);
    const std::size_t beforeLoad = HeapInUse();
    start = Clock::now();
    engine.LoadLibs();
    const double loadSeconds = Seconds(start);
    const std::size_t afterLoad = HeapInUse();
    const std::size_t libPaths = PathBytes(s.dir1.library) + PathBytes(s.dir1.libraryFolders);

    // Nothing changed: every scanned record is found in the library.
    start = Clock::now();
    const kelvo::engine::Exclusions exclusions(s.settings, s.dir1, s.dir2);
    const kelvo::engine::Events events = s.Bind().events;
    kelvo::engine::CheckForAdditionsAndModifications(events, exclusions, s.dir1.library,
                                                     s.dir1.files);
    kelvo::engine::CheckForDeletions(events, exclusions, s.dir1.library, s.dir1.files);
    const double detectSeconds = Seconds(start);

    // Everything new: an empty library against the scan (adds a copy each).
    auto empty = std::make_shared<kelvo::LibItemCollection>();
    kelvo::CollectionPtr fresh = empty;
    start = Clock::now();
    kelvo::engine::CheckForAdditionsAndModifications(events, exclusions, fresh, s.dir1.files);
    kelvo::engine::CheckForDeletions(events, exclusions, fresh, s.dir1.files);
    const double detectNewSeconds = Seconds(start);

    const double n = static_cast<double>(files);
    const std::size_t libraryBytes =
        std::filesystem::file_size(std::filesystem::path(treeNative) / "kvbench.lib");
    std::printf(
        "{\"what\":\"library\",\"records\":%zu,\"scan_s\":%.4f,\"save_s\":%.4f,\"load_s\":%.4f,"
        "\"detect_unchanged_s\":%.4f,\"detect_all_new_s\":%.4f,\"library_file_bytes\":%zu,"
        "\"scan_heap_per_record\":%.1f,\"scan_beyond_path_per_record\":%.1f,"
        "\"library_heap_per_record\":%.1f,\"library_beyond_path_per_record\":%.1f,"
        "\"together_beyond_path_per_record\":%.1f,\"peak_rss_kb\":%ld}\n",
        files, scanSeconds, saveSeconds, loadSeconds, detectSeconds, detectNewSeconds, libraryBytes,
        static_cast<double>(afterScan - base) / n,
        (static_cast<double>(afterScan - base) - static_cast<double>(scanPaths)) / n,
        static_cast<double>(afterLoad - beforeLoad) / n,
        (static_cast<double>(afterLoad - beforeLoad) - static_cast<double>(libPaths)) / n,
        (static_cast<double>(afterScan - base) - static_cast<double>(scanPaths) +
         static_cast<double>(afterLoad - beforeLoad) - static_cast<double>(libPaths)) /
            n,
        PeakRssKb());
    std::filesystem::remove(std::filesystem::path(treeNative) / "kvbench.lib");
    return 0;
}

// SaveLibs and LoadLibs of the scanned records, each repeated: the median
// of each, for a closer look at one of them than `lib` gives.
int SaveLoad(const std::string& treeNative, int repeat) {
    Sides sides(treeNative);
    kelvo::CSyncEngine engine;
    sides.Apply(engine);
    kelvo::engine::Engine& s = kelvo::engine::Internals(engine);
    engine.LoadPhysicalDirs();
    const auto scanned1 = s.dir1.files;
    const auto scanned2 = s.dir2.files;
    std::vector<double> saves, loads;
    for (int i = 0; i < repeat; ++i) {
        s.dir1.library = scanned1;
        s.dir2.library = scanned2;
        auto start = Clock::now();
        engine.SaveLibs();
        saves.push_back(Seconds(start));
        start = Clock::now();
        engine.LoadLibs();
        loads.push_back(Seconds(start));
    }
    std::sort(saves.begin(), saves.end());
    std::sort(loads.begin(), loads.end());
    std::printf(
        "{\"what\":\"save_load\",\"records\":%zu,\"runs\":%d,\"save_best_s\":%.4f,"
        "\"save_median_s\":%.4f,\"load_best_s\":%.4f,\"load_median_s\":%.4f}\n",
        static_cast<std::size_t>(scanned1->Count()), repeat, saves.front(), saves[saves.size() / 2],
        loads.front(), loads[loads.size() / 2]);
    std::filesystem::remove(std::filesystem::path(treeNative) / "kvbench.lib");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (argc >= 3 && (mode == "scan" || mode == "rescan"))
        return Scan(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5, mode == "rescan");
    if (argc >= 3 && mode == "lib") return Library(argv[2]);
    if (argc >= 3 && mode == "saveload")
        return SaveLoad(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5);
    std::fprintf(stderr,
                 "usage: %s scan|rescan TREE [REPEAT] | lib TREE | saveload TREE [REPEAT]\n",
                 argv[0]);
    return 2;
}
