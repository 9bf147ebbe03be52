#include "Run.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <vector>

#include "DryRunFileSystem.h"
#include "ExitCode.h"
#include "Interrupt.h"
#include "PhaseTimes.h"
#include "PlanBuilder.h"
#include "PlanWindows.h"
#include "Reporter.h"
#include "Roots.h"
#include "TerminalUI.h"
#include "TimedUI.h"
#include "gui/GuiSession.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/RunLock.h"

namespace kvhost {

namespace {

namespace fs = std::filesystem;

// Where a failure happened decides what it means for the user.
enum class Stage {
    Setup,
    LoadLibs,
    Scan,
    RenamedFolders,
    DeletedFolders,
    Synchronize,
    CarryOut,
    SaveLibs,
    Reset,
    Planning
};

// What a stage is called in messages ("kelvosync: scanning the folders:
// ...") and as a timed phase (--phase-times).
struct StageNames {
    const char* text;
    const char* phase;
};

StageNames NamesOf(Stage s) {
    switch (s) {
        case Stage::Setup:
            return {"setting up", "setup"};
        case Stage::LoadLibs:
            return {"the history cannot be read", "load"};
        case Stage::Scan:
            return {"scanning the folders", "scan"};
        case Stage::RenamedFolders:
            return {"carrying over renamed folders", "renamed-folders"};
        case Stage::DeletedFolders:
            return {"confirming deleted folders", "deleted-folders"};
        case Stage::Synchronize:
            return {"synchronizing", "synchronize"};
        case Stage::CarryOut:
            return {"removing deleted folders", "remove-folders"};
        case Stage::SaveLibs:
            return {"saving the history", "save"};
        case Stage::Reset:
            return {"removing the history", "reset"};
        case Stage::Planning:
            return {"working out the plan", "plan"};
    }
    return {"running", "run"};
}

const char* StageText(Stage s) {
    return NamesOf(s).text;
}

const char* StagePhase(Stage s) {
    return NamesOf(s).phase;
}

// Errors of loading the history, and the scan's errors about reaching a
// root, are a refused setup (2); everything else is an engine error (4).
int ExitCodeFor(Stage stage, const kelvo::Error& e) {
    if (stage == Stage::LoadLibs || stage == Stage::Setup) return kExitUsage;
    // A loss guard refused the run: the user decides, with an option.
    if (e.Number() == kelvo::err::kVanishedSide || e.Number() == kelvo::err::kTooManyDeletions)
        return kExitUsage;
    if (stage == Stage::Scan) {
        switch (e.Number()) {
            case kelvo::err::kInvalidArgument:  // the roots overlap
            case kelvo::err::kBadFileName:
            case kelvo::err::kFileNotFound:
            case kelvo::err::kDeviceUnavailable:
            case kelvo::err::kPermissionDenied:
            case kelvo::err::kDiskNotReady:
            case kelvo::err::kPathFileAccess:
            case kelvo::err::kPathNotFound:
                return kExitUsage;
            default:
                break;
        }
    }
    return kExitEngineError;
}

bool HasConflicts(const kelvo::Plan& plan) {
    for (const kelvo::PlanEntry& e : plan.entries)
        if (e.conflictMark) return true;
    return false;
}

// True when the user ticked or unticked a folder rename of the plan.
bool RenameTicksChanged(const kelvo::Plan& before, const kelvo::Plan& after) {
    for (std::size_t i = 0; i < before.entries.size() && i < after.entries.size(); ++i) {
        if (before.entries[i].kind == kelvo::PlanEntry::Kind::RenameFolder &&
            before.entries[i].ticked != after.entries[i].ticked)
            return true;
    }
    return false;
}

const char* const kDeletionHint =
    "sync refuses this unless it runs with --confirm or --gui (which ask first) or with a "
    "higher --max-delete.";

// What the user can do about a refusal of a loss guard or a broken history.
std::string WhatToDo(const kelvo::Error& e) {
    switch (e.Number()) {
        case kelvo::err::kVanishedSide:
            return " To take the empty folder as the truth, run with --allow-empty; to combine "
                   "the two folders, use --merge.";
        case kelvo::err::kTooManyDeletions:
            return " To allow it, run with a higher --max-delete (a percentage), or review the "
                   "changes with --confirm or --gui.";
        case kelvo::err::kInvalidFileFormat:
            return " Run 'kelvosync reset' to forget the history, or sync with --merge.";
        default:
            return "";
    }
}

bool FolderExistsNative(const std::string& enginePath) {
    std::error_code ec;
    return fs::is_directory(fs::path(ToNative(enginePath)), ec);
}

std::string LibraryPath(const Root& root, const std::string& libName) {
    return root.native == "/" ? "/" + libName : root.native + "/" + libName;
}

class Session {
  public:
    // The records of a large tree take a good part of a no-change run to
    // free one by one, and the process's exit gives their memory back at
    // once: the collections are kept, still reachable, until then.
    void KeepRecordsUntilExit() {
        static auto* kept = new std::vector<kelvo::CollectionPtr>();
        kelvo::CollectionPtr renamed1, renamed2;
        engine_.GetRenamedFoldersCollection(renamed1, renamed2);
        for (kelvo::CollectionPtr c :
             {engine_.colLib1(), engine_.colLib2(), engine_.colDir1Files(), engine_.colDir2Files(),
              engine_.colLib1Folders(), engine_.colLib2Folders(), engine_.colDir1Folders(),
              engine_.colDir2Folders(), renamed1, renamed2}) {
            if (c) kept->push_back(std::move(c));
        }
    }

