#include "TerminalUI.h"

#include <cctype>
#include <iostream>
#include <sstream>

#include "ConfirmRows.h"
#include "ConflictText.h"
#include "Interrupt.h"
#include "PlainError.h"
#include "Reporter.h"

namespace kvhost {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Applies "2 4-6 +3" style answers: a number or range toggles, a leading
// '+' ticks, a leading '-' unticks. False when a word is not understood.
bool ApplyNumbers(const std::string& answer, std::vector<ReviewRow>& rows, std::string& problem) {
    std::istringstream in(answer);
    std::string word;
    while (in >> word) {
        int mode = 0;  // 0 toggle, 1 tick, -1 untick
        if (word[0] == '+') {
            mode = 1;
            word.erase(0, 1);
        } else if (word[0] == '-') {
            mode = -1;
            word.erase(0, 1);
        }
        long first = 0, last = 0;
        char* end = nullptr;
        first = std::strtol(word.c_str(), &end, 10);
        if (end == word.c_str()) {
            problem = "'" + word + "' is not a row number";
            return false;
        }
        last = first;
        if (*end == '-') {
            const char* start = end + 1;
            last = std::strtol(start, &end, 10);
            if (end == start) {
                problem = "'" + word + "' is not a range of rows";
                return false;
            }
        }
        if (*end != '\0' || first < 1 || last < first || last > static_cast<long>(rows.size())) {
            problem = "'" + word + "' is not between 1 and " + std::to_string(rows.size());
            return false;
        }
        for (long i = first; i <= last; ++i) {
            bool& t = rows[static_cast<std::size_t>(i - 1)].ticked;
            t = mode == 0 ? !t : mode == 1;
        }
    }
    return true;
}

void PrintRows(const std::string& title, const Roots& roots, const std::vector<ReviewRow>& rows,
               const std::vector<std::string>& notes) {
    std::cerr << "\n" << title << "\n";
    for (bool d2 : {true, false}) {
        bool header = false;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].towardDir2 != d2) continue;
            if (!header) {
                std::cerr << "  The following changes will occur to "
                          << (d2 ? "dir2 " + roots.dir2.native : "dir1 " + roots.dir1.native)
                          << ":\n";
                header = true;
            }
            char number[32];
            std::snprintf(number, sizeof number, "%5zu", i + 1);
            std::cerr << "    [" << (rows[i].ticked ? 'x' : ' ') << "] " << number << "  "
                      << rows[i].text << "\n";
        }
    }
    for (const std::string& note : notes) std::cerr << "  " << note << "\n";
}

const char* KindWord(int kind) {
    switch (kind) {
        case kelvo::SyncLibItem_Added:
            return "add      ";
        case kelvo::SyncLibItem_Modified:
            return "replace  ";
        case kelvo::SyncLibItem_Deleted:
            return "delete   ";
    }
    return "?        ";
}

class TerminalSynchConfirm : public kelvo::ISynchConfirmDialog {
  public:
    explicit TerminalSynchConfirm(const Roots& roots) : roots_(roots) {
        kelvo::ConfirmAccepted() = false;
    }
    void LoadData(std::string& sDir1, std::string& sDir2, kelvo::CollectionPtr& colLib1,
                  kelvo::CollectionPtr& colLib2) override {
        dir1_ = sDir1;
        dir2_ = sDir2;
        col1_ = colLib1;
        col2_ = colLib2;
    }
    void Show() override {
        std::vector<FileRow> rows = SynchRows(dir1_, dir2_, col1_, col2_);
        std::vector<ReviewRow> review;
        review.reserve(rows.size());
        for (const FileRow& r : rows) {
            review.push_back(ReviewRow{r.towardDir2,
                                       std::string(KindWord(r.kind)) + ToNative(r.path),
                                       !r.item->StatusOverride()});
        }
        if (!ReviewOnTerminal("Confirm Synchronization", roots_, review)) return;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].item->SetStatusOverride(!review[i].ticked);
        }
        kelvo::ConfirmAccepted() = true;
    }

  private:
    const Roots& roots_;
    std::string dir1_, dir2_;
    kelvo::CollectionPtr col1_, col2_;
};

class TerminalFolderConfirm : public kelvo::IFolderRenamesConfirmDialog {
  public:
    explicit TerminalFolderConfirm(const Roots& roots) : roots_(roots) {
        kelvo::ConfirmAccepted() = false;
    }
    void SetMode(int16_t iMode) override { mode_ = iMode; }
    int16_t Mode() const override { return mode_; }
    void LoadData(std::string& sDir1, std::string& sDir2, kelvo::CollectionPtr& colLib1,
                  kelvo::CollectionPtr& colLib2) override {
        dir1_ = sDir1;
        dir2_ = sDir2;
        col1_ = colLib1;
        col2_ = colLib2;
    }
    void Show() override {
        if (mode_ != 0 && mode_ != 1) return;
        std::vector<FolderRow> rows = FolderRows(mode_, dir1_, dir2_, col1_, col2_);
        std::vector<ReviewRow> review;
        for (const FolderRow& r : rows) {
            std::string text =
                mode_ == 0 ? "rename folder  " + ToNative(r.oldPath) + " -> " + ToNative(r.newPath)
                           : "remove folder  " + ToNative(r.oldPath) +
                                 " (if it holds no files after the run)";
            review.push_back(ReviewRow{r.towardDir2, text, !r.item->StatusOverride()});
        }
        const char* title = mode_ == 0 ? "Confirm Renamed Folders" : "Confirm Deleted Folders";
        if (!ReviewOnTerminal(title, roots_, review)) return;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].item->SetStatusOverride(!review[i].ticked);
        }
        kelvo::ConfirmAccepted() = true;
    }

  private:
    const Roots& roots_;
    int16_t mode_ = 0;
    std::string dir1_, dir2_;
    kelvo::CollectionPtr col1_, col2_;
};

}  // namespace

