// The main of every dialog test program: an offscreen QApplication around
// GoogleTest, with two guards that keep a failing test from hanging the
// program: handlers of modal windows die with their test, and a modal
// window that nobody answers for long is hidden (which ends its modal call).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <iostream>

#include "DialogTestSupport.h"

namespace {

class DropHandlersAtTestEnd : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { kvdlg::DropPendingModalHandlers(); }
};

void StartModalWatchdog() {
    auto* watchdog = new QTimer(qApp);
    auto* since = new QElapsedTimer;
    auto* seen = new QPointer<QWidget>;
    QObject::connect(watchdog, &QTimer::timeout, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != *seen) {
            *seen = modal;
            since->start();
            return;
        }
        if (modal != nullptr && since->elapsed() > 20000) {
            ADD_FAILURE() << "modal window " << modal->objectName().toStdString()
                          << " left open with nobody to answer it; hiding it";
            modal->hide();
        }
    });
    watchdog->start(250);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DropHandlersAtTestEnd);
    StartModalWatchdog();
    return RUN_ALL_TESTS();
}
