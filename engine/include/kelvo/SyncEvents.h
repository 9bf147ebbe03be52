#pragma once

#include <cstdint>
#include <string>

#include "kelvo/Conflict.h"

namespace kelvo {

// The engine's outgoing events (interface __CSyncEngine). They are raised
// synchronously on the caller's thread, in the order the work happens, with
// every parameter by reference. A host derives from this and overrides what
// it wants; the defaults do nothing.
class ISyncEngineEvents {
  public:
    virtual ~ISyncEngineEvents() = default;
    // 1: lCurrent = -1, lTotal = 0: a phase of unmeasured length;
    //    lCurrent = 0, lTotal = -1: a copy/delete pass opens.
    virtual void WorkStatus(int32_t& lCurrent, int32_t& lTotal, std::string& sMessage) {
        (void)lCurrent, (void)lTotal, (void)sMessage;
    }
    virtual void FileAdded(std::string& sFile) { (void)sFile; }     // 2
    virtual void FileModified(std::string& sFile) { (void)sFile; }  // 3
    virtual void FileDeleted(std::string& sFile) { (void)sFile; }   // 4
    virtual void FileError(std::string& sFile, int16_t& iErrorNumber,
                           std::string& sErrorDescription) {  // 5
        (void)sFile, (void)iErrorNumber, (void)sErrorDescription;
    }
    // Host-level addition: a conflict of the plan was settled (or left
    // alone), and where its losing version went. Raised after the file
    // events of that conflict, in a carrying-out pass; for a conflict left
    // alone, once the passes have run.
    virtual void FileConflict(const ConflictMark& mark, const ConflictOutcome& outcome) {
        (void)mark, (void)outcome;
    }
    // Host-level addition: what the run could not do for a file without
    // failing over it (its file system lacks an operation: the copy was
    // made, but without its permission bits). Told once per run and folder
    // of the pair, naming the first file it happened to.
    virtual void FileNote(std::string& sFile, std::string& sNote) { (void)sFile, (void)sNote; }
    // How far the copy of one file has come: the bytes written so far of the
    // file's size. Raised during the copy that the WorkStatus "Copying ..."
    // announced, after each few megabytes and once at its end; sFile is the
    // path the copy is for (the one FileAdded or FileModified then names).
    // Hosts show progress by bytes with it; it is not one of the numbered
    // events of the component interface.
    virtual void FileProgress(const std::string& sFile, int64_t lBytesDone, int64_t lBytesTotal) {
        (void)sFile, (void)lBytesDone, (void)lBytesTotal;
    }
    // What a carrying-out pass toward sTargetRoot is about to copy: the
    // number of files and the sum of their sizes as the scan recorded them
    // (the low 32 bits of each, see CSyncLibItem::FileSize), raised once per
    // pass before its first change. A replacement found not newer after all
    // is not copied, so these are at most what the pass copies. Not one of
    // the numbered events.
    virtual void CopiesPlanned(const std::string& sTargetRoot, int64_t lFiles, int64_t lBytes) {
        (void)sTargetRoot, (void)lFiles, (void)lBytes;
    }
};

}  // namespace kelvo
