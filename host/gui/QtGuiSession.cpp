// The one place of the host that starts Qt, built as the module
// kelvosync-gui that kelvosync loads for --gui: it owns the QApplication that
// the Qt backend of the user-interface seam needs, for as long as the
// program runs.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>

#include "GuiModule.h"
#include "kelvo/dialogs/QtUserInterface.h"
#include "kelvo/platform/Error.h"

namespace {
int g_argc = 1;
char g_name[] = "kelvosync";
char* g_argv[] = {g_name, nullptr};
std::unique_ptr<QApplication> app;
QtMessageHandler g_previousHandler = nullptr;
kvhost::GuiHooks g_hooks;

// Qt ends the process when it cannot reach its display (at start, or when
// the display goes away later), with no chance to stop the run in order.
// Whether the display can be reached is therefore tried first in a child
// process. The child stays connected until the program has made its own
// connection (ReleaseProbe): a server that restarts when its last client
// leaves (a bare Xvfb) would otherwise refuse the program for a moment.
// Returns "" when the display can be reached, else what Qt said.
int g_probeRelease = -1;
pid_t g_probe = -1;

std::string TryDisplay() {
    int said[2], ready[2], release[2];
    if (pipe2(said, O_CLOEXEC) != 0) return "";
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
        close(said[0]);
        close(said[1]);
        return "";  // cannot tell: go on and let Qt try
    }
    const pid_t child = fork();
    if (child < 0) {
        for (int fd : {said[0], said[1], ready[0], ready[1], release[0], release[1]}) close(fd);
        return "";
    }
    if (child == 0) {
        // Only the ends the probe uses stay open here: the release must
        // reach it as the end of its pipe.
        close(said[0]);
        close(ready[0]);
        close(release[1]);
        dup2(said[1], STDERR_FILENO);
        int argc = 1;
        QApplication probe(argc, g_argv);
        const char ok = 'k';
        if (write(ready[1], &ok, 1) != 1) _exit(0);
        char c = 0;
        while (read(release[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(said[1]);
    close(ready[1]);
    close(release[0]);
    char ok = 0;
    const bool reached = read(ready[0], &ok, 1) == 1 && ok == 'k';
    close(ready[0]);
    if (reached) {
        close(said[0]);
        g_probeRelease = release[1];
        g_probe = child;
        return "";
    }
    close(release[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(said[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(said[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The first line Qt wrote names the cause ("could not connect to display :9").
    std::string first = text.substr(0, text.find('\n'));
    const std::string prefix = "qt.qpa.xcb: ";
    if (first.compare(0, prefix.size(), prefix) == 0) first.erase(0, prefix.size());
    return first.empty() ? "the window system did not start" : first;
}

// Lets the probe of TryDisplay go, once the program is connected itself.
void ReleaseProbe() {
    if (g_probe < 0) return;
    close(g_probeRelease);
    int status = 0;
    waitpid(g_probe, &status, 0);
    g_probe = -1;
    g_probeRelease = -1;
}

// A display that goes away while a window is open ends the run as Ctrl+C
// does: what Qt says then is the last chance to stop in order.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QStringLiteral("connection broke")) ||
        message.contains(QStringLiteral("Lost connection")) ||
        message.contains(QStringLiteral("The Wayland connection"))) {
        if (g_hooks.lostDisplay != nullptr) g_hooks.lostDisplay();
    }
    if (g_previousHandler != nullptr) g_previousHandler(type, context, message);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool kelvosync_gui_open(
    const kvhost::GuiHooks* hooks, std::shared_ptr<kelvo::UserInterface>* ui, std::string* reason) {
    try {
        if (!app) {
            if (hooks != nullptr) g_hooks = *hooks;
            const std::string problem = TryDisplay();
            if (!problem.empty()) {
                const char* display = std::getenv("DISPLAY");
                *reason =
                    "cannot open the display" +
                    (display != nullptr && *display != '\0' ? std::string(" '") + display + "'"
                                                            : std::string()) +
                    " (" + problem +
                    "); run without --gui, or with --confirm to review in the terminal";
                return false;
            }
            g_previousHandler = qInstallMessageHandler(OnQtMessage);
            app = std::make_unique<QApplication>(g_argc, g_argv);
            ReleaseProbe();
            // Ctrl+C while a window is open: the window is closed as by
            // Cancel, and the run then stops as at any other Ctrl+C.
            auto* watch = new QTimer(app.get());
            QObject::connect(watch, &QTimer::timeout, [] {
                if (g_hooks.interrupted == nullptr || !g_hooks.interrupted()) return;
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                        dialog->reject();
                }
            });
            watch->start(100);
        }
        *ui = kelvo::CreateQtUserInterface();
        return true;
    } catch (const kelvo::Error& e) {
        *reason = e.Description();
    } catch (const std::exception& e) {
        *reason = e.what();
    }
    return false;
}

// Ends the window system, after every user of the interface has gone.
extern "C" __attribute__((visibility("default"))) void kelvosync_gui_stop() {
    qInstallMessageHandler(g_previousHandler);
    app.reset();
}
