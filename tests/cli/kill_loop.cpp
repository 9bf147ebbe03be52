// kelvosync killed with SIGKILL at random points of its runs, over and over,
// while both folders change between the runs (files and whole folders);
// then one run to the end.
// Afterwards no temporary file or lock is left anywhere, both folders hold
// every file in the last version written, and no version was lost.
//
// KV_KILLS sets the number of kills (default 50), KV_KILL_SEED the seed of
// the random points (printed on failure).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/time.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliHarness.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using kvcli::Result;

const int64_t kT = static_cast<int64_t>(std::time(nullptr)) - 1000000;

long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

// What the test wrote last to each file, and which side writes it. A file
// is only ever written on its own side, so no run can meet two edits of it
// (a conflict), and every difference at the end is the engine's.
struct File {
    bool inOne = true;
    std::optional<std::string> content;  // nullopt: deleted
};

class KillLoop : public testing::Test {
  protected:
    void SetUp() override {
        const char* before = std::getenv("XDG_DATA_HOME");
        if (before) saved_ = before;
        setenv("XDG_DATA_HOME", data.Native().c_str(), 1);
        seed_ = static_cast<unsigned>(EnvNumber("KV_KILL_SEED", std::random_device{}()));
        random_.seed(seed_);
    }
    void TearDown() override {
        if (saved_.empty()) {
            unsetenv("XDG_DATA_HOME");
        } else {
            setenv("XDG_DATA_HOME", saved_.c_str(), 1);
        }
    }

    kvtest::TempDir& Owner(const File& f) { return f.inOne ? one : two; }

    std::string Content(const std::string& path, std::size_t size) {
        std::string text = path + " @" + std::to_string(step_) + "\n";
        text.reserve(size);
        while (text.size() < size) text += static_cast<char>('a' + random_() % 26);
        return text;
    }

    void Write(const std::string& path, std::size_t size) {
        File& f = files_[path];
        f.content = Content(path, size);
        written_.insert(*f.content);
        // Every version a time of its own, whole seconds apart.
        Owner(f).Write(path, *f.content, kT + 10 * ++clock_);
    }

    // An edit of an in-step file on the side that does not own it, made
    // before a later edit on its own side: a conflict the newer edit wins.
    // The losing version must end up in the trash, never lost.
    void Conflict(const std::string& path) {
        File& f = files_[path];
        kvtest::TempDir& other = f.inOne ? two : one;
        if (!other.Exists(path) || other.Read(path) != *f.content) return;
        const std::string loser = Content(path, 1 + random_() % 3000);
        written_.insert(loser);
        losers_.push_back(loser);
        other.Write(path, loser, kT + 10 * ++clock_);
        Write(path, 1 + random_() % 3000);
    }

    void Remove(const std::string& path) {
        File& f = files_[path];
        fs::remove(Owner(f).Native(path));
        f.content.reset();
    }

    // A folder below "a" or "c" that holds live files, renamed or removed on
    // its owner's side: the files below it move with it, or go.
    void ChangeFolder(int i) {
        std::set<std::string> folders;
        for (const auto& [path, f] : files_) {
            const std::size_t second = path.find('/', path.find('/') + 1);
            if (f.content && second != std::string::npos) folders.insert(path.substr(0, second));
        }
        if (folders.empty()) return;
        auto picked = folders.begin();
        std::advance(picked, static_cast<long>(random_() % folders.size()));
        const std::string from = *picked;
        const bool inOne = from[0] == 'a';
        const bool rename = random_() % 2 == 0;
        const std::string to =
            from.substr(0, 2) + "r" + std::to_string(step_) + "-" + std::to_string(i);
        kvtest::TempDir& side = inOne ? one : two;
        if (rename) {
            fs::rename(side.Native(from), side.Native(to));
        } else {
            fs::remove_all(side.Native(from));
        }
        std::vector<std::string> below;
        for (const auto& [path, f] : files_)
            if (f.content && path.rfind(from + "/", 0) == 0) below.push_back(path);
        for (const std::string& path : below) {
            File& old = files_[path];
            if (rename) {
                File& now = files_[to + path.substr(from.size())];
                now.inOne = inOne;
                now.content = old.content;
            }
            old.content.reset();
        }
    }

