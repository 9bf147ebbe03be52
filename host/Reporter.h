#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "Options.h"
#include "Roots.h"
#include "kelvo/Conflict.h"
#include "kelvo/SkippedEntry.h"
#include "kelvo/SyncEvents.h"

// What kelvosync tells its user: the engine's events as they happen, the
// folder changes, the plan, the history state and the final summary. The
// base class counts and measures (files, bytes, copying time, the action in
// hand); the terminal and JSON reporters present.
namespace kvhost {

enum class FileChange { Added, Replaced, Deleted };

struct DirectionCounts {
    long added = 0;
    long replaced = 0;
    long deleted = 0;
    long foldersRenamed = 0;
    long foldersRemoved = 0;
    uint64_t bytes = 0;  // the size of the files added and replaced
    // The engine's own figure for the pass (AverageKBPS1 / AverageKBPS2):
    // the mean of per-file rates on a one-second clock. Kept for scripts
    // that read it by that name; people get the measured throughput.
    double lastAverageKBPS = 0;
};

// The conflicts a run met, by where their losing versions went.
struct ConflictCounts {
    long total = 0;
    long trash = 0;      // moved to the desktop trash
    long beside = 0;     // kept beside the winner as a conflict copy
    long bothKept = 0;   // --conflict keep-both: kept in both trees
    long leftAlone = 0;  // neither side changed
};

struct RunSummary {
    DirectionCounts toDir2;
    DirectionCounts toDir1;
    ConflictCounts conflicts;
    long errors = 0;
    // Bytes that went through copies (the parts of failed copies included)
    // over the time spent copying them.
    uint64_t bytesCopied = 0;
    double copySeconds = 0;
    long skipped = 0;           // entries the run left alone (links, pipes, clashes, ...)
    double elapsedSeconds = 0;  // from the start, less the time at prompts
    double promptSeconds = 0;   // spent waiting for the user's answers
    std::string result;  // "done", "fileErrors", "declined", "interrupted", "refused", "error"
    int exitCode = 0;
};

struct PlannedChange {
    // Skip: a change the run will refuse (its target cannot be reached).
    enum Kind { Add, Replace, Delete, RenameFolder, RemoveFolder, Skip } kind = Add;
    bool towardDir2 = true;
    std::string path;       // native; for RenameFolder the old path
    std::string to;         // RenameFolder: the new path
    long files = 0;         // RenameFolder: files that move with the folder
    bool unticked = false;  // left out by the user in the review windows
    std::string reason;     // Skip: why, paths native
    // Changed on both sides since the last run: both sides' size and time
    // and what becomes of each version (engine paths). A Skip row with a
    // conflict is one the run leaves alone.
    std::shared_ptr<const kelvo::ConflictMark> conflict;
};

struct HistoryState {
    std::string libPath1;  // native paths of the two history files
    std::string libPath2;
    bool present1 = false;
    bool present2 = false;
    long records1 = 0;  // files the history lists (when present and readable)
    long records2 = 0;
    std::string broken1;  // why a present history cannot be read ("" when it can)
    std::string broken2;
};

class Reporter : public kelvo::ISyncEngineEvents {
  public:
    Reporter(const Roots& roots, Verbosity verbosity);
    ~Reporter() override = default;

    // Engine events.
    void WorkStatus(int32_t& lCurrent, int32_t& lTotal, std::string& sMessage) override;
    void FileAdded(std::string& sFile) override;
    void FileModified(std::string& sFile) override;
    void FileDeleted(std::string& sFile) override;
    void FileError(std::string& sFile, int16_t& iErrorNumber,
                   std::string& sErrorDescription) override;
    void FileConflict(const kelvo::ConflictMark& mark,
                      const kelvo::ConflictOutcome& outcome) override;
    // A note, not an error: printed as one, never counted.
    void FileNote(std::string& sFile, std::string& sNote) override;
    void FileProgress(const std::string& sFile, int64_t lBytesDone, int64_t lBytesTotal) override;
    void CopiesPlanned(const std::string& sTargetRoot, int64_t lFiles, int64_t lBytes) override;

    // The user is being asked (a confirmation, a question): that time is
    // not part of the run's elapsed time.
    void PromptStarted();
    void PromptEnded();

    // Folder changes the host reads from the engine after each folder step
    // (engine paths on the side the change occurred to).
    void FolderRenamed(bool towardDir2, const std::string& from, const std::string& to);
    void FolderRemoved(bool towardDir2, const std::string& path, bool removed);

    // An entry of either tree the run leaves alone, reported once per run
    // (after the scan, by plan and sync alike).
    void Skipped(const kelvo::SkippedEntry& entry);

    // A refused setup or an engine failure: one line.
    virtual void Failure(const std::string& stage, int number, const std::string& description) = 0;
    virtual void Refused(const std::string& reason) = 0;
    virtual void Plan(const std::vector<PlannedChange>& changes) = 0;
    // Before a plan with nothing to do: how many files differ between the
    // folders all the same (-1: not known).
    void SetDifferingFiles(long files) { differingFiles_ = files; }
    virtual void History(const HistoryState& state) = 0;
    virtual void Note(const std::string& text) = 0;
    // Ends the run: summary with counts filled in from the events.
    virtual void Finish(RunSummary& summary) = 0;

