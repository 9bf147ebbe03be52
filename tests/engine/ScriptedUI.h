#pragma once

// A user interface for tests that answers from a script: message boxes get
// the next scripted answer, and each confirmation dialog that the engine
// shows plays the next scripted step (untick or re-tick rows, then accept
// or decline). What was asked and shown is recorded for the assertions.
//
// Rows are named as the real dialogs show them: the full path of the file
// or folder on the side the change occurs to (the record's File re-based
// from its own root to the other root). A folder rename row is named by its
// old path only.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/CSyncLibItem.h"
#include "kelvo/UserInterface.h"
#include "kelvo/platform/Error.h"
#include "support/PathProcs.h"

namespace kvtest {

// One showing of a confirmation dialog.
struct ConfirmStep {
    bool accept = true;
    // Rows the user unticks / ticks again (row texts, compared without
    // regard to case and surrounding spaces).
    std::vector<std::string> untick;
    std::vector<std::string> tick;
    // Write the row changes back even when declining (what the real dialog
    // does for a view the user left before pressing Cancel).
    bool writeBackOnDecline = false;
    // Runs while the dialog is shown, before the rows are written back.
    std::function<void()> during;

    // OK, after unticking `rows`.
    static ConfirmStep Accept(std::vector<std::string> rows = {}) {
        ConfirmStep step;
        step.untick = std::move(rows);
        return step;
    }
    // Cancel; `rows` unticked in a view left before Cancel are written back.
    static ConfirmStep Decline(std::vector<std::string> rows = {}) {
        ConfirmStep step;
        step.accept = false;
        step.untick = std::move(rows);
        step.writeBackOnDecline = !step.untick.empty();
        return step;
    }
};

// A row as a dialog showed it.
struct ShownRow {
    std::string changesOn;  // the folder the change occurs to (sDir1 or sDir2)
    int32_t kind = 0;       // StatusTested of the record (1, 2, 3 or 4, 5)
    std::string path;       // row text
    bool ticked = true;
};

class ScriptedUI : public kelvo::UserInterface {
  public:
    // --- message boxes
    std::deque<kelvo::platform::MsgResult> messageAnswers;
    // Used when the script has no answer left; without one an unexpected
    // question fails the call with an error.
    std::optional<kelvo::platform::MsgResult> defaultAnswer;
    std::vector<std::string> messages;

    // --- confirmations
    std::deque<ConfirmStep> synchSteps;
    std::deque<ConfirmStep> folderSteps;
    // Per showing, the rows it showed (before the step's changes).
    std::vector<std::vector<ShownRow>> synchShown;
    std::vector<std::vector<ShownRow>> folderShown;
    std::vector<int16_t> folderModes;

    // --- events
    int doEventsCalls = 0;
    std::function<void()> onDoEvents;  // e.g. press the host's cancel button
    int busyCalls = 0;

    kelvo::platform::MsgResult MessageBox(const std::string& text, const std::string& caption,
                                          kelvo::platform::MsgIcon,
                                          kelvo::platform::MsgButtons) override {
        messages.push_back(text);
        if (!messageAnswers.empty()) {
            kelvo::platform::MsgResult answer = messageAnswers.front();
            messageAnswers.pop_front();
            return answer;
        }
        if (defaultAnswer) return *defaultAnswer;
        throw kelvo::Error(kelvo::err::kInvalidArgument,
                           "unscripted message box: " + caption + ": " + text);
    }
    void DoEvents() override {
        ++doEventsCalls;
        if (onDoEvents) onDoEvents();
    }
    void SetBusyPointer(bool) override { ++busyCalls; }

    std::unique_ptr<kelvo::ISynchConfirmDialog> CreateSynchConfirm() override {
        return std::make_unique<Dialog>(*this);
    }
    std::unique_ptr<kelvo::IFolderRenamesConfirmDialog> CreateFolderRenamesConfirm() override {
        return std::make_unique<FolderDialog>(*this);
    }

