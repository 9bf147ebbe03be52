// The reporter for scripts: one JSON object per line on stdout, one per
// event, and a final summary object. Paths are host paths.
#include <cstdio>
#include <iostream>

#include "ConflictText.h"
#include "Json.h"
#include "PlainError.h"
#include "Reporter.h"
#include "kelvo/platform/FileTime.h"

namespace kvhost {

namespace {

// The direction words are also the keys of the two count objects in the summary, so a script can
// match events to totals by the same word.
const char* Direction(bool towardDir2) {
    return towardDir2 ? "toDir2" : "toDir1";
}

// The words scripts see as "kind". There is no default case, so a compiler that checks switches
// can point out a new kind that has no word yet; "?" is left for a value outside the enumeration.
const char* KindName(PlannedChange::Kind kind) {
    switch (kind) {
        case PlannedChange::Add:
            return "add";
        case PlannedChange::Replace:
            return "replace";
        case PlannedChange::Delete:
            return "delete";
        case PlannedChange::RenameFolder:
            return "renameFolder";
        case PlannedChange::RemoveFolder:
            return "removeFolder";
        case PlannedChange::Skip:
            return "skip";
    }
    return "?";
}

// The totals of one direction, as nested in the summary. The braces in int64_t{...} compile only
// where the conversion cannot lose a value, while the byte count is converted with an explicit
// cast.
JsonObject Counts(const DirectionCounts& c) {
    return JsonObject()
        .Add("added", int64_t{c.added})
        .Add("replaced", int64_t{c.replaced})
        .Add("deleted", int64_t{c.deleted})
        .Add("foldersRenamed", int64_t{c.foldersRenamed})
        .Add("foldersRemoved", int64_t{c.foldersRemoved})
        .Add("bytes", static_cast<int64_t>(c.bytes))
        .Add("lastAverageKBPS", c.lastAverageKBPS);
}

// One side of a conflict. A side without the file gives only its path and "present": false; the
// date and size are left out, so a script must test "present" before it reads them.
JsonObject Version(const kelvo::ConflictVersion& v) {
    JsonObject o;
    o.Add("path", ToNative(v.file)).Add("present", v.present);
    if (v.present) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        kelvo::platform::SplitDate(v.date, y, mo, d, h, mi, s);
        char text[32];
        // Every part is padded with zeros, so the texts sort in the order of time: 5 March 2024,
        // 7:08:09 becomes 2024-03-05T07:08:09. No time zone is written.
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
        o.Add("modified", text).Add("size", v.size);
    }
    return o;
}

// What became of the losing version. The summary counts conflicts under the same four words, so a
// change here needs the same change in Finish.
const char* KeptName(kelvo::ConflictOutcome::Kept kept) {
    switch (kept) {
        case kelvo::ConflictOutcome::Trash:
            return "trash";
        case kelvo::ConflictOutcome::CopyBeside:
            return "conflictCopy";
        case kelvo::ConflictOutcome::BothKept:
            return "bothKept";
        case kelvo::ConflictOutcome::LeftAlone:
            return "leftAlone";
    }
    return "?";
}

// The same words that --conflict accepts on the command line, so that a script can pass a reported
// mode back as an option.
const char* ModeName(kelvo::ConflictMode mode) {
    switch (mode) {
        case kelvo::ConflictMode::Newer:
            return "newer";
        case kelvo::ConflictMode::KeepBoth:
            return "keep-both";
        case kelvo::ConflictMode::Skip:
            return "skip";
    }
    return "?";
}

// 1 and 2 name the side that won; any other value means that neither did.
const char* WinnerName(const kelvo::ConflictMark& mark) {
    return mark.winner == 1 ? "dir1" : mark.winner == 2 ? "dir2" : "none";
}

// What a conflict is, as a plan row and as the run's event share it.
JsonObject& AddConflict(JsonObject& o, const kelvo::ConflictMark& mark) {
    // Fills the caller's object and returns it, so that the caller can go on adding: Plan nests
    // the result under "conflict", while OnConflict puts these fields beside "event" at the top
    // level.
    return o
        .Add("kind",
             mark.kind == kelvo::ConflictMark::BothChanged ? "bothChanged" : "changedAndDeleted")
        .Add("mode", ModeName(mark.mode))
        .Add("dir1", Version(mark.dir1))
        .Add("dir2", Version(mark.dir2))
        .Add("winner", WinnerName(mark))
        .Add("sameSecond", mark.sameSecond);
}

// Each override turns one report into a JsonObject and hands it to Emit. Failure and Refused also
// write a plain line to standard error, so that a person sees the problem while standard output
// holds nothing but JSON. Of the events built here, Quiet holds back workStatus and progress, the
// two that merely show the run moving.
class JsonReporter : public Reporter {
  public:
    using Reporter::Reporter;

