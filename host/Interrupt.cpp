#include "Interrupt.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace kvhost {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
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
    // engine fails because of the signal; the second Ctrl+C takes the
    // default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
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
