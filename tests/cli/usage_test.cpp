// The command line as a user meets it: help per command that lists only
// what applies, suggestions for typos, the program named as it was typed,
// exclusions that mean what they say, and --gui without a display.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "TempDir.h"

namespace {

using kvcli::Result;

// Case counts, and an empty `part` is found in every text. The result also serves as 0 or 1 in a
// sum below.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs the program with `argv0` as the name it was called by.
Result RunNamed(const std::string& argv0, const std::vector<std::string>& args) {
    // One pipe for each stream, so that a test can tell standard output from standard error. If a
    // pipe cannot be made, a default Result comes back and nothing is started.
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const std::string program = kvcli::ProgramPath();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<std::string> all{argv0};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        // These pointers lead into the strings of `all`, which must not change or grow from here
        // on; execv wants the list ended by a null pointer.
        for (std::string& a : all) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        // The file to execute and the name handed over as argv[0] are separate arguments, which is
        // what lets the real program run under a name such as "./kelvosync".
        execv(program.c_str(), cargv.data());
        // Reached only when execv failed. _exit ends the child without running the exit handlers
        // or flushing the buffers it inherited from the test program.
        _exit(127);
    }
    // The parent has to give up its own write ends: as long as one is open, the reads below would
    // never see the end of the output.
    close(out[1]);
    close(err[1]);
    Result r;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        r.out.append(buffer, static_cast<std::size_t>(n));
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
        r.err.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is reported as a shell does it: SIGTERM, number 15, gives 143.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

TEST(Usage, TheUsageLineNamesTheProgramAsTyped) {
    const Result r = RunNamed("./kelvosync", {"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(Has(r.out, "Usage: ./kelvosync")) << r.out;
    EXPECT_FALSE(Has(r.out, kvcli::ProgramPath())) << "never the build path";
    const Result sub = RunNamed("kelvosync", {"sync", "--help"});
    EXPECT_TRUE(Has(sub.out, "kelvosync sync")) << sub.out;
}

TEST(Usage, EachCommandsHelpListsOnlyWhatApplies) {
    struct Case {
        std::string command;
        std::vector<std::string> present, absent;
    };
    // The comma in "-v," and "-q," matters: a bare "-v" would also be found inside a long option
    // such as "--version".
    const Case cases[] = {
        {"sync", {"--confirm", "--gui", "-v,", "--merge", "3 declined"}, {}},
        {"plan", {"--gui", "--merge", "-q,"}, {"--confirm", "-v,", "3 declined", "1 done"}},
        {"status", {"--library-name", "--json"}, {"-v,", "--merge", "3 declined", "130"}},
        {"reset", {"--recycle", "--json"}, {"-v,", "--merge", "3 declined", "130"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = kvcli::Run({c.command, "--help"});
        EXPECT_EQ(r.code, 0);
        for (const std::string& p : c.present) EXPECT_TRUE(Has(r.out, p)) << p << "\n" << r.out;
        for (const std::string& a : c.absent) EXPECT_FALSE(Has(r.out, a)) << a << "\n" << r.out;
    }
}

TEST(Usage, TyposGetASuggestionNamingTheWordTyped) {
    kvtest::TempDir a, b;
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    // The last two cases are options that another command knows: -v belongs to sync but is unknown
    // to status, while --confirm with plan gets an explanation of its own.
    const Case cases[] = {
        {{"synk", a.Native(), b.Native()}, "'synk' is not a command; did you mean 'sync'?"},
        {{"pln", a.Native(), b.Native()}, "did you mean 'plan'?"},
        {{"sync", a.Native(), b.Native(), "--exclude-fodler", "/x"},
         "unknown option '--exclude-fodler'; did you mean '--exclude-folder'?"},
        {{"sync", a.Native(), b.Native(), "--to-dir3"}, "unknown option '--to-dir3'"},
        {{"plan", a.Native(), b.Native(), "--merg"}, "did you mean '--merge'?"},
        {{"status", a.Native(), b.Native(), "-v"}, "unknown option '-v'"},
        {{"plan", a.Native(), b.Native(), "--confirm"}, "nothing to confirm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Result r = kvcli::Run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(Has(r.err, c.said)) << r.err;
        // Has() adds 0 or 1 here: the message is one line, or two line ends in all when it also
        // lists the commands.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1 + Has(r.err, "Commands:"))
            << "one line: " << r.err;
    }
}

TEST(Usage, ExcludingTheRootItselfIsRefusedNotIgnored) {
    kvtest::TempDir a, b;
    a.Write("top.txt", "t");
    // The last value joins an ordinary folder and the root with "|": the good entry must not hide
    // the bad one.
    for (const char* root : {"/", "//", "/cache|/"}) {
        SCOPED_TRACE(root);
        const Result r = kvcli::Run({"sync", a.Native(), b.Native(), "--exclude-folder", root});
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_TRUE(Has(r.err, "names the root itself")) << r.err;
        // A run that merely ignored the exclusion would have copied this file.
        EXPECT_FALSE(b.Exists("top.txt"));
    }
}

// --gui is checked before anything else: with a display that cannot be
// opened the run stops with a clear message and exit 2, touching nothing.
TEST(Usage, GuiWithADisplayThatCannotBeOpened) {
    kvtest::TempDir a, b;
    a.Write("x.txt", "x");
    // The values are copied into strings because the pointers from getenv may go stale once the
    // environment changes. Afterwards `saved` and `savedQpa` only tell whether the variable was
    // set.
    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    const char* savedQpa = std::getenv("QT_QPA_PLATFORM");
    const std::string keepQpa = savedQpa ? savedQpa : "";
    // With a platform such as "offscreen" chosen, or a Wayland display at hand, Qt could open its
    // windows without the X display this test is about.
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", ":87", 1);  // no X server answers there
    const Result r = kvcli::Run({"sync", a.Native(), b.Native(), "--gui"});
    // Put back before the checks, since GTEST_SKIP leaves the test at once. A variable that was
    // not set is removed again, not left empty.
    if (saved)
        setenv("DISPLAY", keep.c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (savedQpa) setenv("QT_QPA_PLATFORM", keepQpa.c_str(), 1);
    if (Has(r.err, "without Qt")) GTEST_SKIP() << "this build has no windows";
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_TRUE(Has(r.err, "cannot open the display ':87'")) << r.err;
    EXPECT_FALSE(Has(r.err, "Reinstalling")) << r.err;
    EXPECT_FALSE(b.Exists("x.txt"));
    EXPECT_FALSE(a.Exists(".kelvosync.lib")) << "no history was started";
}

// --phase-times tells on standard error how long each phase took, in the
// order they ran, and changes nothing else the run prints.
TEST(Usage, PhaseTimesListEachPhaseOnStandardError) {
    kvtest::TempDir a, b;
    a.Write("f.txt", "x");
    struct Case {
        const char* command;
        std::vector<std::string> phases;
    };
    for (const Case& c :
         std::vector<Case>{{"sync",
                            {"setup", "load", "scan", "renamed-folders", "deleted-folders",
                             "synchronize", "remove-folders", "save"}},
                           {"plan", {"setup", "load", "scan", "plan"}}}) {
        SCOPED_TRACE(c.command);
        // The plain run goes first, so in the sync case f.txt is already copied when the timed run
        // starts. Both are given -q, and their standard output must still be equal.
        const Result plain = kvcli::Run({c.command, a.Native(), b.Native(), "-q"});
        const Result timed = kvcli::Run({c.command, a.Native(), b.Native(), "-q", "--phase-times"});
        ASSERT_EQ(timed.code, 0) << timed.err;
        EXPECT_EQ(timed.out, plain.out);
        std::vector<std::string> seen;
        std::size_t start = 0;
        for (std::size_t end; (end = timed.err.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = timed.err.substr(start, end - start);
            const std::string head = "kelvosync: phase ";
            // rfind with position 0 only tests whether the line starts with `head`. It is an
            // ASSERT because the offsets below count on that length.
            ASSERT_EQ(line.rfind(head, 0), 0u) << line;
            ASSERT_EQ(line.substr(line.size() - 2), " s") << line;
            // Takes the word after the head: in "kelvosync: phase load 0.01 s" the head is 17
            // characters long and the next blank is at 21, which leaves "load".
            seen.push_back(line.substr(head.size(), line.find(' ', head.size()) - head.size()));
        }
        // Comparing whole lists also catches a phase that is missing, repeated or out of order.
        EXPECT_EQ(seen, c.phases);
    }
}

}  // namespace