    void Failure(const std::string& stage, int number, const std::string& description) override {
        const std::string text = NativeText(description);
        // "description" keeps the error's own wording and "text" carries the plain wording, which
        // is also what standard error shows. A script should decide by "stage" and "number" rather
        // than by either text.
        Emit(JsonObject()
                 .Add("event", "error")
                 .Add("stage", stage)
                 .Add("number", number)
                 .Add("description", text)
                 .Add("text", PlainDescription(description)));
        std::cerr << "kelvosync: " << stage << ": " << PlainDescription(description) << " (error "
                  << number << ")\n";
    }
    void Refused(const std::string& reason) override {
        // A refusal carries a reason but no error number, so it has its own event instead of
        // sharing "error".
        Emit(JsonObject().Add("event", "refused").Add("reason", reason));
        std::cerr << "kelvosync: " << reason << "\n";
    }
    void Plan(const std::vector<PlannedChange>& changes) override {
        // An empty plan is announced only when the number of differing files is known; a negative
        // count means it is not, and then nothing is written here.
        if (changes.empty() && differingFiles_ >= 0) {
            Emit(JsonObject()
                     .Add("event", "nothingPlanned")
                     .Add("differingFiles", int64_t{differingFiles_}));
        }
        for (const PlannedChange& c : changes) {
            JsonObject o;
            o.Add("event", "planned")
                .Add("kind", KindName(c.kind))
                .Add("direction", Direction(c.towardDir2))
                .Add("path", c.path);
            // Only a folder rename has a second path, so "to" and "files" are missing from the
            // other kinds.
            if (c.kind == PlannedChange::RenameFolder) {
                o.Add("to", c.to).Add("files", int64_t{c.files});
            }
            if (c.kind == PlannedChange::Skip) o.Add("reason", c.reason);
            // Written only when true: a missing "unticked" means the row is ticked. A skipped row
            // never carries it, as it has its reason instead.
            if (c.unticked && c.kind != PlannedChange::Skip) o.Add("unticked", true);
            if (c.conflict) {
                JsonObject conflict;
                AddConflict(conflict, *c.conflict);
                // The name a losing version would be kept under, present only when the plan has
                // chosen one.
                if (!c.conflict->keepAs.empty())
                    conflict.Add("keepAs", ToNative(c.conflict->keepAs));
                conflict.Add("text", ConflictPlanText(*c.conflict));
                // Add copies the nested object, so it has to be complete before this line.
                o.Add("conflict", conflict);
            }
            Emit(o);
        }
    }
    void History(const HistoryState& s) override {
        // A non-empty broken text on either side marks that side's history as unreadable.
        const bool unreadable = !s.broken1.empty() || !s.broken2.empty();
        // The first match wins, so the order matters: with both histories present but one
        // unreadable, the state is "unreadableHistory" and not "inStep". What is left for the last
        // case is a history on one side only, "brokenHistory".
        const char* state = unreadable                   ? "unreadableHistory"
                            : s.present1 && s.present2   ? "inStep"
                            : !s.present1 && !s.present2 ? "firstRun"
                                                         : "brokenHistory";
        Emit(JsonObject()
                 .Add("event", "status")
                 .Add("dir1", roots_.dir1.native)
                 .Add("dir2", roots_.dir2.native)
                 .Add("history1", s.present1)
                 .Add("history2", s.present2)
                 .Add("library1", s.libPath1)
                 .Add("library2", s.libPath2)
                 .Add("records1", int64_t{s.records1})
                 .Add("records2", int64_t{s.records2})
                 .Add("broken1", s.broken1)
                 .Add("broken2", s.broken2)
                 .Add("state", state));
    }
    void Note(const std::string& text) override {
        Emit(JsonObject().Add("event", "note").Add("text", text));
    }
    void Finish(RunSummary& s) override {
        // Has to run first: it fills counts in the summary that the object below then reads.
        FillCounts(s);
        // The rate guards against division by zero: with no copying time it is 0, otherwise bytes
        // over seconds, so 3000000 bytes in 1.5 seconds give 2000000. The elapsed time and the
        // time spent at prompts are given separately, and neither enters this rate.
        Emit(JsonObject()
                 .Add("event", "summary")
                 .Add("result", s.result)
                 .Add("exitCode", s.exitCode)
                 .Add("toDir2", Counts(s.toDir2))
                 .Add("toDir1", Counts(s.toDir1))
                 .Add("conflicts", JsonObject()
                                       .Add("total", int64_t{s.conflicts.total})
                                       .Add("trash", int64_t{s.conflicts.trash})
                                       .Add("conflictCopy", int64_t{s.conflicts.beside})
                                       .Add("bothKept", int64_t{s.conflicts.bothKept})
                                       .Add("leftAlone", int64_t{s.conflicts.leftAlone}))
                 .Add("errors", int64_t{s.errors})
                 .Add("skipped", int64_t{s.skipped})
                 .Add("bytesCopied", static_cast<int64_t>(s.bytesCopied))
                 .Add("copySeconds", s.copySeconds)
                 .Add("bytesPerSecond",
                      s.copySeconds > 0 ? static_cast<double>(s.bytesCopied) / s.copySeconds : 0.0)
                 .Add("elapsedSeconds", s.elapsedSeconds)
                 .Add("promptSeconds", s.promptSeconds));
        std::cout.flush();
    }

