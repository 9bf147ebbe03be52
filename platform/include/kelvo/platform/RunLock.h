#pragma once

#include "kelvo/platform/Export.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One run per synchronized folder at a time. A run that changes a folder
// holds a lock file at its top (created exclusively, holding the process
// id, host name and start time, and kept open under an advisory lock that
// the kernel drops when the process ends however it ends). A second run of
// the same folder is refused, naming the holder; a lock left by a run of
// this host that is no longer running (killed, crashed) is taken over.
//
// Blind spot: a lock written by another host is never taken over, since
// whether that run still lives cannot be told from here; the refusal names
// the lock file, which the user removes once sure no such run goes on.
namespace kelvo::platform {

// The lock file's name at the top of a folder; the scan never lists it.
inline constexpr std::string_view kRunLockName = ".kvsync-lock";
// The start of the name a lock file is given on its way out, just before
// it is removed; the scan never lists such a name either.
inline constexpr std::string_view kRunLockAsidePrefix = ".kvsync-tmp-lock-";

// Whether a process of this host has the id `pid` now (one that may not be
// signalled counts: it is running).
KELVO_API bool IsProcessRunning(long pid);

// The run that holds (or held) a lock.
struct KELVO_API LockHolder {
    std::string folder;    // engine path of the locked folder
    std::string lockFile;  // host path of its lock file
    long pid = 0;
    std::string host;
    std::string started;  // "2026-12-23 18:30:00 UTC"; "" when unknown
    bool thisHost = false;

    // "process 4242 on host box, started 2026-12-23 18:30:00 UTC"
    std::string Describe() const;
};

class KELVO_API RunLock {
  public:
    RunLock() = default;
    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    // Releases the locks still held.
    ~RunLock();

    // Takes the lock of every folder (engine paths), or of none: throws
    // kelvo::Error (55) naming the folder and the holder when another run
    // that is alive, or may be, holds one of them, or the error of the file
    // system when a lock file cannot be made. `notes` receives a line for
    // each lock taken over from a run that is gone.
    static RunLock Acquire(const std::vector<std::string>& folders,
                           std::vector<std::string>& notes);

    // The run holding the lock of `folder` when one does (it is alive or
    // lives on another host); nullopt when the folder is free or its lock
    // was left by a run that is gone. Takes nothing.
    static std::optional<LockHolder> Holder(const std::string& folder);

    // Removes the lock files this object holds (each only while it is still
    // the one this run made) and closes them.
    void Release();

    // The folders this object holds the lock of (engine paths).
    const std::vector<std::string>& Folders() const { return folders_; }

    // Removes the lock files of every lock this process holds, for a
    // program that is about to end at once on a signal (a second Ctrl+C):
    // safe to call from a signal handler. The locks are not released
    // otherwise; the process is expected to end right after.
    static void RemoveHeldFilesAtOnce() noexcept;

  private:
    struct Held {
        int fd = -1;
        int slot = -1;       // in the list RemoveHeldFilesAtOnce reads
        std::string host;    // host path of the lock file
        std::string aside;   // the name it is given on its way out
        std::string folder;  // host path of the folder
        // The folder's time before and after the lock file was made: a run
        // that changed nothing else there leaves the folder's time as it was.
        int64_t timeBefore = -1;
        int64_t timeAfter = -1;
    };
    std::vector<Held> held_;
    std::vector<std::string> folders_;
};

}  // namespace kelvo::platform
