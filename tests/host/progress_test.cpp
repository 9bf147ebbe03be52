// The progress line and the summary of kelvosync: figures by bytes, text cut
// by display columns, redraws held to ten a second, throughput measured over
// copying time and elapsed time without the prompts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgressLine.h"
#include "Reporter.h"
#include "Roots.h"
#include "TempDir.h"
#include "TextColumns.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/platform/FileSystem.h"

namespace {

using testing::HasSubstr;
using namespace kvhost;

bool ValidUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    for (std::size_t at = 0; at < s.size();) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n =
            utf8proc_iterate(p + at, static_cast<utf8proc_ssize_t>(s.size() - at), &cp);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// The lines a terminal showed: what follows each "clear the line".
std::vector<std::string> DrawnLines(const std::string& err) {
    std::vector<std::string> lines;
    const std::string clear = "\r\033[K";
    for (std::size_t at = err.find(clear); at != std::string::npos;) {
        const std::size_t start = at + clear.size();
        const std::size_t next = err.find(clear, start);
        std::string line =
            err.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (!line.empty()) lines.push_back(line);
        at = next;
    }
    return lines;
}

TEST(TextColumns, FitsByDisplayColumnsNeverInsideACharacter) {
    struct Case {
        std::string text;
        std::size_t columns;
        std::string expected;  // "" = only the general rules are checked
    };
    const std::string wide =
        "\xe3\x82\xa2\xe3\x83\xbc\xe3\x82\xab\xe3\x82\xa4\xe3\x83\x96";  // アーカイブ
    const Case cases[] = {
        {"short.txt", 20, "short.txt"},
        {"docs/a-rather-long-file-name.txt", 16, "docs/a...ame.txt"},
        // Each katakana takes two columns: a cut that would halve one leaves it out.
        {wide + "-" + wide + ".bin", 12, ""},
        {"caf\xc3\xa9-cr\xc3\xa8me-br\xc3\xbbl\xc3\xa9"
         "e-recette.txt",
         14, ""},
        // e + combining acute: the mark goes with its letter.
        {"e\xcc\x81"
         "e\xcc\x81"
         "e\xcc\x81"
         "e\xcc\x81"
         "e\xcc\x81"
         "e\xcc\x81"
         "e\xcc\x81",
         5, ""},
        // A byte that is not UTF-8 is shown as '?', one column.
        {"bad\xff"
         "name-that-is-long.txt",
         10, ""},
        {"tab\there", 20, "tab?here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.columns));
        const std::string fitted = FitColumns(c.text, c.columns);
        EXPECT_TRUE(ValidUtf8(fitted)) << fitted;
        EXPECT_LE(DisplayColumns(fitted), c.columns) << fitted;
        if (!c.expected.empty()) {
            EXPECT_EQ(fitted, c.expected);
        }
        if (DisplayColumns(c.text) > c.columns) {
            EXPECT_THAT(fitted, HasSubstr("..."));
            // Both ends stay: the start and the name's end.
            EXPECT_EQ(fitted.back(), FitColumns(c.text, 1000).back());
        }
    }
    EXPECT_EQ(DisplayColumns(wide), 10u);
}

TEST(TextColumns, WrapsAtSpacesWithoutSplittingWords) {
    const std::string text =
        "dir1 -> dir2: 1204 added, 17 replaced, 3 deleted (1.43 GB copied), 2 folders renamed, "
        "1 folder removed";
    for (std::size_t width : {80u, 40u, 25u}) {
        SCOPED_TRACE(width);
        const std::vector<std::string> lines = WrapWords(text, width, 14);
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_LE(DisplayColumns(line), width) << line;
            joined += (joined.empty() ? "" : " ") + line.substr(line.find_first_not_of(' '));
        }
        EXPECT_EQ(joined, text);
    }
}

TEST(ProgressLine, NamesActionFileBytesRateAndTimeLeft) {
    ProgressState s;
    s.action = "Copying";
    s.file = "videos/holiday-2024/day-one-at-the-beach.mp4";
    s.bytesDone = 1610612736;        // 1.5 GB
    s.bytesPlanned = 3221225472;     // 3 GB
    s.bytesPerSecond = 104857600.0;  // 100 MB/s
    const std::string wide = ProgressLineText(s, 120);
    EXPECT_EQ(wide,
              "Copying videos/holiday-2024/day-one-at-the-beach.mp4  1.50 GB of 3.00 GB  "
              "100 MB/s  15 s left");
    // Narrower: the file is shortened in its middle first, then the rate goes.
    const std::string mid = ProgressLineText(s, 79);
    EXPECT_LE(DisplayColumns(mid), 79u);
    EXPECT_THAT(mid, HasSubstr("1.50 GB of 3.00 GB  100 MB/s  15 s left"));
    EXPECT_THAT(mid, HasSubstr("beach.mp4"));
    const std::string narrow = ProgressLineText(s, 50);
    EXPECT_LE(DisplayColumns(narrow), 50u);
    EXPECT_THAT(narrow, HasSubstr("1.50 GB of 3.00 GB"));
    EXPECT_THAT(narrow, testing::StartsWith("Copying "));
    // A phase without a file or figures is its message.
    ProgressState phase;
    phase.action = "Checking for deletions...";
    EXPECT_EQ(ProgressLineText(phase, 80), "Checking for deletions...");
}

TEST(ProgressLine, FiguresForPeople) {
    EXPECT_EQ(ByteText(0), "0 B");
    EXPECT_EQ(ByteText(1023), "1023 B");
    EXPECT_EQ(ByteText(1536), "1.50 KB");
    EXPECT_EQ(ByteText(77u << 20), "77.0 MB");
    EXPECT_EQ(ByteText(uint64_t{1536} << 20), "1.50 GB");
    EXPECT_EQ(DurationText(0.39), "0.4 s");
    EXPECT_EQ(DurationText(125), "2 min 05 s");
    EXPECT_EQ(DurationText(3725), "1 h 02 min");
}

// A copy that takes its time: each chunk the real copy reports is held up,
// as on a slow disk.
class SlowCopy : public kelvo::platform::ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;
    kelvo::platform::CopyResult CopyFile(
        const std::string& source, const std::string& destination,
        const kelvo::platform::CopyProgress& progress = nullptr) override {
        return ForwardingFileSystem::CopyFile(
            source, destination, [&](uint64_t done, uint64_t total) {
                std::this_thread::sleep_for(std::chrono::milliseconds(45));
                if (progress) progress(done, total);
            });
    }
};

