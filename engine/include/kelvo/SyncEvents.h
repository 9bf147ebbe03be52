#pragma once

#include <cstdint>
#include <string>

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
};

}  // namespace kelvo
