// scripts/setup in its dry mode: what each command would install and build,
// and who would install it (root, sudo, or the user told the one line).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// `code` stays -1 when the shell could not be started or was ended by a signal, so no expected
// exit code matches by accident.
struct Output {
    int code = -1;
    std::string text;  // stdout and stderr
};

// Goes through the shell: `environment` and `arguments` are pasted in as they are, so a value with
// blanks must bring its own quotes. A failing cd skips the script and shows up as a non-zero code.
Output RunSetup(const std::string& environment, const std::string& arguments) {
    const std::string command =
        "cd '" KV_SOURCE_DIR "' && env " + environment + " scripts/setup " + arguments + " 2>&1";
    Output o;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return o;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) o.text.append(buffer, n);
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit code; it has to be taken apart before an exit of
    // 1 reads as 1.
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Setup, DryRunTellsWhatEachCommandWouldInstallAndBuild) {
    const Output program = RunSetup("", "--dry-run program");
    ASSERT_EQ(program.code, 0) << program.text;
    // Compared up to the line end, so a package added last or a changed order fails the test too.
    EXPECT_TRUE(Has(program.text,
                    "packages needed: g++ cmake ninja-build pkg-config qt6-base-dev "
                    "libutf8proc-dev libcli11-dev nlohmann-json3-dev\n"))
        << program.text;
    EXPECT_TRUE(Has(program.text,
                    "would build: kelvosync KelvoWidgets (tests and benchmarks "
                    "left out)"))
        << program.text;
    EXPECT_FALSE(Has(program.text, "libgtest-dev")) << "the program needs no test packages";

    const Output all = RunSetup("", "--dry-run all");
    ASSERT_EQ(all.code, 0) << all.text;
    for (const char* p : {"g++", "libgtest-dev", "libbenchmark-dev", "xvfb", "clang-format"})
        EXPECT_TRUE(Has(all.text, p)) << p;
    EXPECT_TRUE(Has(all.text, "would build: every target")) << all.text;
}

TEST(Setup, WhoInstallsWhatIsMissing) {
    struct Case {
        const char* who;
        std::string environment;
        std::string says;
    };
    const std::string missing = "KELVO_SETUP_PRETEND_MISSING='libcli11-dev'";
    const Case cases[] = {
        {"root", missing + " KELVO_SETUP_UID=0",
         "would run: apt-get update && apt-get install -y libcli11-dev"},
        {"a user with sudo", missing + " KELVO_SETUP_UID=1000 KELVO_SETUP_SUDO=/usr/bin/sudo",
         "would run: sudo apt-get update && sudo apt-get install -y libcli11-dev"},
        {"a user without sudo", missing + " KELVO_SETUP_UID=1000 KELVO_SETUP_SUDO=",
         "would stop and ask to run as root: apt-get install -y libcli11-dev"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        const Output o = RunSetup(c.environment, "--dry-run program");
        // A dry run ends with 0 even for the user who cannot install; the third case's settings
        // without --dry-run end with 1 in the next test.
        EXPECT_EQ(o.code, 0);
        EXPECT_TRUE(Has(o.text, "packages missing: libcli11-dev")) << o.text;
        EXPECT_TRUE(Has(o.text, c.says)) << o.text;
    }
}

TEST(Setup, AUserWithoutSudoIsToldTheOneLineToRunAndNothingElseHappens) {
    // No --dry-run here: the script runs for real and is expected to stop by itself with the
    // instruction.
    const Output o = RunSetup(
        "KELVO_SETUP_PRETEND_MISSING='libcli11-dev' KELVO_SETUP_UID=1000 KELVO_SETUP_SUDO=",
        "program");
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(Has(o.text,
                    "Run this as root, then try again:\n  apt-get install -y "
                    "libcli11-dev\n"))
        << o.text;
    // A shell prints this when told to run a sudo that does not exist, so it would give away an
    // attempt to use one anyway.
    EXPECT_FALSE(Has(o.text, "sudo: command not found"));
}

}  // namespace