TEST(ProgressLine, ASlowCopyShowsBytesOnOneLineCutByColumns) {
    kvtest::TempDir tmp;
    tmp.MakeDir("one");
    tmp.MakeDir("two");
    // The name is cut on a 40-column line; its katakana and accents lie
    // where the cut falls.
    const std::string name =
        "archives/\xe3\x82\xa2\xe3\x83\xbc\xe3\x82\xab\xe3\x82\xa4\xe3\x83\x96-r\xc3\xa9sum\xc3\xa9"
        "-\xe3\x83\x90\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xa2\xe3\x83\x83\xe3\x83\x97-final.bin";
    const std::size_t size = 80u << 20;
    tmp.Write("one/" + name, std::string(size, 'k'));
    std::string reason;
    const std::optional<Roots> roots = ResolveRoots(tmp.Native("one"), tmp.Native("two"), reason);
    ASSERT_TRUE(roots) << reason;

    std::ostringstream out, err;
    std::unique_ptr<Reporter> reporter =
        MakeTerminalReporter(*roots, Verbosity::Normal, out, err, true, 40);
    kelvo::CSyncEngine engine;
    engine.SetPath1(roots->dir1.engine);
    engine.SetPath2(roots->dir2.engine);
    engine.SetLibName(".kelvosync.lib");
    engine.SetAllowCopyToDir1(true);
    engine.SetAllowCopyToDir2(true);
    engine.SetEventSink(reporter.get());
    engine.SetFileSystem(std::make_shared<SlowCopy>(kelvo::platform::RealFileSystem()));
    const auto start = std::chrono::steady_clock::now();
    engine.LoadLibs();
    engine.LoadPhysicalDirs();
    ASSERT_TRUE(engine.FixForRenamedFolders());
    ASSERT_TRUE(engine.FixForDeletedFoldersPrelim());
    ASSERT_TRUE(engine.Synchronize());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RunSummary summary;
    summary.result = "done";
    reporter->Finish(summary);
    ASSERT_EQ(tmp.Read("two/" + name).size(), size);

    const std::vector<std::string> lines = DrawnLines(err.str());
    std::vector<std::string> copying;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(ValidUtf8(line));
        EXPECT_LE(DisplayColumns(line), 39u);
        if (line.rfind("Copying ", 0) == 0) copying.push_back(line);
    }
    // Several redraws on the way, each with the bytes done of the bytes planned.
    ASSERT_GE(copying.size(), 3u) << err.str();
    for (const std::string& line : copying) {
        SCOPED_TRACE(line);
        EXPECT_THAT(line, HasSubstr(" of 80.0 MB"));
        EXPECT_THAT(line, HasSubstr("..."));  // the name did not fit whole
    }
    EXPECT_NE(copying.front(), copying.back());
    EXPECT_THAT(copying.back(), HasSubstr("MB of 80.0 MB"));
    // Never more than ten redraws a second (and one when the action changed).
    EXPECT_LE(static_cast<double>(copying.size()), seconds * 10 + 1) << err.str();

    // The summary, at the same 40 columns, breaks its lines between words.
    EXPECT_THAT(out.str(), HasSubstr("dir1 -> dir2: 1 added, 0 replaced, 0\n"));
    EXPECT_THAT(out.str(), HasSubstr("(80.0 MB copied)"));
    EXPECT_THAT(out.str(), HasSubstr("copied 80.0 MB in "));
}

