// The reporter for people: a self-updating progress line on stderr while
// stderr is a terminal, one line per file with -v, every error, and a
// summary on stdout.
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "ConflictText.h"
#include "Reporter.h"

namespace kvhost {

namespace {

const char* Arrow(bool towardDir2) {
    return towardDir2 ? "dir1 -> dir2" : "dir2 -> dir1";
}

std::string Plural(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Kbps(double kbps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f KB/s", kbps);
    return text;
}

class TerminalReporter : public Reporter {
  public:
    TerminalReporter(const Roots& roots, Verbosity verbosity)
        : Reporter(roots, verbosity),
          progress_(verbosity != Verbosity::Quiet && isatty(STDERR_FILENO) == 1) {}
    ~TerminalReporter() override { ClearProgress(); }

    void Failure(const std::string& stage, int number, const std::string& description) override {
        ClearProgress();
        std::cerr << "kelvosync: " << stage << ": " << NativeText(description) << " (error "
                  << number << ")\n";
    }
    void Refused(const std::string& reason) override {
        ClearProgress();
        std::cerr << "kelvosync: " << reason << "\n";
    }

    void Plan(const std::vector<PlannedChange>& changes) override {
        ClearProgress();
        if (verbosity_ == Verbosity::Quiet) return;
        std::cout << "Plan for " << roots_.dir1.native << " (dir1) and " << roots_.dir2.native
                  << " (dir2); nothing was changed on disk.\n";
        long count = 0;
        long conflicts = 0;
        long conflictsLeftAlone = 0;
        for (bool d2 : {true, false}) {
            bool header = false;
            for (const PlannedChange& c : changes) {
                if (c.towardDir2 != d2) continue;
                if (!header) {
                    std::cout << Arrow(d2) << ":\n";
                    header = true;
                }
                if (c.conflict) ++conflicts;
                if (c.kind == PlannedChange::Skip && c.conflict) {
                    ++conflictsLeftAlone;
                    std::cout << "  conflict       " << c.path << ": "
                              << ConflictRowText(*c.conflict) << "\n";
                    continue;
                }
                if (c.kind == PlannedChange::Skip) {
                    std::cout << "  left alone     " << c.path << ": " << c.reason << "\n";
                    continue;
                }
                ++count;
                std::cout << "  " << (c.unticked ? "(unticked) " : "");
                switch (c.kind) {
                    case PlannedChange::Add:
                        std::cout << "add            " << c.path << "\n";
                        break;
                    case PlannedChange::Replace:
                        std::cout << "replace        " << c.path << "\n";
                        break;
                    case PlannedChange::Delete:
                        std::cout << "delete         " << c.path << "\n";
                        break;
                    case PlannedChange::RenameFolder:
                        std::cout << "rename folder  " << c.path << " -> " << c.to << " ("
                                  << Plural(c.files, "file moves", "files move") << " with it)\n";
                        break;
                    case PlannedChange::RemoveFolder:
                        std::cout << "remove folder  " << c.path
                                  << " (if it holds no files after the run)\n";
                        break;
                    case PlannedChange::Skip:
                        break;
                }
                // A change that settles a conflict: both versions, and what
                // becomes of the losing one.
                if (c.conflict)
                    std::cout << "    conflict: " << ConflictRowText(*c.conflict) << "\n";
            }
        }
        if (count == 0 && conflictsLeftAlone == 0)
            std::cout << "Nothing to do: the two folders are in step.\n";
        std::cout << Plural(count, "change", "changes") << " planned";
        if (conflicts > 0) {
            std::cout << "; " << Plural(conflicts, "conflict", "conflicts");
            if (conflictsLeftAlone > 0)
                std::cout << " (" << conflictsLeftAlone << " left alone, both versions kept as "
                          << "they are)";
        }
        std::cout << ".\n";
        std::cout.flush();
    }

    void History(const HistoryState& s) override {
        ClearProgress();
        std::cout << "dir1 " << roots_.dir1.native << ": "
                  << (s.present1 ? "history present (" + s.libPath1 + ")" : "no history") << "\n";
        std::cout << "dir2 " << roots_.dir2.native << ": "
                  << (s.present2 ? "history present (" + s.libPath2 + ")" : "no history") << "\n";
        if (s.present1 && s.present2) {
            std::cout << "state: in step since the last run; sync carries over the changes "
                         "made since\n";
        } else if (!s.present1 && !s.present2) {
            std::cout << "state: first run; sync merges the two folders (nothing is deleted)\n";
        } else {
            std::cout << "state: broken history (one side lost its history file); sync treats "
                         "every file of that side as new, and files deleted on the other side "
                         "since the last run are deleted there; use --merge or reset to start "
                         "over\n";
        }
    }

    void Note(const std::string& text) override {
        ClearProgress();
        if (verbosity_ != Verbosity::Quiet) std::cout << text << "\n";
    }

    void Finish(RunSummary& s) override {
        ClearProgress();
        FillCounts(s);
        // A plan has printed its rows, a refusal or failure its reason.
        if (verbosity_ == Verbosity::Quiet || s.result == "planned" || s.result == "refused" ||
            s.result == "error") {
            return;
        }
        for (bool d2 : {true, false}) {
            const DirectionCounts& c = d2 ? s.toDir2 : s.toDir1;
            std::cout << Arrow(d2) << ": " << c.added << " added, " << c.replaced << " replaced, "
                      << c.deleted << " deleted, "
                      << Plural(c.foldersRenamed, "folder renamed", "folders renamed") << ", "
                      << Plural(c.foldersRemoved, "folder removed", "folders removed") << ", "
                      << Kbps(c.kbps) << "\n";
        }
        if (s.conflicts.total > 0) std::cout << ConflictSummary(s.conflicts) << "\n";
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.2f s", s.elapsedSeconds);
        std::cout << Plural(s.errors, "error", "errors") << ", elapsed " << elapsed << "\n";
        std::cout.flush();
    }

  protected:
    void OnProgress(int32_t current, int32_t total, const std::string& message) override {
        if (!progress_) return;
        const auto now = std::chrono::steady_clock::now();
        if (total != phaseTotal_ || current < lastCurrent_) {
            phaseTotal_ = total;
            phaseStart_ = now;
            phaseFirst_ = current;
        }
        lastCurrent_ = current;
        if (now - lastDraw_ < std::chrono::milliseconds(100) && current != total) return;
        lastDraw_ = now;

        std::string line;
        if (total > 0 && current >= 0) {
            char head[96];
            const double seconds = std::chrono::duration<double>(now - phaseStart_).count();
            const double rate = seconds > 0.2 ? (current - phaseFirst_) / seconds : 0;
            std::snprintf(head, sizeof head, "%d/%d %3d%% ", current, total,
                          static_cast<int>(100.0 * current / total));
            line = head;
            if (rate > 0) {
                std::snprintf(head, sizeof head, "%.0f files/s ", rate);
                line += head;
            }
        }
        line += NativeText(message);
        winsize ws{};
        std::size_t width = 80;
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) width = ws.ws_col;
        if (line.size() > width - 1) {
            // Keep the start (counts) and the end (the file name).
            const std::size_t keep = width - 4;
            line = line.substr(0, keep / 2) + "..." + line.substr(line.size() - (keep - keep / 2));
        }
        std::cerr << "\r\033[K" << line << std::flush;
        shown_ = true;
    }

    void OnFile(FileChange change, bool towardDir2, const std::string& path) override {
        if (verbosity_ != Verbosity::Verbose) return;
        ClearProgress();
        const char* word = change == FileChange::Added      ? "added   "
                           : change == FileChange::Replaced ? "replaced"
                                                            : "deleted ";
        std::cout << word << " " << Arrow(towardDir2) << "  " << path << "\n";
    }

    void OnFileError(bool towardDir2, const std::string& path, int number,
                     const std::string& description) override {
        ClearProgress();
        std::cerr << "error " << Arrow(towardDir2) << ": " << path << ": " << description
                  << " (error " << number << ")\n";
    }

    void OnFolderRenamed(bool towardDir2, const std::string& from, const std::string& to) override {
        if (verbosity_ != Verbosity::Verbose) return;
        ClearProgress();
        std::cout << "renamed folder " << Arrow(towardDir2) << "  " << from << " -> " << to << "\n";
    }

    void OnFolderRemoved(bool towardDir2, const std::string& path, bool removed) override {
        if (verbosity_ != Verbosity::Verbose) return;
        ClearProgress();
        if (removed) {
            std::cout << "removed folder " << Arrow(towardDir2) << "  " << path << "\n";
        } else {
            std::cout << "kept folder    " << Arrow(towardDir2) << "  " << path
                      << " (it still holds files, or is hidden, system or read-only)\n";
        }
    }

    void OnConflict(const kelvo::ConflictMark& mark,
                    const kelvo::ConflictOutcome& outcome) override {
        if (verbosity_ != Verbosity::Verbose) return;
        ClearProgress();
        const std::string& file = mark.dir1.file;
        std::cout << "conflict       " << ToNative(file) << "  (" << ConflictSidesText(mark)
                  << "): " << ConflictOutcomeText(mark, outcome) << "\n";
    }

  private:
    std::string ConflictSummary(const ConflictCounts& c) const {
        std::string text = Plural(c.total, "conflict", "conflicts") + ":";
        const char* sep = " ";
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

    void ClearProgress() {
        if (!shown_) return;
        std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }

    bool progress_;
    bool shown_ = false;
    int32_t phaseTotal_ = 0;
    int32_t phaseFirst_ = 0;
    int32_t lastCurrent_ = 0;
    std::chrono::steady_clock::time_point phaseStart_{};
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace

std::unique_ptr<Reporter> MakeTerminalReporter(const Roots& roots, Verbosity verbosity) {
    return std::make_unique<TerminalReporter>(roots, verbosity);
}

}  // namespace kvhost