  protected:
    void OnProgress(int32_t current, int32_t total, const std::string& message) override {
        // Only the running status is dropped here; the events about files, errors and conflicts in
        // this class do not look at the verbosity.
        if (verbosity_ == Verbosity::Quiet) return;
        Emit(JsonObject()
                 .Add("event", "workStatus")
                 .Add("current", current)
                 .Add("total", total)
                 .Add("message", NativeText(message)));
    }
    void OnFile(FileChange change, bool towardDir2, const std::string& path) override {
        // Any change that is neither Added nor Replaced is reported as a deletion, so a new
        // FileChange value needs its own branch here.
        const char* name = change == FileChange::Added      ? "fileAdded"
                           : change == FileChange::Replaced ? "fileModified"
                                                            : "fileDeleted";
        Emit(JsonObject()
                 .Add("event", name)
                 .Add("direction", Direction(towardDir2))
                 .Add("path", path));
    }
    void OnFileError(bool towardDir2, const std::string& path, int number,
                     const std::string& description) override {
        // As in Failure, "description" is the error's own wording; "text" is the sentence made
        // from path, number and description together.
        Emit(JsonObject()
                 .Add("event", "fileError")
                 .Add("direction", Direction(towardDir2))
                 .Add("path", path)
                 .Add("number", number)
                 .Add("description", NativeText(description))
                 .Add("text", FileProblemText(path, number, description)));
    }
    void OnFolderRenamed(bool towardDir2, const std::string& from, const std::string& to) override {
        Emit(JsonObject()
                 .Add("event", "folderRenamed")
                 .Add("direction", Direction(towardDir2))
                 .Add("from", from)
                 .Add("to", to));
    }
    void OnFolderRemoved(bool towardDir2, const std::string& path, bool removed) override {
        // One callback serves both outcomes: when removed is false the folder is still there, and
        // the event is "folderKept".
        Emit(JsonObject()
                 .Add("event", removed ? "folderRemoved" : "folderKept")
                 .Add("direction", Direction(towardDir2))
                 .Add("path", path));
    }

    void OnConflict(const kelvo::ConflictMark& mark,
                    const kelvo::ConflictOutcome& outcome) override {
        JsonObject o;
        o.Add("event", "conflict");
        // AddConflict returns the same object, so "kept" lands beside the conflict's own fields.
        AddConflict(o, mark).Add("kept", KeptName(outcome.kept));
        // The two paths appear only when the outcome has them; a script must not expect them in
        // every conflict event.
        if (!outcome.keptAs.empty()) o.Add("keptAs", ToNative(outcome.keptAs));
        if (!outcome.copiedTo.empty()) o.Add("copiedTo", ToNative(outcome.copiedTo));
        o.Add("text", ConflictOutcomeText(mark, outcome));
        Emit(o);
    }

    void OnCopyProgress() override {
        if (verbosity_ == Verbosity::Quiet) return;
        // Ten times a second at most, and once for each new file.
        const double now = Now();
        const Activity& a = Current();
        // Both conditions must hold for an event to be dropped. After an event at 12.00 s, a call
        // for the same file at 12.05 is dropped and one at 12.15 goes out, while a call for
        // another file at 12.05 goes out at once.
        if (now - lastProgress_ < 0.1 && a.file == lastFile_) return;
        // Set only when an event is really sent. Were it set on dropped calls too, a fast stream
        // of calls would keep pushing the limit ahead and could silence the progress of a long
        // copy.
        lastProgress_ = now;
        lastFile_ = a.file;
        Emit(JsonObject()
                 .Add("event", "progress")
                 .Add("action", a.action)
                 .Add("direction", Direction(a.towardDir2))
                 .Add("path", a.file)
                 .Add("bytesDone", static_cast<int64_t>(BytesDone()))
                 .Add("bytesPlanned", static_cast<int64_t>(BytesPlanned()))
                 .Add("bytesPerSecond", CopyRate()));
    }

    void OnSkipped(bool inDir1, const std::string& path, const char* kind,
                   const std::string& reason) override {
        // "side" tells in which folder the entry lies. It is not a direction, since nothing is
        // copied for a skipped entry.
        Emit(JsonObject()
                 .Add("event", "skipped")
                 .Add("side", inDir1 ? "dir1" : "dir2")
                 .Add("path", path)
                 .Add("kind", kind)
                 .Add("reason", reason));
    }

  private:
    // One line per event, sent at once: a script reading a pipe sees each
    // event as it happens, not all of them at the end.
    static void Emit(const JsonObject& o) { std::cout << o.Str() << '\n' << std::flush; }
    // The time of the last progress event, in seconds. Starting at -1 lets the first one through
    // even at time 0, since 0 - (-1) is well over the 0.1 limit.
    double lastProgress_ = -1;
    // The file named in the last progress event; a different one lifts the time limit.
    std::string lastFile_;
};

}  // namespace

// The one way to get this reporter from outside, as the class itself is local to its source. The
// caller owns the result.
std::unique_ptr<Reporter> MakeJsonReporter(const Roots& roots, Verbosity verbosity) {
    return std::make_unique<JsonReporter>(roots, verbosity);
}

}  // namespace kvhost