  private:
    static bool SameRow(const std::string& a, const std::string& b) {
        return kelvo::support::TextEquals(a, b);
    }
    static bool Listed(const std::vector<std::string>& rows, const std::string& row) {
        for (const std::string& r : rows) {
            if (SameRow(r, row)) return true;
        }
        return false;
    }

    // The records a dialog lists: the synchronization dialog lists
    // StatusTested 1..3, the folder dialog 4 in mode 0 and 5 in mode 1.
    static bool Shows(bool folder, int16_t mode, int32_t tested) {
        if (!folder) return tested >= 1 && tested <= 3;
        return (mode == 0 && tested == 4) || (mode == 1 && tested == 5);
    }

    struct Session {
        std::string dir1, dir2;
        kelvo::CollectionPtr col1, col2;
        bool loaded = false;
    };

    // Plays the next step over the two collections.
    static void Play(ScriptedUI& ui, Session& s, bool folder, int16_t mode) {
        std::deque<ConfirmStep>& steps = folder ? ui.folderSteps : ui.synchSteps;
        if (steps.empty()) {
            throw kelvo::Error(kelvo::err::kInvalidArgument,
                               folder ? "unscripted folder confirmation"
                                      : "unscripted synchronization confirmation");
        }
        ConfirmStep step = steps.front();
        steps.pop_front();

        struct Row {
            kelvo::LibItemPtr item;
            ShownRow shown;
        };
        std::vector<Row> rows;
        auto collect = [&](const kelvo::CollectionPtr& col, const std::string& from,
                           const std::string& to) {
            if (!col) return;
            for (const kelvo::LibItemPtr& item : *col) {
                if (!Shows(folder, mode, item->StatusTested())) continue;
                Row row{item, {}};
                row.shown.changesOn = to;
                row.shown.kind = item->StatusTested();
                row.shown.path = kelvo::support::RebasePath(item->File(), from, to);
                row.shown.ticked = !item->StatusOverride();
                rows.push_back(row);
            }
        };
        // The dialog opens on the changes to sDir2 (the items of side 1).
        collect(s.col1, s.dir1, s.dir2);
        collect(s.col2, s.dir2, s.dir1);
        std::vector<ShownRow> shown;
        for (const Row& row : rows) shown.push_back(row.shown);
        (folder ? ui.folderShown : ui.synchShown).push_back(shown);

        if (step.during) step.during();
        if (step.accept || step.writeBackOnDecline) {
            for (const Row& row : rows) {
                if (Listed(step.untick, row.shown.path)) row.item->SetStatusOverride(true);
                if (Listed(step.tick, row.shown.path)) row.item->SetStatusOverride(false);
            }
        }
        if (step.accept) kelvo::ConfirmAccepted() = true;
    }

    class Dialog : public kelvo::ISynchConfirmDialog {
      public:
        explicit Dialog(ScriptedUI& ui) : ui_(ui) { kelvo::ConfirmAccepted() = false; }
        void LoadData(std::string& sDir1, std::string& sDir2, kelvo::CollectionPtr& colLib1,
                      kelvo::CollectionPtr& colLib2) override {
            s_ = Session{sDir1, sDir2, colLib1, colLib2, true};
        }
        void Show() override { Play(ui_, s_, false, 0); }

      private:
        ScriptedUI& ui_;
        Session s_;
    };

    class FolderDialog : public kelvo::IFolderRenamesConfirmDialog {
      public:
        explicit FolderDialog(ScriptedUI& ui) : ui_(ui) { kelvo::ConfirmAccepted() = false; }
        void SetMode(int16_t iMode) override { mode_ = iMode; }
        int16_t Mode() const override { return mode_; }
        void LoadData(std::string& sDir1, std::string& sDir2, kelvo::CollectionPtr& colLib1,
                      kelvo::CollectionPtr& colLib2) override {
            s_ = Session{sDir1, sDir2, colLib1, colLib2, true};
        }
        void Show() override {
            ui_.folderModes.push_back(mode_);
            Play(ui_, s_, true, mode_);
        }

      private:
        ScriptedUI& ui_;
        Session s_;
        int16_t mode_ = 0;
    };
};

}  // namespace kvtest