// Folders "a" and "b" made in `tmp`, as the command resolves them.
std::optional<Roots> RootsIn(const kvtest::TempDir& tmp, std::string& reason) {
    tmp.MakeDir("a");
    tmp.MakeDir("b");
    return ResolveRoots(tmp.Native("a"), tmp.Native("b"), reason);
}

// A reporter's events for a known set of copies on a clock the test moves.
TEST(Summary, FiguresForAKnownSetOfCopies) {
    kvtest::TempDir tmp;
    std::string reason;
    const std::optional<Roots> roots = RootsIn(tmp, reason);
    ASSERT_TRUE(roots) << reason;
    std::ostringstream out, err;
    std::unique_ptr<Reporter> r =
        MakeTerminalReporter(*roots, Verbosity::Normal, out, err, false, 80);
    double now = 100;
    r->SetClock([&] { return now; });
    const std::string a = roots->dir1.engine, b = roots->dir2.engine;

    auto copy = [&](const std::string& from, const std::string& to, int64_t bytes, double seconds,
                    bool replace) {
        int32_t c = 1, t = 3;
        std::string message = "Copying " + from + " to " + to;
        r->WorkStatus(c, t, message);
        now += seconds / 2;
        r->FileProgress(to, bytes / 2, bytes);
        now += seconds / 2;
        r->FileProgress(to, bytes, bytes);
        std::string file = to;
        if (replace) {
            r->FileModified(file);
        } else {
            r->FileAdded(file);
        }
    };
    r->CopiesPlanned(b, 2, 3 << 20);
    copy(a + "\\one.bin", b + "\\one.bin", 1 << 20, 1.0, false);
    copy(a + "\\two.bin", b + "\\two.bin", 2 << 20, 1.0, true);
    // Ten seconds at a prompt are not part of the run.
    r->PromptStarted();
    now += 10;
    r->PromptEnded();
    r->CopiesPlanned(a, 1, 4 << 20);
    copy(b + "\\three.bin", a + "\\three.bin", 4 << 20, 2.0, false);
    int32_t c = 1, t = 1;
    std::string deleting = "Deleting " + b + "\\old.txt";
    r->WorkStatus(c, t, deleting);
    std::string old = b + "\\old.txt";
    r->FileDeleted(old);
    now += 0.5;

    RunSummary s;
    s.result = "done";
    s.toDir2.lastAverageKBPS = 1536000;  // the engine's own figure, passed through
    r->Finish(s);
    EXPECT_EQ(s.toDir2.added, 1);
    EXPECT_EQ(s.toDir2.replaced, 1);
    EXPECT_EQ(s.toDir2.deleted, 1);
    EXPECT_EQ(s.toDir2.bytes, uint64_t{3} << 20);
    EXPECT_EQ(s.toDir1.bytes, uint64_t{4} << 20);
    EXPECT_EQ(s.toDir2.lastAverageKBPS, 1536000);
    EXPECT_EQ(s.bytesCopied, uint64_t{7} << 20);
    EXPECT_DOUBLE_EQ(s.copySeconds, 4.0);
    EXPECT_DOUBLE_EQ(s.elapsedSeconds, 4.5);
    EXPECT_DOUBLE_EQ(s.promptSeconds, 10.0);
    EXPECT_EQ(out.str(),
              "dir1 -> dir2: 1 added, 1 replaced, 1 deleted (3.00 MB copied)\n"
              "dir2 -> dir1: 1 added, 0 replaced, 0 deleted (4.00 MB copied)\n"
              "copied 7.00 MB in 4.0 s (1.75 MB/s), 0 errors, elapsed 4.5 s (not counting 10 s\n"
              "  at prompts)\n");
}