    // Prints how long each phase took (--phase-times).
    void PrintPhaseTimes() { phases_.Print(std::cerr); }

    ~Session() { SetLostDisplayCleanup(nullptr); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Session(const Options& o, const Roots& roots, Reporter& reporter)
        : o_(o),
          roots_(roots),
          reporter_(reporter),
          cancel_(std::make_shared<InterruptibleCancel>()),
          phases_(o.phaseTimes) {
        phases_.Enter(StagePhase(Stage::Setup));
        engine_.SetPath1(roots.dir1.engine);
        engine_.SetPath2(roots.dir2.engine);
        engine_.SetLibName(o.libraryName);
        engine_.SetEventSink(&reporter);
        engine_.SetUserCancel(cancel_);
        engine_.SetAllowRecycleDelete(o.recycle);
        engine_.SetConflictMode(o.conflict);
        engine_.SetExtExclusions(EngineExtExclusions(o.excludeExt));
        std::string ignored;
        engine_.SetFolderExclusions(EngineFolderExclusions(o.excludeFolder, ignored));
        const bool toDir2 = !o.toDir1Only;
        const bool toDir1 = !o.toDir2Only;
        engine_.SetAllowCopyToDir2(toDir2);
        engine_.SetAllowCopyToDir1(toDir1);
        engine_.SetAllowDeleteFromDir2(toDir2 && !o.noDelete && !o.merge);
        engine_.SetAllowDeleteFromDir1(toDir1 && !o.noDelete && !o.merge);
        engine_.SetUserInterface(std::make_shared<kelvo::HeadlessUserInterface>());
        engine_.SetShowUI(false);
        // The command changes no record between the engine's steps: an
        // unchanged tree's scan may hold its history's records (a merge
        // loads no history).
        engine_.SetScanHoldsHistory(!o.merge);
    }

    int Status();
    int Reset();
    int Sync();
    int Plan();

  private:
    int PlanFinish(const DryRunFileSystem& dry);
    int Finish(const std::string& result, int exitCode) {
        RunSummary summary;
        summary.result = result;
        summary.exitCode = exitCode;
        summary.toDir2.lastAverageKBPS = engine_.GetAverageKBPS2();
        summary.toDir1.lastAverageKBPS = engine_.GetAverageKBPS1();
        reporter_.Finish(summary);
        return exitCode;
    }
    // The run enters `stage` (timed with --phase-times).
    Stage Enter(Stage stage) {
        phases_.Enter(StagePhase(stage));
        return stage;
    }
    int Fail(Stage stage, const kelvo::Error& e) {
        const int code = ExitCodeFor(stage, e);
        reporter_.Failure(StageText(stage), e.Number(), e.Description() + WhatToDo(e));
        return Finish(code == kExitUsage ? "refused" : "error", code);
    }
    // A run that stops before saving leaves no history file it created: the
    // engine removes those when it goes.
    int Stopped() {
        reporter_.Note(
            "Stopped by Ctrl+C: the history was not saved; the next run carries over what is "
            "still to do.");
        return Finish("interrupted", kExitInterrupted);
    }
    int Declined() {
        reporter_.Note(
            "Declined at a confirmation: the run stopped there; the history was not "
            "saved.");
        return Finish("declined", kExitDeclined);
    }
    // Takes the run lock of both folders; false (after saying why) when
    // another run holds one of them or a lock cannot be made.
    bool Lock();
    // Says so when a run holds a folder's lock (for the steps that take none).
    void NoteRunningLocks();
    // The user interface for confirmations; false when it cannot start.
    bool SetUpConfirmation(std::shared_ptr<kelvo::UserInterface>& gui);
    // Should the display go away under a window, Qt ends the process before
    // the engine can remove the empty history files its load created; they
    // would make a first run look done. They are removed then, and the
    // run's lock released.
    void GuardHistoryOnLostDisplay() {
        std::vector<std::string> created;
        for (const Root* root : {&roots_.dir1, &roots_.dir2}) {
            const std::string lib = LibraryPath(*root, o_.libraryName);
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(lib, ec))) created.push_back(lib);
        }
        // The run's lock goes too, as at the end of any run.
        SetLostDisplayCleanup([created, this] {
            lock_.Release();
            for (const std::string& lib : created) {
                std::error_code ec;
                if (fs::is_regular_file(fs::symlink_status(lib, ec)) && fs::file_size(lib, ec) == 0)
                    fs::remove(lib, ec);
            }
        });
    }
    void ReportRenamedFolders();
    void ReportRemovedFolders();
    kelvo::PlanOptions PlanOptionsFor() const {
        kelvo::PlanOptions options;
        options.merge = o_.merge;
        options.renameDetection = !o_.noRenameDetection;
        return options;
    }
    // Reports what the scan left alone; returns how many of those entries
    // make the run count as not fully done (unreadable folders, folders a
    // link replaced; every entry with --strict).
    long ReportSkipped();
    // Asks on the terminal whether to go on; false at Cancel or the end of
    // input.
    bool AskToGoOn(const std::string& text) {
        TerminalUserInterface terminal(roots_);
        return terminal.MessageBox(text + "\n\nOK to review the changes, Cancel to stop here.",
                                   "kelvosync", kelvo::platform::MsgIcon::Exclamation,
                                   kelvo::platform::MsgButtons::OkCancel) ==
               kelvo::platform::MsgResult::Ok;
    }
    // A plan that deletes more of a side than --max-delete allows says so
    // (sync would refuse it in batch mode, or ask first).
    void WarnOfDeletions(const kelvo::Plan& plan) {
        if (o_.merge) return;
        const std::string over = engine_.DeletionLimitExceeded(plan, o_.maxDelete / 100.0, 10);
        if (!over.empty()) reporter_.Note("Warning: " + NativeText(over) + ". " + kDeletionHint);
    }
    // After the scan: a side that looks gone is refused unless the user
    // said to take it as it is (or merges, which deletes nothing).
    void CheckForVanishedSide() {
        if (!o_.merge && !o_.allowEmpty) engine_.CheckForVanishedSide();
    }