    // One change or a few between two runs: edits (now and then of a large
    // file, so that kills land inside copies), additions (now and then in a
    // new folder), deletions, folders renamed or removed, and conflicts.
    void Change() {
        const int changes = 1 + static_cast<int>(random_() % 3);
        for (int i = 0; i < changes; ++i) {
            std::vector<std::string> live;
            for (const auto& [path, f] : files_)
                if (f.content) live.push_back(path);
            const unsigned what = random_() % 12;
            if (what < 5 && !live.empty()) {
                const std::string& path = live[random_() % live.size()];
                const bool large = path.rfind("big", 0) == 0;
                Write(path, large ? (4u << 20) + random_() % 4096 : 1 + random_() % 3000);
            } else if (what < 8) {
                const bool inOne = random_() % 2 == 0;
                std::string folder = inOne ? "a/" : "c/";
                if (random_() % 3 == 0) folder += "d" + std::to_string(step_) + "/";
                const std::string path =
                    folder + "new" + std::to_string(step_) + "-" + std::to_string(i) + ".txt";
                files_[path].inOne = inOne;
                Write(path, 1 + random_() % 3000);
            } else if (what < 9 && !live.empty()) {
                const std::string path = live[random_() % live.size()];
                if (path.rfind("big", 0) != 0) Remove(path);
            } else if (what < 10) {
                ChangeFolder(i);
            } else if (!live.empty()) {
                const std::string path = live[random_() % live.size()];
                if (path.rfind("big", 0) != 0) Conflict(path);
            }
        }
    }

    Result Sync(bool recycle) {
        std::vector<std::string> args{"sync", one.Native(), two.Native()};
        if (recycle) args.push_back("--recycle");
        return kvcli::Run(args);
    }

    // The engine's own names below a folder (relative paths).
    static std::set<std::string> Reserved(const std::string& root) {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".kvsync-", 0) == 0) out.insert(fs::relative(e.path(), root).string());
        }
        return out;
    }

    // Whether `held`, found at `path`, is a version the test wrote of a file
    // of the same name (a version starts with the path it was written at,
    // then the step).
    void ExpectWrittenVersion(const std::string& path, const std::string& held) const {
        const std::string first = held.substr(0, held.find('\n'));
        EXPECT_TRUE(written_.count(held) && fs::path(first.substr(0, first.find(' '))).filename() ==
                                                fs::path(path).filename())
            << path << " holds a version never written of it: " << first;
    }

    kvtest::TempDir one, two, data;
    std::map<std::string, File> files_;
    std::set<std::string> written_;    // every version of every file
    std::vector<std::string> losers_;  // versions that lost a conflict
    std::mt19937 random_;
    unsigned seed_ = 0;
    int step_ = 0;
    int clock_ = 0;

  private:
    std::string saved_;
};