TEST(Summary, ACopyLargerThanFourGigabytesCorrectsThePlan) {
    kvtest::TempDir tmp;
    std::string reason;
    const std::optional<Roots> roots = RootsIn(tmp, reason);
    ASSERT_TRUE(roots);
    std::ostringstream out, err;
    std::unique_ptr<Reporter> r =
        MakeTerminalReporter(*roots, Verbosity::Normal, out, err, false, 80);
    const int64_t size = (int64_t{5} << 30) + 7;  // the record keeps only its low 32 bits
    r->CopiesPlanned(roots->dir2.engine, 1, size & 0xffffffff);
    int32_t c = 1, t = 2;
    std::string m = "Copying " + roots->dir1.engine + "\\big to " + roots->dir2.engine + "\\big";
    r->WorkStatus(c, t, m);
    r->FileProgress(roots->dir2.engine + "\\big", 1 << 20, size);
    EXPECT_EQ(r->BytesPlanned(), static_cast<uint64_t>(size));
    EXPECT_EQ(r->BytesDone(), uint64_t{1} << 20);
    EXPECT_EQ(r->Current().action, "Copying");
    EXPECT_EQ(r->Current().file, "big");
}

// The action in hand follows the last status line, whether it is asked for
// after each line or only after several (lines of records compared or
// loaded are only read when asked for); a line naming no direction keeps
// the one of the last copy, rename or deletion.
TEST(Progress, TheActionInHandIsTheLastStatusLineAskedForAtAnyTime) {
    kvtest::TempDir tmp;
    std::string reason;
    const std::optional<Roots> roots = RootsIn(tmp, reason);
    ASSERT_TRUE(roots);
    const std::string a = roots->dir1.engine + "\\";
    const std::string b = roots->dir2.engine + "\\";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* action;
        const char* file;
        bool towardDir2;
    };
    const std::vector<Case> cases = {
        {"compare", {"Comparing " + a + "x\\y.txt"}, "Comparing", "x/y.txt", true},
        {"phase",
         {"Comparing " + a + "x", "Saving library information..."},
         "Saving library information...",
         "",
         true},
        {"copy to dir1, then compare",
         {"Copying " + b + "n to " + a + "n", "Comparing " + b + "m"},
         "Comparing",
         "m",
         false},
        {"compare, then delete in dir1",
         {"Comparing " + b + "m", "Deleting " + a + "old"},
         "Deleting",
         "old",
         false},
        {"copy to dir2, copy to dir1, then compare",
         {"Copying " + a + "n to " + b + "n", "Copying " + b + "m to " + a + "m",
          "Comparing " + a + "x"},
         "Comparing",
         "x",
         false},
        {"delete in dir1, compare, then copy to dir2",
         {"Deleting " + a + "old", "Comparing " + a + "x", "Copying " + a + "n to " + b + "n"},
         "Copying",
         "n",
         true},
        {"delete in dir1, then load",
         {"Deleting " + a + "old", "Loading source library..."},
         "Loading source library...",
         "",
         false},
    };
    for (const Case& c : cases) {
        for (bool askEachTime : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (askEachTime ? ", asked after each line" : ""));
            std::ostringstream out, err;
            std::unique_ptr<Reporter> r =
                MakeTerminalReporter(*roots, Verbosity::Normal, out, err, false, 80);
            for (const std::string& line : c.lines) {
                int32_t current = 1, total = 2;
                std::string message = line;
                r->WorkStatus(current, total, message);
                EXPECT_EQ(message, line);
                if (askEachTime) (void)r->Current();
            }
            EXPECT_EQ(r->Current().action, c.action);
            EXPECT_EQ(r->Current().file, c.file);
            EXPECT_EQ(r->Current().towardDir2, c.towardDir2);
        }
    }
}

}  // namespace
