// --gui under a real X server (Xvfb): a display that goes away while a
// confirmation window is open ends the run as Ctrl+C does, and Ctrl+C works
// while the window is open. Either way nothing is half done and a first run
// leaves no empty history file behind (it would make the next run take the
// folders for synchronized). Skips where Xvfb or xwininfo is missing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "CliHarness.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using kvcli::Result;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool OnPath(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// An X server of the test's own, on a display number it picks itself.
class Xvfb {
  public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // Without -noreset: the server restarts when its last client
            // goes, as kelvosync's probe of the display may be; the program
            // must reach it all the same.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "1024x768x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the number it took and a newline, maybe in pieces.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() { Stop(); }
    const std::string& Display() const { return display_; }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Whether a top-level window with `title` is shown.
    bool Shows(const std::string& title) const {
        FILE* p =
            popen(("xwininfo -display " + display_ + " -root -tree 2>/dev/null").c_str(), "r");
        if (p == nullptr) return false;
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
        pclose(p);
        return Has(text, "\"" + title + "\"");
    }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(Display, AWindowEndsInOrderWhenTheDisplayGoesOrCtrlCComes) {
#ifndef KELVO_HAVE_QT_DIALOGS
    GTEST_SKIP() << "this build has no windows";
#endif
    if (!OnPath("Xvfb") || !OnPath("xwininfo"))
        GTEST_SKIP() << "needs Xvfb and xwininfo (packages xvfb, x11-utils)";
    struct Case {
        const char* name;
        bool loseDisplay;  // else Ctrl+C
        const char* said;
    };
    const Case cases[] = {
        {"display goes away", true, "the display went away: stopped as by Ctrl+C"},
        {"Ctrl+C", false, "Stopped by Ctrl+C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir a, b;
        a.Write("x.txt", "x");
        Xvfb x;
        ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
        const char* qpa = std::getenv("QT_QPA_PLATFORM");
        const std::string keepQpa = qpa ? qpa : "";
        const char* display = std::getenv("DISPLAY");
        const std::string keepDisplay = display ? display : "";
        unsetenv("QT_QPA_PLATFORM");
        setenv("DISPLAY", x.Display().c_str(), 1);
        kvcli::Running run({"sync", a.Native(), b.Native(), "--gui"});
        if (qpa) setenv("QT_QPA_PLATFORM", keepQpa.c_str(), 1);
        if (display)
            setenv("DISPLAY", keepDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");

        bool shown = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!shown && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            shown = x.Shows("Confirm Synchronization");
        }
        if (!shown) {
            run.Signal(SIGKILL);
            const Result r = run.Finish();
            FAIL() << "the confirmation window did not open on " << x.Display()
                   << "; the run said:\n"
                   << r.out << r.err;
        }
        if (c.loseDisplay) {
            x.Stop();
        } else {
            run.Signal(SIGINT);
        }
        const Result r = run.Finish();
        EXPECT_EQ(r.code, 130) << r.err;
        EXPECT_TRUE(Has(r.out + r.err, c.said)) << r.out << r.err;
        EXPECT_FALSE(b.Exists("x.txt"));
        for (const kvtest::TempDir* side : {&a, &b})
            EXPECT_FALSE(side->Exists(".kelvosync.lib")) << side->Native() << ": " << r.err;
    }
}

}  // namespace