bool ReviewOnTerminal(const std::string& title, const Roots& roots, std::vector<ReviewRow>& rows,
                      const std::vector<std::string>& notes) {
    PrintRows(title, roots, rows, notes);
    for (;;) {
        std::cerr << "Type y to go ahead, n to stop, or row numbers to untick or tick again "
                     "(e.g. 2 4-6, +3, all, none): "
                  << std::flush;
        std::string answer;
        if (!ReadInputLine(answer)) {
            std::cerr << "\n";
            return false;
        }
        const std::string a = Lower(answer);
        if (a == "y" || a == "yes") return true;
        if (a == "n" || a == "no" || a == "q" || a == "quit") return false;
        if (a.find_first_not_of(" \t") == std::string::npos) continue;
        if (a == "all" || a == "none") {
            for (ReviewRow& r : rows) r.ticked = a == "all";
        } else {
            std::string problem;
            if (!ApplyNumbers(a, rows, problem)) {
                std::cerr << "  " << problem << "\n";
                continue;
            }
        }
        PrintRows(title, roots, rows, notes);
    }
}

bool ReviewPlanOnTerminal(const Roots& roots, kelvo::Plan& plan) {
    std::vector<ReviewRow> review;
    std::vector<kelvo::PlanEntry*> entries;
    std::vector<std::string> notes;
    for (kelvo::PlanEntry& e : plan.entries) {
        if (e.kind == kelvo::PlanEntry::Kind::Skip && e.conflictMark) {
            notes.push_back("conflict  " + ToNative(e.path) + ": " +
                            ConflictRowText(*e.conflictMark));
            continue;
        }
        std::string text;
        switch (e.kind) {
            case kelvo::PlanEntry::Kind::RenameFolder:
                text = "rename folder  " + ToNative(e.path) + " -> " + ToNative(e.to);
                break;
            case kelvo::PlanEntry::Kind::RemoveFolder:
                text =
                    "remove folder  " + ToNative(e.path) + " (if it holds no files after the run)";
                break;
            case kelvo::PlanEntry::Kind::Add:
                text = std::string(KindWord(kelvo::SyncLibItem_Added)) + ToNative(e.path);
                break;
            case kelvo::PlanEntry::Kind::Replace:
                text = std::string(KindWord(kelvo::SyncLibItem_Modified)) + ToNative(e.path);
                break;
            case kelvo::PlanEntry::Kind::Delete:
                text = std::string(KindWord(kelvo::SyncLibItem_Deleted)) + ToNative(e.path);
                break;
            case kelvo::PlanEntry::Kind::Skip:
                continue;
        }
        // Under the row, lined up with its text: both versions of a file
        // changed on both sides, and what becomes of the losing one.
        if (e.conflictMark) {
            text += "\n               conflict: " + ConflictRowText(*e.conflictMark);
        } else if (e.conflict) {
            text += "  (changed on both sides)";
        }
        review.push_back(ReviewRow{e.towardDir2, text, e.ticked});
        entries.push_back(&e);
    }
    if (!ReviewOnTerminal("Confirm Synchronization", roots, review, notes)) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i]->ticked = review[i].ticked;
    return true;
}

kelvo::platform::MsgResult TerminalUserInterface::MessageBox(const std::string& text,
                                                             const std::string& caption,
                                                             kelvo::platform::MsgIcon,
                                                             kelvo::platform::MsgButtons buttons) {
    using kelvo::platform::MsgButtons;
    using kelvo::platform::MsgResult;
    (void)caption;  // the program's name stands for every title
    std::cerr << "\nkelvosync: " << PlainMessageBoxText(text) << "\n";
    if (buttons == MsgButtons::Ok) return MsgResult::Ok;
    for (;;) {
        std::cerr << (buttons == MsgButtons::YesNo ? "[y]es or [n]o? " : "[o]k or [c]ancel? ")
                  << std::flush;
        std::string answer;
        if (!ReadInputLine(answer)) {
            std::cerr << "\n";
            return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Cancel;
        }
        const std::string a = Lower(answer);
        if (buttons == MsgButtons::YesNo) {
            if (a == "y" || a == "yes") return MsgResult::Yes;
            if (a == "n" || a == "no") return MsgResult::No;
        } else {
            if (a == "o" || a == "ok") return MsgResult::Ok;
            if (a == "c" || a == "cancel") return MsgResult::Cancel;
        }
    }
}

std::unique_ptr<kelvo::ISynchConfirmDialog> TerminalUserInterface::CreateSynchConfirm() {
    return std::make_unique<TerminalSynchConfirm>(roots_);
}

std::unique_ptr<kelvo::IFolderRenamesConfirmDialog>
TerminalUserInterface::CreateFolderRenamesConfirm() {
    return std::make_unique<TerminalFolderConfirm>(roots_);
}

}  // namespace kvhost
