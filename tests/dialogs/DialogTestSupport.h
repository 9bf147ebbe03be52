#pragma once

// Shared pieces of the dialog tests: records and collections, a host UI that
// records its message boxes, and a way to act inside a modal dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/CSyncLibItem.h"
#include "kelvo/platform/HostUI.h"

namespace kvdlg {

inline kelvo::LibItemPtr Item(const std::string& file, kelvo::CSyncLibItem_StatusCodeEnum tested,
                              bool override = false, const std::string& renamed = "") {
    auto item = kelvo::MakeLibItem();
    item->SetFile(file);
    item->SetStatusTested(tested);
    item->SetStatusOverride(override);
    item->SetRenamedFolder(renamed);
    return item;
}

// A collection keyed by File, as the engine keeps its lists.
inline kelvo::CollectionPtr Collection(const std::vector<kelvo::LibItemPtr>& items) {
    auto col = std::make_shared<kelvo::LibItemCollection>();
    for (const auto& item : items) col->Add(item, item->File());
    return col;
}

// Message boxes answered at once and remembered.
struct RecordingUI : kelvo::platform::HostUI {
    struct Message {
        std::string text, caption;
        kelvo::platform::MsgIcon icon;
        kelvo::platform::MsgButtons buttons;
    };
    std::vector<Message> messages;
    kelvo::platform::MsgResult answer = kelvo::platform::MsgResult::Ok;

    kelvo::platform::MsgResult MessageBox(const std::string& text, const std::string& caption,
                                          kelvo::platform::MsgIcon icon,
                                          kelvo::platform::MsgButtons buttons) override {
        messages.push_back({text, caption, icon, buttons});
        return answer;
    }
    void DoEvents() override {}
    void SetBusyPointer(bool) override {}
};

// The modal-window handlers not yet run; the test main drops them when a
// test ends, so that a handler left over by a failed test never acts in the
// next one.
inline std::vector<QPointer<QTimer>>& PendingModalHandlers() {
    static std::vector<QPointer<QTimer>> pending;
    return pending;
}

inline void DropPendingModalHandlers() {
    for (const QPointer<QTimer>& timer : PendingModalHandlers()) {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
    PendingModalHandlers().clear();
}

// Runs `action` on the next modal window whose object name is `name` (any
// modal window when `name` is empty) once it is up. A modal window that
// never comes fails the test after a few seconds and the modal windows are
// hidden, so that a test cannot hang.
inline void OnModal(const QString& name, std::function<void(QWidget*)> action,
                    QWidget* notThis = nullptr) {
    auto* timer = new QTimer;
    PendingModalHandlers().push_back(timer);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != notThis && modal->isVisible() &&
            (name.isEmpty() || modal->objectName() == name)) {
            timer->stop();
            timer->deleteLater();
            action(modal);
            return;
        }
        if (clock->elapsed() > 5000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window " << name.toStdString() << " came up";
            for (int i = 0; i < 10; ++i) {
                QWidget* w = QApplication::activeModalWidget();
                if (w == nullptr) break;
                w->hide();
            }
        }
    });
    timer->start(10);
}

}  // namespace kvdlg