    // The action in hand, as the progress line names it.
    struct Activity {
        std::string action;  // "Copying", "Deleting", "Renaming folder" or a phase's message
        std::string file;    // relative to its root (host form); "" for a phase
        bool towardDir2 = true;
    };
    const Activity& Current() const {
        if (deferred_ || directionalPending_) ReadDeferred();
        return current_;
    }
    // Bytes of the run's copies: done (finished copies and the one in hand)
    // and planned; the measured rate of copying in bytes per second (0 until
    // measured).
    uint64_t BytesDone() const { return finishedBytes_ + inHand_.done; }
    uint64_t BytesPlanned() const { return plannedBytes_; }
    double CopyRate() const;

    // Seconds on the reporter's clock (tests give their own).
    using Clock = std::function<double()>;
    void SetClock(Clock clock);

    long Errors() const { return errors_; }
    // The engine paths of the files that failed, in the order they failed.
    const std::vector<std::string>& FailedFiles() const { return failed_; }
    void FillCounts(RunSummary& summary) const;
    double Elapsed() const;
    bool TowardDir2(const std::string& enginePath) const;

  protected:
    virtual void OnProgress(int32_t current, int32_t total, const std::string& message) = 0;
    // Bytes of the copy in hand moved on (Current() and the byte figures
    // are up to date).
    virtual void OnCopyProgress() {}
    virtual void OnFile(FileChange change, bool towardDir2, const std::string& path) = 0;
    // Whether OnFile is told each file at all (its path is put in host form
    // for it, a cost of every file of a large run).
    virtual bool NamesFiles() const { return true; }
    virtual void OnFileError(bool towardDir2, const std::string& path, int number,
                             const std::string& description) = 0;
    virtual void OnFolderRenamed(bool towardDir2, const std::string& from,
                                 const std::string& to) = 0;
    virtual void OnFolderRemoved(bool towardDir2, const std::string& path, bool removed) = 0;
    // A conflict settled or left alone (engine paths in the mark).
    virtual void OnConflict(const kelvo::ConflictMark& mark,
                            const kelvo::ConflictOutcome& outcome) = 0;
    virtual void OnSkipped(bool inDir1, const std::string& path, const char* kind,
                           const std::string& reason) = 0;

    const Roots& roots_;
    Verbosity verbosity_;
    long differingFiles_ = -1;

    double Now() const { return clock_(); }

  private:
    // A path of a message in host form relative to the root it lies in
    // ("docs/a.txt"); the whole host path when it lies in neither.
    std::string Relative(const std::string& enginePath) const;
    void ReadActivity(const std::string& message) const;
    // The engine raises a status line for every record it compares, loads
    // or copies, and nothing but the progress line reads what it names: a
    // line is only kept, and read when Current() is asked for. The last line
    // that tells a direction (copying, renaming, deleting) is kept apart, as
    // the lines after it keep its direction.
    static bool Deferrable(const std::string& message);
    void ReadDeferred() const;
    void EndCopy(bool succeeded, DirectionCounts* into);

    DirectionCounts toDir2_;
    DirectionCounts toDir1_;
    ConflictCounts conflicts_;
    long errors_ = 0;
    long skipped_ = 0;
    std::vector<std::string> failed_;
    Clock clock_;
    double start_ = 0;
    double promptSeconds_ = 0;
    double promptSince_ = -1;
    mutable Activity current_;
    mutable std::string deferredMessage_;
    mutable bool deferred_ = false;  // deferredMessage_ came after directionalMessage_
    mutable std::string directionalMessage_;
    mutable bool directionalPending_ = false;
    struct Copy {
        bool active = false;
        double since = 0;
        uint64_t done = 0;
        uint64_t total = 0;
        bool sized = false;  // its size was heard and the plan corrected
    } inHand_;
    uint64_t finishedBytes_ = 0;  // of copies ended, counted at their size
    uint64_t movedBytes_ = 0;     // that went through copies, parts of failed ones included
    uint64_t plannedBytes_ = 0;
    double copySeconds_ = 0;
};

// A message of the engine with its paths in host form.
std::string NativeText(const std::string& engineText);

std::unique_ptr<Reporter> MakeTerminalReporter(const Roots& roots, Verbosity verbosity);
// The terminal reporter writing to `out` and `err`; with `live` it keeps a
// progress line of `columns` columns on `err` (0: the terminal's width).
std::unique_ptr<Reporter> MakeTerminalReporter(const Roots& roots, Verbosity verbosity,
                                               std::ostream& out, std::ostream& err, bool live,
                                               std::size_t columns);
std::unique_ptr<Reporter> MakeJsonReporter(const Roots& roots, Verbosity verbosity);

}  // namespace kvhost
