// The reporter for people: a self-updating progress line on stderr while
// stderr is a terminal, one line per file with -v, one plain line per
// problem, and a summary on stdout.
#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

#include "ConflictText.h"
#include "PlainError.h"
#include "ProgressLine.h"
#include "Reporter.h"
#include "TextColumns.h"

namespace kvhost {

namespace {

// Both strings are 12 characters long. Finish adds ": " and so indents its continuation lines by
// 14, and the rows of OnFile line up whichever way a change goes.
const char* Arrow(bool towardDir2) {
    return towardDir2 ? "dir1 -> dir2" : "dir2 -> dir1";
}

// Only exactly 1 takes the singular, so zero reads "0 changes".
std::string Plural(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The progress line is redrawn at most this often, and whenever the
// action changes.
constexpr double kRedrawSeconds = 0.1;

// Falls back to 80 when `fd` is no terminal or reports fewer than 20 columns. A terminal that
// reports 0 would otherwise make the `Columns() - 1` in Draw wrap round to a huge unsigned width.
std::size_t TerminalColumns(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
    return 80;
}

// The progress line sits unfinished on `err_`, with no newline after it, so a method that prints
// anything else calls ClearProgress first; a new one must do the same, or its text lands behind
// the progress text on a terminal. Say does not clear by itself and relies on its callers. The
// figures come from the base class; the state kept here is only about what is drawn.
class TerminalReporter : public Reporter {
  public:
    // `columns` above 0 fixes the width of both the summary and the progress line; 0 means that it
    // is measured at each use. Quiet turns the progress line off even when `live` is true.
    TerminalReporter(const Roots& roots, Verbosity verbosity, std::ostream& out, std::ostream& err,
                     bool live, std::size_t columns)
        : Reporter(roots, verbosity),
          out_(out),
          err_(err),
          progress_(live && verbosity != Verbosity::Quiet),
          columns_(columns) {}
    // Leaves no half-drawn line behind for whatever the terminal shows next. `err_` must therefore
    // still exist when the reporter goes.
    ~TerminalReporter() override { ClearProgress(); }

    // Printed at every verbosity, Quiet included: Finish stays silent for the results "error" and
    // "refused", so the reason has to come from here or from Refused.
    void Failure(const std::string& stage, int number, const std::string& description) override {
        ClearProgress();
        err_ << "kelvosync: " << stage << ": " << PlainDescription(description) << " (error "
             << number << ")\n";
    }
    void Refused(const std::string& reason) override {
        ClearProgress();
        err_ << "kelvosync: " << reason << "\n";
    }

    // Goes through `changes` once per direction, so the rows are grouped under one heading each
    // and keep their given order within it. The heading is printed at the first matching row, so a
    // direction without rows gets none.
    void Plan(const std::vector<PlannedChange>& changes) override {
        ClearProgress();
        if (verbosity_ == Verbosity::Quiet) return;
        out_ << "Plan for " << roots_.dir1.native << " (dir1) and " << roots_.dir2.native
             << " (dir2); nothing was changed on disk.\n";
        // A conflict that the plan settles counts as a change and as a conflict; one left alone
        // counts only as a conflict. Two plain changes, one settled conflict and one left alone
        // give count 3, conflicts 2 and conflictsLeftAlone 1: "3 changes planned; 2 conflicts (1
        // left alone, both versions kept as they are)."
        long count = 0;
        long conflicts = 0;
        long conflictsLeftAlone = 0;
        for (bool d2 : {true, false}) {
            bool header = false;
            for (const PlannedChange& c : changes) {
                if (c.towardDir2 != d2) continue;
                if (!header) {
                    out_ << Arrow(d2) << ":\n";
                    header = true;
                }
                if (c.conflict) ++conflicts;
                // Must come before the plain Skip test below, which would print the row as "left
                // alone" with its reason and miss it in conflictsLeftAlone.
                if (c.kind == PlannedChange::Skip && c.conflict) {
                    ++conflictsLeftAlone;
                    out_ << "  conflict       " << c.path << ": " << ConflictRowText(*c.conflict)
                         << "\n";
                    continue;
                }
                if (c.kind == PlannedChange::Skip) {
                    out_ << "  left alone     " << c.path << ": " << c.reason << "\n";
                    continue;
                }
                // From here on the row is a real change. An unticked one is marked as such but
                // still counted.
                ++count;
                out_ << "  " << (c.unticked ? "(unticked) " : "");
                switch (c.kind) {
                    case PlannedChange::Add:
                        out_ << "add            " << c.path << "\n";
                        break;
                    case PlannedChange::Replace:
                        out_ << "replace        " << c.path << "\n";
                        break;
                    case PlannedChange::Delete:
                        out_ << "delete         " << c.path << "\n";
                        break;
                    case PlannedChange::RenameFolder:
                        out_ << "rename folder  " << c.path << " -> " << c.to << " ("
                             << Plural(c.files, "file moves", "files move") << " with it)\n";
                        break;
                    case PlannedChange::RemoveFolder:
                        out_ << "remove folder  " << c.path
                             << " (if it holds no files after the run)\n";
                        break;
                    // Not reached, since both Skip branches above end in `continue`; it is here so
                    // that the switch covers this kind too.
                    case PlannedChange::Skip:
                        break;
                }
                // A change that settles a conflict: both versions, and what
                // becomes of the losing one.
                if (c.conflict) out_ << "    conflict: " << ConflictRowText(*c.conflict) << "\n";
            }
        }
        // `differingFiles_` has to be set before this call: Session::Plan does so through
        // SetDifferingFiles, and only when the plan is empty.
        if (count == 0 && conflictsLeftAlone == 0 && differingFiles_ > 0) {
            // Never "in step" while the folders differ: the changes left
            // out at an earlier review are recorded as they stand.
            Say("Nothing to do since the last run, but " +
                Plural(differingFiles_, "file differs", "files differ") +
                " between the two folders and " + (differingFiles_ == 1 ? "is" : "are") +
                " left as " + (differingFiles_ == 1 ? "it is" : "they are") +
                " (changes left out at an earlier review); 'kelvosync sync --merge' brings "
                "them together.");
        } else if (count == 0 && conflictsLeftAlone == 0) {
            out_ << "Nothing to do: the two folders are in step.\n";
        }
        out_ << Plural(count, "change", "changes") << " planned";
        if (conflicts > 0) {
            out_ << "; " << Plural(conflicts, "conflict", "conflicts");
            if (conflictsLeftAlone > 0)
                out_ << " (" << conflictsLeftAlone << " left alone, both versions kept as "
                     << "they are)";
        }
        out_ << ".\n";
        // Pushes the plan out before anything goes to `err_`, such as the failure in
        // Session::PlanFinish that speaks of "the plan above".
        out_.flush();
    }

    // Has no verbosity test, so the history is printed under Quiet as well.
    void History(const HistoryState& s) override {
        ClearProgress();
        // The first return builds a std::string explicitly because the lambda's return type is
        // deduced and must be the same at each return.
        auto line = [](bool present, const std::string& path, long records,
                       const std::string& broken) {
            if (!present) return std::string("no history");
            if (!broken.empty()) return "history unreadable (" + path + "): " + broken;
            return "history present (" + path + "), " +
                   Plural(records, "file recorded", "files recorded");
        };
        out_ << "dir1 " << roots_.dir1.native << ": "
             << line(s.present1, s.libPath1, s.records1, s.broken1) << "\n";
        out_ << "dir2 " << roots_.dir2.native << ": "
             << line(s.present2, s.libPath2, s.records2, s.broken2) << "\n";
        // Tested first because an unreadable history file is still present: in the order below,
        // two files of which one is broken would pass for "synchronized before".
        if (!s.broken1.empty() || !s.broken2.empty()) {
            Say("state: broken history; sync refuses to run until it is reset (kelvosync reset) "
                "or the folders are merged (--merge)");
        } else if (s.present1 && s.present2) {
            // Both histories say only that the folders were synchronized
            // before; changes left out at a review may still differ.
            Say("state: synchronized before (both histories present); sync carries over the "
                "changes made since the last run");
        } else if (!s.present1 && !s.present2) {
            Say("state: first run; sync merges the two folders (nothing is deleted)");
        } else {
            // Exactly one side has a history file here, and it was readable.
            Say("state: broken history (one side lost its history file); sync refuses to run "
                "while the other history lists files (--allow-empty takes the side as it is); "
                "use --merge or reset to start over");
        }
    }

    // Notes are dropped under Quiet, unlike Failure and Refused.
    void Note(const std::string& text) override {
        ClearProgress();
        if (verbosity_ != Verbosity::Quiet) Say(text);
    }

    void Finish(RunSummary& s) override {
        ClearProgress();
        // Session::Finish and RunCommand set the result and exit code but none of the counts read
        // below, so this has to run before the lines are built.
        FillCounts(s);
        // A plan has printed its rows, a refusal or failure its reason.
        if (verbosity_ == Verbosity::Quiet || s.result == "planned" || s.result == "refused" ||
            s.result == "error") {
            return;
        }
        for (bool d2 : {true, false}) {
            const DirectionCounts& c = d2 ? s.toDir2 : s.toDir1;
            std::string line = std::string(Arrow(d2)) + ": ";
            // Folder changes are tested apart from the files, so a run that only renamed a folder
            // is not reported as "nothing changed".
            const long files = c.added + c.replaced + c.deleted;
            if (files == 0 && c.foldersRenamed == 0 && c.foldersRemoved == 0) {
                Say(line + "nothing changed", 14);
                continue;
            }
            line += std::to_string(c.added) + " added, " + std::to_string(c.replaced) +
                    " replaced, " + std::to_string(c.deleted) + " deleted";
            // Deletions alone copy nothing, so the byte figure is left out for them.
            if (c.added + c.replaced > 0) line += " (" + ByteText(c.bytes) + " copied)";
            if (c.foldersRenamed > 0)
                line += ", " + Plural(c.foldersRenamed, "folder renamed", "folders renamed");
            if (c.foldersRemoved > 0)
                line += ", " + Plural(c.foldersRemoved, "folder removed", "folders removed");
            // The indent of 14 is the width of "dir1 -> dir2: ", which puts wrapped text under the
            // first figure.
            Say(line, 14);
        }
        if (s.conflicts.total > 0) Say(ConflictSummary(s.conflicts));
        std::string figures;
        // Both must be above zero: the time is the divisor of the rate, and without copied bytes
        // the line starts at the error count.
        if (s.bytesCopied > 0 && s.copySeconds > 0) {
            figures = "copied " + ByteText(s.bytesCopied) + " in " + DurationText(s.copySeconds) +
                      " (" + RateText(static_cast<double>(s.bytesCopied) / s.copySeconds) + "), ";
        }
        figures += Plural(s.errors, "error", "errors") + ", ";
        if (s.skipped > 0) figures += Plural(s.skipped, "entry skipped", "entries skipped") + ", ";
        figures += "elapsed " + DurationText(s.elapsedSeconds);
        // Waits below 0.05 seconds are not mentioned, which also covers a run without any prompt.
        if (s.promptSeconds >= 0.05) {
            figures += " (not counting " + DurationText(s.promptSeconds) + " at prompts)";
        }
        Say(figures);
        out_.flush();
    }

  protected:
    // The arguments serve only as a signal to redraw; Draw takes the action, file and bytes from
    // the base class.
    void OnProgress(int32_t current, int32_t total, const std::string& message) override {
        (void)current, (void)total, (void)message;
        Draw(false);
    }
    void OnCopyProgress() override { Draw(false); }

    // Keep this in step with the test in OnFile, which prints file names at the same verbosity.
    bool NamesFiles() const override { return verbosity_ == Verbosity::Verbose; }
    void OnFile(FileChange change, bool towardDir2, const std::string& path) override {
        if (verbosity_ != Verbosity::Verbose) return;
        ClearProgress();
        // The words are padded to eight characters so that the arrows stand in one column.
        const char* word = change == FileChange::Added      ? "added   "
                           : change == FileChange::Replaced ? "replaced"
                                                            : "deleted ";
        out_ << word << " " << Arrow(towardDir2) << "  " << path << "\n";
    }

    // File errors go to `err_` at every verbosity, so Quiet does not hide them.
    void OnFileError(bool towardDir2, const std::string& path, int number,
                     const std::string& description) override {
        (void)towardDir2;
        ClearProgress();
        err_ << "kelvosync: " << FileProblemText(path, number, description) << "\n";
    }

    void OnFolderRenamed(bool towardDir2, const std::string& from, const std::string& to) override {
        if (verbosity_ != Verbosity::Verbose) return;
        ClearProgress();
        out_ << "renamed folder " << Arrow(towardDir2) << "  " << from << " -> " << to << "\n";
    }

    // `removed` is what ReportRemovedFolders found by looking at the disk after the removal step:
    // false means that the folder is still there.
    void OnFolderRemoved(bool towardDir2, const std::string& path, bool removed) override {
        if (verbosity_ != Verbosity::Verbose) return;
        ClearProgress();
        if (removed) {
            out_ << "removed folder " << Arrow(towardDir2) << "  " << path << "\n";
        } else {
            out_ << "kept folder    " << Arrow(towardDir2) << "  " << path
                 << " (it still holds files, or is hidden, system or read-only)\n";
        }
    }

    // The mark holds engine paths, so the name goes through ToNative before printing. The dir1
    // path stands for the conflict as a whole.
    void OnConflict(const kelvo::ConflictMark& mark,
                    const kelvo::ConflictOutcome& outcome) override {
        if (verbosity_ != Verbosity::Verbose) return;
        ClearProgress();
        const std::string& file = mark.dir1.file;
        out_ << "conflict       " << ToNative(file) << "  (" << ConflictSidesText(mark)
             << "): " << ConflictOutcomeText(mark, outcome) << "\n";
    }

    // Shown at normal verbosity too, unlike the per-file lines; only Quiet hides it.
    void OnSkipped(bool inDir1, const std::string& path, const char*,
                   const std::string& reason) override {
        if (verbosity_ == Verbosity::Quiet) return;
        ClearProgress();
        out_ << "skipped  " << (inDir1 ? "dir1" : "dir2") << "  " << path << ": " << reason << "\n";
    }

  private:
    // With a total of 3, two losers in the trash and one left alone, this gives "3 conflicts: 2
    // losing versions moved to the trash, 1 left alone, both versions as they were", plus the -v
    // hint unless the run is already verbose.
    std::string ConflictSummary(const ConflictCounts& c) const {
        std::string text = Plural(c.total, "conflict", "conflicts") + ":";
        const char* sep = " ";
        // Outcomes with a zero count are left out. `sep` is a space until the first part has been
        // added and a comma afterwards, so whichever part comes first reads correctly.
        auto part = [&](long n, const std::string& words) {
            if (n == 0) return;
            text += sep + std::to_string(n) + " " + words;
            sep = ", ";
        };
        part(c.trash, c.trash == 1 ? "losing version moved to the trash"
                                   : "losing versions moved to the trash");
        part(c.beside,
             "kept beside the winner as NAME (conflict DATE TIME).EXT (no trash could "
             "be used)");
        part(c.bothKept, "kept in both folders as NAME (conflict DATE TIME).EXT");
        part(c.leftAlone, "left alone, both versions as they were");
        if (verbosity_ != Verbosity::Verbose) text += " (-v names each)";
        return text;
    }

    // Asks stderr, where the progress line goes, and does so at each draw, so a resized window is
    // followed.
    std::size_t Columns() const { return columns_ > 0 ? columns_ : TerminalColumns(STDERR_FILENO); }

    // Prints `text` on stdout in lines that fit the summary's width, broken
    // at spaces, continuation lines indented by `indent`.
    void Say(const std::string& text, std::size_t indent = 2) {
        // The summary goes to stdout, so that stream is measured here. When it is a pipe or a
        // file, the text wraps at 80.
        const std::size_t width = columns_ > 0                 ? columns_
                                  : isatty(STDOUT_FILENO) == 1 ? TerminalColumns(STDOUT_FILENO)
                                                               : 80;
        for (const std::string& line : WrapWords(text, width, indent)) out_ << line << "\n";
    }

    // Called for each progress event, so most of the work is deciding when not to draw.
    void Draw(bool force) {
        if (!progress_) return;
        const Activity& now = Current();
        const double at = Now();
        const bool actionChanged = now.action != drawnAction_;
        // Skips a redraw only while the same action is on screen and was drawn less than
        // kRedrawSeconds ago. Drawn at 5.00, a call at 5.06 is skipped and one at 5.12 draws.
        // After ClearProgress `shown_` is false, so the line comes back at the next event without
        // waiting.
        if (!force && !actionChanged && shown_ && at - lastDraw_ < kRedrawSeconds) return;
        lastDraw_ = at;
        drawnAction_ = now.action;

        ProgressState state;
        state.action = now.action;
        state.file = now.file;
        // Byte figures belong to the changes of a pass, not to the phases
        // around them.
        if (!now.file.empty()) {
            state.bytesDone = BytesDone();
            state.bytesPlanned = BytesPlanned();
        }
        state.bytesPerSecond = CopyRate();
        // One column is left free, so that the line never wraps.
        err_ << "\r\033[K" << ProgressLineText(state, Columns() - 1) << std::flush;
        shown_ = true;
    }

    // Returns to the start of the line and erases to its end. While nothing is shown it writes
    // nothing, which keeps escape codes out of a redirected stderr, where Draw leaves `shown_`
    // false.
    void ClearProgress() {
        if (!shown_) return;
        err_ << "\r\033[K" << std::flush;
        shown_ = false;
    }

    std::ostream& out_;
    std::ostream& err_;
    // Fixed at construction; when false, Draw returns at once.
    bool progress_;
    std::size_t columns_;
    // True exactly while a progress line stands on `err_`: set by Draw, reset by ClearProgress.
    bool shown_ = false;
    double lastDraw_ = 0;
    std::string drawnAction_;
};

}  // namespace

// Only stderr is tested for the progress line, so it still appears when stdout is redirected to a
// file. The 0 asks for widths to be measured at use.
std::unique_ptr<Reporter> MakeTerminalReporter(const Roots& roots, Verbosity verbosity) {
    return std::make_unique<TerminalReporter>(roots, verbosity, std::cout, std::cerr,
                                              isatty(STDERR_FILENO) == 1, 0);
}

// The reporter keeps references to `out` and `err`, so both streams must outlive it.
std::unique_ptr<Reporter> MakeTerminalReporter(const Roots& roots, Verbosity verbosity,
                                               std::ostream& out, std::ostream& err, bool live,
                                               std::size_t columns) {
    return std::make_unique<TerminalReporter>(roots, verbosity, out, err, live, columns);
}

}  // namespace kvhost
