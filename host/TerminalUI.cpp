/*
 * Asks the user on the terminal to confirm a synchronization: proposed changes become numbered
 * rows with ticks, and answers read line by line alter the ticks until the user accepts or
 * declines. The two dialog classes and the plan review each build rows from their own records,
 * hand them to one shared loop, and copy the ticks back by index on acceptance. Rows and records
 * must therefore keep the same order and length from building to copying back. The dialogs need
 * LoadData before Show and report their outcome through the shared kelvo::ConfirmAccepted() flag.
 * Message boxes use the same stderr and line input.
 */
#include "TerminalUI.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "ConfirmRows.h"
#include "ConflictText.h"
#include "Interrupt.h"
#include "PlainError.h"
#include "Reporter.h"
#include "ReviewAnswers.h"

namespace kvhost {

namespace {

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values other than EOF, and bytes of non-ASCII text can be negative in a plain char.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Where the review goes: through a pager when it is longer than the
// terminal, so that its start does not scroll away; straight to stderr
// otherwise.
void Show(const std::string& text) {
    // Counts newlines, so a row that carries a conflict line counts as two, while a long line that
    // the terminal wraps still counts as one.
    const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    winsize ws{};
    // Both ends must be a terminal before a pager is considered. A reported height of zero means
    // the size is unknown, and the text is then printed directly.
    const bool terminal = isatty(STDERR_FILENO) == 1 && isatty(STDIN_FILENO) == 1 &&
                          ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0;
    // Keeps two rows free: on a 24-row terminal 22 lines are printed directly, 23 go to the pager.
    if (terminal && lines > ws.ws_row - 2) {
        const char* pager = std::getenv("PAGER");
        // An unset or empty PAGER falls back to less. The redirection puts the pager's output on
        // stderr, where the direct path writes too, so stdout carries none of the review.
        const std::string command =
            std::string(pager != nullptr && *pager != '\0' ? pager : "less -FRX") + " >&2";
        if (FILE* out = popen(command.c_str(), "w")) {
            fwrite(text.data(), 1, text.size(), out);
            if (pclose(out) != -1) return;
        }
    }
    std::cerr << text << std::flush;
}

// The rows by direction, then by kind, each group with its count; the
// numbers are the rows' places in `rows`. `notes` follow the rows.
std::string RowsText(const std::string& title, const Roots& roots,
                     const std::vector<ReviewRow>& rows, const std::vector<std::string>& notes) {
    std::ostringstream out;
    out << "\n" << title << "\n";
    // dir2 comes first, the same order ReviewPlanOnTerminal sorts by, so the numbers of a plan run
    // upwards down the page. A direction without rows gets no heading.
    for (bool d2 : {true, false}) {
        long inDirection = 0;
        for (const ReviewRow& r : rows) inDirection += r.towardDir2 == d2;
        if (inDirection == 0) continue;
        out << "  Changes to " << (d2 ? "dir2 " + roots.dir2.native : "dir1 " + roots.dir1.native)
            << " (" << inDirection << "):\n";
        // Kinds are collected in order of first appearance, so the caller's row order decides the
        // order of the groups. Rows with an empty kind form a group too, printed without a
        // heading.
        std::vector<std::string> kinds;
        for (const ReviewRow& r : rows) {
            if (r.towardDir2 == d2 && std::find(kinds.begin(), kinds.end(), r.kind) == kinds.end())
                kinds.push_back(r.kind);
        }
        for (const std::string& kind : kinds) {
            long inKind = 0;
            for (const ReviewRow& r : rows) inKind += r.towardDir2 == d2 && r.kind == kind;
            if (!kind.empty()) out << "    " << kind << " (" << inKind << "):\n";
            // Walks all rows again so that the number is the index plus one, not a count of
            // printed rows; answers are applied by that index. With kinds add, delete, add the
            // rows print as 1, 3, 2.
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (rows[i].towardDir2 != d2 || rows[i].kind != kind) continue;
                char number[32];
                std::snprintf(number, sizeof number, "%5zu", i + 1);
                out << "      [" << (rows[i].ticked ? 'x' : ' ') << "] " << number << "  "
                    << rows[i].text << "\n";
            }
        }
    }
    for (const std::string& note : notes) out << "  " << note << "\n";
    out << "A row number unticks its row or ticks it again (2,3 or 4-6); +7 ticks row 7,\n"
           "-8 unticks row 8; all ticks every row, none unticks every row.\n";
    return out.str();
}

// "12 of 520 unticked": where the review stands after an answer.
std::string StateLine(const std::vector<ReviewRow>& rows) {
    long unticked = 0;
    for (const ReviewRow& r : rows) unticked += !r.ticked;
    return "  " + std::to_string(unticked) + " of " + std::to_string(rows.size()) +
           " unticked (list shows the rows again)\n";
}

// A path of the plan relative to the root of its side, in host form.
std::string RelativeTo(const std::string& enginePath, const Root& root) {
    // A path outside the root can't be shortened and is shown whole.
    if (!IsUnder(enginePath, root.engine)) return ToNative(enginePath);
    // The root is replaced by a single backslash, and substr(1) drops that first character, so the
    // row shows no leading separator.
    return NativeText(Rebase(enginePath, root.engine, "\\").substr(1));
}

// Every word is padded to nine characters, the unknown kind included, so that the paths after it
// line up.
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

// Reviews file changes held in two collections. It keeps a reference to the roots, which must
// outlive the dialog.
class TerminalSynchConfirm : public kelvo::ISynchConfirmDialog {
  public:
    explicit TerminalSynchConfirm(const Roots& roots) : roots_(roots) {
        // Cleared up front, so that a dialog that is declined or never shown reads as not
        // accepted.
        kelvo::ConfirmAccepted() = false;
    }
    void LoadData(std::string& sDir1, std::string& sDir2, kelvo::CollectionPtr& colLib1,
                  kelvo::CollectionPtr& colLib2) override {
        dir1_ = sDir1;
        dir2_ = sDir2;
        col1_ = colLib1;
        col2_ = colLib2;
    }
    // Builds one review row per record in the order SynchRows returns them; that shared index is
    // the only link between a row and its record. This member hides the free Show, which is
    // reached through ReviewOnTerminal.
    void Show() override {
        std::vector<FileRow> rows = SynchRows(dir1_, dir2_, col1_, col2_);
        std::vector<ReviewRow> review;
        review.reserve(rows.size());
        for (const FileRow& r : rows) {
            // A tick is the inverse of StatusOverride, so a record that was already overridden
            // starts out unticked. The kind stays empty because the text already begins with the
            // kind word.
            review.push_back(ReviewRow{r.towardDir2,
                                       std::string(KindWord(r.kind)) + ToNative(r.path),
                                       !r.item->StatusOverride(), ""});
        }
        // Declining returns before any record is touched and leaves the accepted flag false.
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

// Serves two reviews, chosen by SetMode before Show: mode 0 lists folder renames, mode 1 folder
// removals. The mode starts at 0.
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
        // Any other mode shows nothing and counts as declined, since the constructor left the flag
        // false.
        if (mode_ != 0 && mode_ != 1) return;
        std::vector<FolderRow> rows = FolderRows(mode_, dir1_, dir2_, col1_, col2_);
        std::vector<ReviewRow> review;
        for (const FolderRow& r : rows) {
            std::string text =
                mode_ == 0 ? "rename folder  " + ToNative(r.oldPath) + " -> " + ToNative(r.newPath)
                           : "remove folder  " + ToNative(r.oldPath) +
                                 " (if it holds no files after the run)";
            review.push_back(ReviewRow{r.towardDir2, text, !r.item->StatusOverride(), ""});
        }
        const char* title = mode_ == 0 ? "Confirm Renamed Folders" : "Confirm Deleted Folders";
        if (!ReviewOnTerminal(title, roots_, review)) return;
        // Every record is written, not just those whose tick changed, so a record overridden
        // earlier and ticked again is included once more.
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
    // The whole list once; after each answer only where the review stands.
    Show(RowsText(title, roots, rows, notes));
    for (;;) {
        // One line of an 80-column terminal; the list ends with what the
        // row numbers do.
        std::cerr
            << "Type y to go ahead, n to stop, list, or row numbers (2,3 4-6 +7 -8 all none): "
            << std::flush;
        std::string answer;
        // End of input or an interrupted read declines, so a run without anyone to answer never
        // goes ahead. The newline ends the pending prompt line.
        if (!ReadInputLine(answer)) {
            std::cerr << "\n";
            return false;
        }
        const std::string a = Lower(answer);
        const auto first = a.find_first_not_of(" \t");
        // A line that is empty or only blanks is no answer: the prompt comes again and the ticks
        // stay as they are.
        if (first == std::string::npos) continue;
        // Trims blanks at both ends. For "  y " both the first and the last position are 2, giving
        // length 2 - 2 + 1 = 1 and the word "y".
        const std::string word = a.substr(first, a.find_last_not_of(" \t") - first + 1);
        // The whole word is compared, not its first letter: "none" must not be taken for "n" or
        // "no" and so reaches ApplyReviewAnswer below.
        if (word == "y" || word == "yes") return true;
        if (word == "n" || word == "no" || word == "q" || word == "quit") return false;
        if (word == "list" || word == "l") {
            Show(RowsText(title, roots, rows, notes));
            continue;
        }
        // The answer is applied to a copy of the ticks. When ApplyReviewAnswer returns a problem,
        // the copy is dropped and the rows keep their state, so a partly wrong answer changes
        // nothing.
        std::vector<bool> ticks;
        for (const ReviewRow& r : rows) ticks.push_back(r.ticked);
        const std::string problem = ApplyReviewAnswer(word, ticks);
        if (!problem.empty()) {
            std::cerr << "  " << problem << "\n";
            continue;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i].ticked = ticks[i];
        std::cerr << StateLine(rows);
    }
}

bool ReviewPlanOnTerminal(const Roots& roots, kelvo::Plan& plan) {
    // Listed by direction, then by kind: the numbers follow that order.
    auto order = [](const kelvo::PlanEntry& e) {
        switch (e.kind) {
            case kelvo::PlanEntry::Kind::RenameFolder:
                return 0;
            case kelvo::PlanEntry::Kind::Add:
                return 1;
            case kelvo::PlanEntry::Kind::Replace:
                return 2;
            case kelvo::PlanEntry::Kind::Delete:
                return 3;
            case kelvo::PlanEntry::Kind::RemoveFolder:
                return 4;
            case kelvo::PlanEntry::Kind::Skip:
                break;
        }
        return 5;
    };
    // Pointers are sorted instead of the entries, so the plan keeps its own order. They point into
    // plan.entries, which must not grow or shrink until the ticks are copied back.
    std::vector<kelvo::PlanEntry*> entries;
    // A conflict left alone is no row to tick: it is told under the rows.
    std::vector<std::string> notes;
    for (kelvo::PlanEntry& e : plan.entries) {
        // A skipped entry with a conflict mark becomes a note; one without a mark is not shown at
        // all.
        if (e.kind == kelvo::PlanEntry::Kind::Skip && e.conflictMark) {
            notes.push_back("conflict  " + ToNative(e.path) + ": " +
                            ConflictRowText(*e.conflictMark));
            continue;
        }
        if (e.kind != kelvo::PlanEntry::Kind::Skip) entries.push_back(&e);
    }
    // The stable sort keeps entries of the same direction and kind in plan order.
    std::stable_sort(entries.begin(), entries.end(), [&](const auto* x, const auto* y) {
        if (x->towardDir2 != y->towardDir2) return x->towardDir2;
        return order(*x) < order(*y);
    });
    std::vector<ReviewRow> review;
    for (kelvo::PlanEntry* e : entries) {
        // Paths are shown relative to the side being changed; for a rename both the old and the
        // new path use that same root.
        const Root& root = e->towardDir2 ? roots.dir2 : roots.dir1;
        std::string text = RelativeTo(e->path, root);
        std::string kind;
        switch (e->kind) {
            case kelvo::PlanEntry::Kind::RenameFolder:
                kind = "rename folder";
                text += " -> " + RelativeTo(e->to, root);
                break;
            case kelvo::PlanEntry::Kind::RemoveFolder:
                kind = "remove folder (if it holds no files after the run)";
                break;
            case kelvo::PlanEntry::Kind::Add:
                kind = "add";
                break;
            case kelvo::PlanEntry::Kind::Replace:
                kind = "replace";
                break;
            case kelvo::PlanEntry::Kind::Delete:
                kind = "delete";
                break;
            case kelvo::PlanEntry::Kind::Skip:
                break;
        }
        // Under the row, lined up with its text: both versions of a file
        // changed on both sides, and what becomes of the losing one.
        if (e->conflictMark) {
            // The 17 spaces match what RowsText prints before the text: six blanks, "[x]", a
            // blank, five columns of number and two blanks. Change both together.
            text += "\n" + std::string(17, ' ') + "conflict: " + ConflictRowText(*e->conflictMark);
        } else if (e->conflict) {
            text += "  (changed on both sides)";
        }
        review.push_back(ReviewRow{e->towardDir2, text, e->ticked, kind});
    }
    if (!ReviewOnTerminal("Confirm Synchronization", roots, review, notes)) return false;
    // Reached only on acceptance. entries and review were filled in step, so index i means the
    // same entry in both.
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
    // A plain notice needs no answer, so nothing is read from standard input.
    if (buttons == MsgButtons::Ok) return MsgResult::Ok;
    // Repeats the question until an answer fits the buttons. Whatever is neither Ok nor YesNo is
    // asked as ok or cancel.
    for (;;) {
        std::cerr << (buttons == MsgButtons::YesNo ? "[y]es or [n]o? " : "[o]k or [c]ancel? ")
                  << std::flush;
        std::string answer;
        if (!ReadInputLine(answer)) {
            std::cerr << "\n";
            // Without input the declining button is returned, which also keeps the loop from
            // spinning at end of input.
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

// Creating a dialog already resets the accepted flag, so read the result of an earlier dialog
// before making the next one. The same holds for the folder dialog.
std::unique_ptr<kelvo::ISynchConfirmDialog> TerminalUserInterface::CreateSynchConfirm() {
    return std::make_unique<TerminalSynchConfirm>(roots_);
}

std::unique_ptr<kelvo::IFolderRenamesConfirmDialog>
TerminalUserInterface::CreateFolderRenamesConfirm() {
    return std::make_unique<TerminalFolderConfirm>(roots_);
}

}  // namespace kvhost