TEST_F(KillLoop, KilledRunsLoseNothingAndLeaveNothingBehind) {
    SCOPED_TRACE("KV_KILL_SEED=" + std::to_string(seed_));
    for (int i = 0; i < 12; ++i) {
        files_["a/f" + std::to_string(i) + ".txt"].inOne = true;
        files_["c/g" + std::to_string(i) + ".txt"].inOne = false;
    }
    for (int i = 0; i < 4; ++i) {
        files_["a/d0/h" + std::to_string(i) + ".txt"].inOne = true;
        files_["c/d0/k" + std::to_string(i) + ".txt"].inOne = false;
    }
    for (int i = 0; i < 3; ++i) files_["big/b" + std::to_string(i) + ".bin"].inOne = true;
    files_["big2/c.bin"].inOne = false;
    for (auto& [path, f] : files_)
        Write(path, path.rfind("big", 0) == 0 ? (4u << 20) : 1 + random_() % 3000);

    // How long a run takes here: the kills are spread over that time.
    auto started = std::chrono::steady_clock::now();
    {
        kvcli::Running probe({"plan", one.Native(), two.Native()});
        probe.Finish();
    }
    const double planMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    double spanMs = std::max(50.0, 4 * planMs);

    // A run that ends before its kill does not count: the loop goes on until
    // `kills` runs were killed (on a loaded machine some runs take longer
    // than others), within three times as many runs.
    const long kills = EnvNumber("KV_KILLS", 50);
    int finished = 0;
    int killed = 0;
    for (step_ = 1; killed < kills && step_ <= 3 * kills; ++step_) {
        Change();
        std::uniform_real_distribution<double> at(0, spanMs);
        const double delayMs = at(random_);
        const auto begin = std::chrono::steady_clock::now();
        std::vector<std::string> args{"sync", one.Native(), two.Native()};
        if (step_ % 3 == 0 && EnvNumber("KV_KILL_RECYCLE", 1)) args.push_back("--recycle");
        kvcli::Running run(args);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delayMs));
        run.Signal(SIGKILL);
        const Result r = run.Finish();
        if (r.code == 128 + SIGKILL) {
            ++killed;
        } else {
            // Done before the kill: the kills are spread over no more than
            // the time a whole run takes.
            ++finished;
            if (r.code == 2 &&
                r.err.find("has no history but the history of") != std::string::npos) {
                // A first run killed between writing its two histories
                // leaves one side without any: the guard against a replaced
                // folder refuses, and a merge goes on, deleting nothing.
                const Result merged = kvcli::Run({"sync", one.Native(), two.Native(), "--merge"});
                ASSERT_EQ(merged.code, 0) << merged.out << merged.err;
            } else {
                ASSERT_LE(r.code, 1) << r.out << r.err;
            }
            const double tookMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                    .count();
            spanMs = tookMs;
        }
    }
    EXPECT_EQ(killed, kills) << "runs ended before their kill: " << finished;

    // One run to the end, and then nothing is left to do.
    Result r = Sync(false);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    r = kvcli::Run({"sync", one.Native(), two.Native(), "--recycle", "--json"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    bool summarized = false;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const std::optional<kvcli::Json> event = kvcli::ParseJson(line);
        if (!event || (*event)["event"].s != "summary") continue;
        summarized = true;
        for (const char* direction : {"toDir2", "toDir1"})
            for (const char* count : {"added", "replaced", "deleted"})
                EXPECT_EQ((*event)[direction][count].n, 0) << direction << " " << count;
    }
    EXPECT_TRUE(summarized) << r.out;

    // Nothing of the engine's own is left but the history.
    const std::set<std::string> history{".kelvosync.lib"};
    EXPECT_EQ(Reserved(one.Native()), std::set<std::string>{});
    EXPECT_EQ(Reserved(two.Native()), std::set<std::string>{});
    const fs::path trash = data.Native("Trash/files");
    if (fs::exists(trash)) {
        for (const auto& e : fs::directory_iterator(trash))
            EXPECT_EQ(e.path().filename().string().rfind(".kvsync-", 0), std::string::npos)
                << e.path();
    }

    // Every file in its last version on both sides. A deleted file may come
    // back (a killed run copied it over but saved no history that tells it
    // was deleted since), also below the new name of a folder that held it
    // when the folder was renamed on the other side, but only in a version
    // that was written of a file of its name.
    // (Blind spot: a run killed between saving the two histories can leave a
    // file that was deleted on one side since on the other side for good:
    // neither history tells the deletion.)
    for (const auto& [path, f] : files_) {
        SCOPED_TRACE(path);
        const bool inOne = one.Exists(path);
        const bool inTwo = two.Exists(path);
        if (f.content) {
            ASSERT_TRUE(inOne && inTwo) << "in one: " << inOne << ", in two: " << inTwo
                                        << ", written in " << (f.inOne ? "one" : "two");
            EXPECT_TRUE(one.Read(path) == *f.content);
            EXPECT_TRUE(two.Read(path) == *f.content);
        } else {
            if (inOne) ExpectWrittenVersion(path, one.Read(path));
            if (inTwo) ExpectWrittenVersion(path, two.Read(path));
        }
    }
    // Every version that lost a conflict is in the trash (or still in a
    // tree, where a deleted file came back in it).
    std::set<std::string> kept;
    const fs::path trashFiles = data.Native("Trash/files");
    if (fs::exists(trashFiles)) {
        for (const auto& e : fs::recursive_directory_iterator(trashFiles))
            if (e.is_regular_file())
                kept.insert(data.Read(fs::relative(e.path(), data.Native()).string()));
    }
    for (kvtest::TempDir* side : {&one, &two}) {
        for (const auto& e : fs::recursive_directory_iterator(side->Native()))
            if (e.is_regular_file())
                kept.insert(side->Read(fs::relative(e.path(), side->Native()).string()));
    }
    for (const std::string& loser : losers_)
        EXPECT_TRUE(kept.count(loser))
            << "a conflict's loser is lost: " << loser.substr(0, loser.find('\n'));

    // And nothing else: no file under a name that never held one, unless a
    // folder renamed brought a deleted one there (see above).
    for (kvtest::TempDir* side : {&one, &two}) {
        for (const auto& e : fs::recursive_directory_iterator(side->Native())) {
            if (e.is_directory()) continue;
            const std::string rel = fs::relative(e.path(), side->Native()).string();
            if (history.count(rel) || files_.count(rel)) continue;
            SCOPED_TRACE("not a name the test wrote: " + e.path().string());
            ExpectWrittenVersion(rel, side->Read(rel));
        }
    }
}

}  // namespace
