#include "Interrupt.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "kelvo/platform/RunLock.h"

namespace kvhost {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

// Ctrl+C, and the requests to end that a terminal closing (SIGHUP) or a
// system shutting down or a service manager (SIGTERM) send: the first asks
// the run to stop cleanly, which releases the run locks on the way out.
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterrupt(int sig) {
    if (g_interrupted) {
        // The second one ends the program at once. The run locks go first,
        // so that the next run needs no take-over.
        kelvo::platform::RunLock::RemoveHeldFilesAtOnce();
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    g_interrupted = 1;
    static const char kMessage[] =
        "\nkelvosync: stopping after the file in hand (Ctrl+C again to quit at once)\n";
    ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Restart interrupted system calls, so that no file operation of the
    // engine fails because of the signal.
    action.sa_flags = SA_RESTART;
    for (int sig : kStopSignals) {
        // A signal the program was started with ignored stays ignored (nohup,
        // a job started in the background by a script).
        struct sigaction before;
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

namespace {
std::function<void()>& LostDisplayCleanup() {
    static std::function<void()> cleanup;
    return cleanup;
}
}  // namespace

void SetLostDisplayCleanup(std::function<void()> cleanup) {
    LostDisplayCleanup() = std::move(cleanup);
}

void StopForLostDisplay() {
    g_interrupted = 1;
    static const char kMessage[] =
        "\nkelvosync: the display went away: stopped as by Ctrl+C; the history was not saved, "
        "and the next run carries over what is still to do\n";
    ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    if (LostDisplayCleanup()) LostDisplayCleanup()();
    _exit(130);
}

bool Interrupted() {
    return g_interrupted != 0;
}

bool InterruptibleCancel::CancelRequested() const {
    return Interrupted() || CancelSignal::CancelRequested();
}

bool ReadInputLine(std::string& line) {
    line.clear();
    for (;;) {
        if (Interrupted()) return false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&p, 1, 200);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (ready == 0) continue;
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return !line.empty();
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        line += c;
    }
}

}  // namespace kvhost
