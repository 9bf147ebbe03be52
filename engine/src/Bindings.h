#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kelvo/SyncEvents.h"
#include "kelvo/UserInterface.h"
#include "kelvo/cancel/CancelSignal.h"
#include "kelvo/platform/FileSystem.h"

namespace kelvo::engine {

class ChangeNotes;

// The host's event sink, which may be absent.
class Events {
  public:
    explicit Events(ISyncEngineEvents* sink = nullptr) : sink_(sink) {}

    bool Connected() const { return sink_ != nullptr; }

    // Raise an event on the host's sink (arguments copied so that the sink
    // may change them, as by-reference event parameters allow).
    //
    // A status line is raised once per record by the long walks, so its
    // copy goes to a buffer of this thread that the next one reuses (a
    // status raised from within a sink's handler gets one of its own); the
    // line is `sMessage` followed by `tail` and `tail2`, so that a walk need
    // not make the text first (a record's path comes in two parts).
    void RaiseWorkStatus(int32_t lCurrent, int32_t lTotal, std::string_view sMessage,
                         std::string_view tail = {}, std::string_view tail2 = {}) const;
    void RaiseFileAdded(std::string sFile) const;
    void RaiseFileModified(std::string sFile) const;
    void RaiseFileDeleted(std::string sFile) const;
    void RaiseFileError(std::string sFile, int16_t iErrorNumber,
                        std::string sErrorDescription) const;
    void RaiseFileConflict(const ConflictMark& mark, const ConflictOutcome& outcome) const;
    void RaiseFileNote(std::string sFile, std::string sNote) const;
    void RaiseFileProgress(const std::string& sFile, uint64_t done, uint64_t total) const;
    void RaiseCopiesPlanned(const std::string& sTargetRoot, int64_t files, int64_t bytes) const;

  private:
    ISyncEngineEvents* sink_;
};

// The collaborators a step works with: the file system, where events go,
// how it asks the user (absent: a step that must ask fails with error 424)
// and the cancel signal (absent: nothing cancels; a step that must ask
// fails with error 424).
struct Bindings {
    platform::FileSystem& fs;
    Events events;
    UserInterface* ui = nullptr;
    CancelSignal* cancel = nullptr;
    // The folders the engine changed since the last scan (absent: not
    // known, so nothing the scan listed is trusted later on).
    ChangeNotes* changes = nullptr;
};

}  // namespace kelvo::engine
