#pragma once

#include <memory>
#include <optional>

#include "Bindings.h"
#include "ConfirmedPlan.h"
#include "NotingFileSystem.h"
#include "Settings.h"
#include "Side.h"
#include "kelvo/CSyncEngine.h"

namespace kelvo::engine {

// Everything an engine object knows between two calls. CSyncEngine owns
// one and is its only sequencer: it hands the units the sides, settings and
// collaborators they use and keeps what they return.
class ScanAhead;

struct Engine {
    Engine();

    Side dir1{"dir1", "Path1"};
    Side dir2{"dir2", "Path2"};
    Settings settings;

    // Host bindings.
    CancelSignalPtr userCancel;
    ISyncEngineEvents* sink = nullptr;
    std::shared_ptr<UserInterface> ui;
    std::shared_ptr<platform::FileSystem> fs;

    // What the steps reported.
    Throughput throughput;
    bool physicalFilesLocked = false;
    bool folderFixDone = false;  // the folder fix-ups ran: the folder lists are current
    // A last-step plan was worked out on the collections themselves: no step
    // may use them until LoadLibs starts a new run.
    bool spent = false;

    // The files that differ between the scans, counted by the last-step
    // plan (planFollowsScan) that left them as they were; none otherwise.
    std::optional<long> differingAfterPlan;

    // The plan the host confirmed; the steps carry out only what it names.
    std::unique_ptr<ConfirmedPlan> plan;

    // The folders the steps changed since the last scan, noted by the file
    // system the steps are given: `fs` behind a NotingFileSystem (made again
    // when `fs` is replaced, and the notes then lost).
    std::shared_ptr<ChangeNotes> changes = std::make_shared<ChangeNotes>();
    platform::FileSystem& Noted() const;
    // The same, shared: kept by work that outlives one step.
    std::shared_ptr<platform::FileSystem> NotedShared() const;

    Bindings Bind() const {
        platform::FileSystem& noted = Noted();
        return Bindings{noted, Events(sink), ui.get(), userCancel.get(), changes.get()};
    }

    // The scan's folders read ahead since LoadLibs opened the roots (for
    // the LoadPhysicalDirs that follows). Last: its readers stop first.
    std::shared_ptr<ScanAhead> ahead;

  private:
    mutable std::shared_ptr<NotingFileSystem> noted_;
};

// Test hook: the engine object behind a CSyncEngine.
Engine& Internals(CSyncEngine& engine);

}  // namespace kelvo::engine