    const Options& o_;
    const Roots& roots_;
    Reporter& reporter_;
    std::shared_ptr<InterruptibleCancel> cancel_;
    PhaseTimes phases_;
    kelvo::CSyncEngine engine_;
    // Released when the session ends, however it ends short of a kill; a
    // lock of a killed run is taken over by the next one.
    kelvo::platform::RunLock lock_;
};

bool Session::Lock() {
    std::vector<std::string> notes;
    try {
        lock_ = kelvo::platform::RunLock::Acquire({roots_.dir1.engine, roots_.dir2.engine}, notes);
    } catch (const kelvo::Error& e) {
        reporter_.Refused(e.Description());
        return false;
    }
    for (const std::string& note : notes) reporter_.Note(note + ".");
    return true;
}

void Session::NoteRunningLocks() {
    for (const Root* root : {&roots_.dir1, &roots_.dir2}) {
        std::optional<kelvo::platform::LockHolder> holder =
            kelvo::platform::RunLock::Holder(root->engine);
        if (!holder) continue;
        reporter_.Note("A run is synchronizing " + root->native + " now (" + holder->Describe() +
                       "); what is shown may change when it has finished.");
    }
}

bool Session::SetUpConfirmation(std::shared_ptr<kelvo::UserInterface>& gui) {
    if (!o_.gui) return true;
    if (!DisplayAvailable()) {
        reporter_.Refused(
            "--gui needs a display: none was found (DISPLAY and WAYLAND_DISPLAY are not set)");
        return false;
    }
    std::string reason;
    gui = StartGui(reason);
    if (!gui) {
        reporter_.Refused("--gui cannot show windows: " + reason);
        return false;
    }
    return true;
}

int Session::Status() {
    NoteRunningLocks();
    HistoryState state;
    state.libPath1 = LibraryPath(roots_.dir1, o_.libraryName);
    state.libPath2 = LibraryPath(roots_.dir2, o_.libraryName);
    std::error_code ec;
    state.present1 = fs::exists(fs::symlink_status(state.libPath1, ec));
    state.present2 = fs::exists(fs::symlink_status(state.libPath2, ec));
    // Each history is read as a run would read it (a side paired with
    // itself reads only its own file); nothing is written.
    for (int side = 0; side < 2; ++side) {
        if (!(side == 0 ? state.present1 : state.present2)) continue;
        const std::string& root = side == 0 ? roots_.dir1.engine : roots_.dir2.engine;
        kelvo::CSyncEngine reader;
        reader.SetLibName(o_.libraryName);
        reader.SetPath1(root);
        reader.SetPath2(root);
        try {
            reader.LoadLibs();
            (side == 0 ? state.records1 : state.records2) = reader.colLib1()->Count();
        } catch (const kelvo::Error& e) {
            (side == 0 ? state.broken1 : state.broken2) = NativeText(e.Description());
        }
    }
    reporter_.History(state);
    return kExitDone;
}

int Session::Reset() {
    if (!Lock()) return Finish("refused", kExitUsage);
    const std::string lib1 = LibraryPath(roots_.dir1, o_.libraryName);
    const std::string lib2 = LibraryPath(roots_.dir2, o_.libraryName);
    std::error_code ec;
    const bool had1 = fs::exists(fs::symlink_status(lib1, ec));
    const bool had2 = fs::exists(fs::symlink_status(lib2, ec));
    try {
        engine_.ResetLibs();
    } catch (const kelvo::Error& e) {
        return Fail(Stage::Reset, e);
    }
    // Removing the history reports nothing by itself: look.
    for (const std::string& lib : {lib1, lib2}) {
        if (fs::exists(fs::symlink_status(lib, ec))) {
            reporter_.Failure(StageText(Stage::Reset), kelvo::err::kPermissionDenied,
                              "the history file '" + lib + "' could not be removed");
            return Finish("error", kExitEngineError);
        }
    }
    if (!had1 && !had2) {
        reporter_.Note("No history to forget: neither folder had a history file.");
    } else {
        reporter_.Note(std::string("History forgotten") +
                       (o_.recycle ? " (moved to the trash)" : "") +
                       ": the next sync starts as a first run.");
    }
    return kExitDone;
}

void Session::ReportRenamedFolders() {
    kelvo::CollectionPtr c1, c2;
    engine_.GetRenamedFoldersCollection(c1, c2);
    for (bool side1 : {true, false}) {
        const kelvo::CollectionPtr& col = side1 ? c1 : c2;
        if (!col) continue;
        const Root& own = side1 ? roots_.dir1 : roots_.dir2;
        const Root& other = side1 ? roots_.dir2 : roots_.dir1;
        for (const kelvo::LibItemPtr& e : *col) {
            if (e->StatusComplete() != kelvo::SyncLibItem_Modified) continue;
            reporter_.FolderRenamed(side1, Rebase(e->File(), own.engine, other.engine),
                                    Rebase(e->RenamedFolder(), own.engine, other.engine));
        }
    }
}

long Session::ReportSkipped() {
    long failing = 0;
    for (const kelvo::SkippedEntry& entry : engine_.SkippedEntries()) {
        reporter_.Skipped(entry);
        // A folder that could not be read, or that a link replaced, keeps
        // its part of the tree out of step until the user sees to it.
        if (o_.strict || entry.kind == kelvo::SkipKind::Unreadable ||
            entry.kind == kelvo::SkipKind::LinkedFolder)
            ++failing;
    }
    return failing;
}

void Session::ReportRemovedFolders() {
    kelvo::CollectionPtr c1, c2;
    engine_.GetRenamedFoldersCollection(c1, c2);
    for (bool side1 : {true, false}) {
        const kelvo::CollectionPtr& col = side1 ? c1 : c2;
        if (!col) continue;
        const Root& own = side1 ? roots_.dir1 : roots_.dir2;
        const Root& other = side1 ? roots_.dir2 : roots_.dir1;
        for (const kelvo::LibItemPtr& e : *col) {
            if (e->StatusComplete() != kelvo::SyncLibItem_DeletedFolder) continue;
            const std::string target = Rebase(e->File(), own.engine, other.engine);
            reporter_.FolderRemoved(side1, target, !FolderExistsNative(target));
        }
    }
}

int Session::Sync() {
    std::shared_ptr<kelvo::UserInterface> gui;
    if (!SetUpConfirmation(gui)) return Finish("refused", kExitUsage);
    if (!Lock()) return Finish("refused", kExitUsage);
    if (gui) GuardHistoryOnLostDisplay();
    if (gui) {
        engine_.SetUserInterface(TimedUserInterface(gui, reporter_));
        engine_.SetShowUI(true);
    }
    // The terminal review shows the whole plan at once and changes nothing
    // before the final yes; with --json the plan goes out before the run.
    const bool review = !gui && o_.confirm;
    const bool planFirst = !gui && (o_.confirm || o_.json);

    engine_.SetDeletionLimit(o_.maxDelete / 100.0, 10);
    Stage stage = Enter(Stage::LoadLibs);
    long skippedFailing = 0;
    try {
        engine_.LoadLibs();
        if (Interrupted()) return Stopped();
        stage = Enter(Stage::Scan);
        engine_.LoadPhysicalDirs();
        skippedFailing = ReportSkipped();
        CheckForVanishedSide();
        if (Interrupted()) return Stopped();
        if (planFirst) {
            stage = Enter(Stage::Planning);
            kelvo::Plan plan = engine_.MakePlan(PlanOptionsFor());
            if (Interrupted()) return Stopped();
            if (o_.json) reporter_.Plan(PlannedChanges(plan));
            if (review && !o_.merge) {
                const std::string over =
                    engine_.DeletionLimitExceeded(plan, o_.maxDelete / 100.0, 10);
                if (!over.empty()) {
                    if (!AskToGoOn(NativeText(over) + ".")) {
                        return Interrupted() ? Stopped() : Declined();
                    }
                    // Asked and answered: the plan the user confirms is the
                    // one carried out.
                    engine_.SetDeletionLimit(-1);
                }
            }
            // A conflict left alone changes nothing, yet the user sees it
            // before going ahead.
            while (review && (!plan.Empty() || HasConflicts(plan))) {
                const kelvo::Plan shown = plan;
                reporter_.PromptStarted();
                const bool accepted = ReviewPlanOnTerminal(roots_, plan);
                reporter_.PromptEnded();
                if (!accepted) return Interrupted() ? Stopped() : Declined();
                if (!RenameTicksChanged(shown, plan)) break;
                // A rename left out (or taken back in) changes what happens
                // to the files of its folder: work the plan out again and
                // show it once more.
                plan = engine_.MakePlan(PlanOptionsFor(), &plan);
                if (Interrupted()) return Stopped();
            }
            engine_.SetConfirmedPlan(plan);
        }

        if (!o_.merge) {
            // A merge ignores the history, folders included.
            stage = Enter(Stage::RenamedFolders);
            bool ok = true;
            if (o_.noRenameDetection) {
                engine_.FixForRenamedFolders_ForceMarkDelete();
            } else {
                ok = engine_.FixForRenamedFolders();
            }
            ReportRenamedFolders();
            if (Interrupted()) return Stopped();
            if (!ok) return Declined();
            stage = Enter(Stage::DeletedFolders);
            if (!engine_.FixForDeletedFoldersPrelim()) {
                return Interrupted() ? Stopped() : Declined();
            }
            if (Interrupted()) return Stopped();
        }

        stage = Enter(Stage::Synchronize);
        const bool ok = o_.merge ? engine_.SuperSynchronize() : engine_.Synchronize();
        // A pass stopped by Ctrl+C leaves records of changes not carried
        // out; saving them would record those changes as done, and the next
        // run would never carry them over. Without saving, the next run
        // starts from the last complete history and finds the finished
        // part already in step on both sides.
        if (Interrupted()) return Stopped();
        if (!ok) return Declined();

        if (!o_.merge) {
            stage = Enter(Stage::CarryOut);
            engine_.FixForDeletedFoldersCarryOut();
            ReportRemovedFolders();
        }
        stage = Enter(Stage::SaveLibs);
        engine_.SaveLibs();
    } catch (const kelvo::Error& e) {
        return Fail(stage, e);
    }
    const bool errors = reporter_.Errors() > 0 || skippedFailing > 0;
    return Finish(errors ? "fileErrors" : "done", errors ? kExitFileErrors : kExitDone);
}

int Session::Plan() {
    std::shared_ptr<kelvo::UserInterface> gui;
    if (!SetUpConfirmation(gui)) return Finish("refused", kExitUsage);
    NoteRunningLocks();
    if (gui) GuardHistoryOnLostDisplay();
    // Writes never reach the disk; see DryRunFileSystem.
    auto dry = std::make_shared<DryRunFileSystem>(
        engine_.GetFileSystem() ? engine_.GetFileSystem() : kelvo::platform::RealFileSystem());
    engine_.SetFileSystem(dry);
    // The plan as the engine works it out; the dry-run file system is a
    // second wall that no write passes. With --gui the windows show this
    // same plan, so what they show is what the command prints.
    Stage stage = Enter(Stage::LoadLibs);
    // Nothing here changes a record between the scan and the plan (a
    // merge looks nothing up).
    engine_.SetPlanFollowsScan(!o_.merge);
    try {
        engine_.LoadLibs();
        if (Interrupted()) return Stopped();
        stage = Enter(Stage::Scan);
        engine_.LoadPhysicalDirs();
        ReportSkipped();
        CheckForVanishedSide();
        if (Interrupted()) return Stopped();
        stage = Enter(Stage::Planning);
        // Only shown: worked out on the run's own records.
        kelvo::PlanOptions options = PlanOptionsFor();
        options.lastStep = true;
        kelvo::Plan plan = engine_.MakePlan(options);
        if (Interrupted()) return Stopped();
        if (gui) {
            reporter_.PromptStarted();
            ShowPlanInWindows(*gui, roots_.dir1.engine, roots_.dir2.engine, plan);
            reporter_.PromptEnded();
            if (Interrupted()) return Stopped();
        }
        if (plan.Empty()) {
            // Nothing changed since the last run; the folders may still
            // differ where the user left changes out before.
            reporter_.SetDifferingFiles(engine_.CountDifferingScannedFiles());
        }
        reporter_.Plan(PlannedChanges(plan));
        WarnOfDeletions(plan);
    } catch (const kelvo::Error& e) {
        return Fail(stage, e);
    }
    return PlanFinish(*dry);
}

int Session::PlanFinish(const DryRunFileSystem& dry) {
    if (dry.Refused() > 0) {
        // Never expected: a step tried to change the disk and was stopped.
        reporter_.Failure("planning", kelvo::err::kPermissionDenied,
                          std::to_string(dry.Refused()) +
                              " writes were refused; the plan above may be incomplete");
        return Finish("error", kExitEngineError);
    }
    return Finish("planned", kExitDone);
}

}  // namespace

int RunCommand(const Options& o) {
    Roots roots;
    std::unique_ptr<Reporter> reporter =
        o.json ? MakeJsonReporter(roots, o.verbosity) : MakeTerminalReporter(roots, o.verbosity);
    std::string reason;
    std::optional<Roots> resolved = ResolveRoots(o.dir1, o.dir2, reason);
    if (!resolved) {
        reporter->Refused(reason);
        RunSummary summary;
        summary.result = "refused";
        summary.exitCode = kExitUsage;
        reporter->Finish(summary);
        return kExitUsage;
    }
    roots = *resolved;
    InstallInterruptHandler();

    int code = kExitUsage;
    {
        Session session(o, roots, *reporter);
        switch (o.command) {
            case Command::Status:
                code = session.Status();
                break;
            case Command::Reset:
                code = session.Reset();
                break;
            case Command::Sync:
                code = session.Sync();
                break;
            case Command::Plan:
                code = session.Plan();
                break;
            case Command::None:
                break;
        }
        session.KeepRecordsUntilExit();
        session.PrintPhaseTimes();
    }
    // The engine and its windows are gone: the window system can end.
    StopGui();
    return code;
}

}  // namespace kvhost
