#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kelvo/Collection.h"
#include "kelvo/Conflict.h"
#include "kelvo/Export.h"

namespace kelvo {

// Status codes of a record (enumeration CSyncLibItem_StatusCodeEnum).
enum CSyncLibItem_StatusCodeEnum : int32_t {
    SyncLibItem_OK = 0,
    SyncLibItem_Added = 1,
    SyncLibItem_Modified = 2,
    SyncLibItem_Deleted = 3,
    SyncLibItem_RenamedFolder = 4,
    SyncLibItem_DeletedFolder = 5,
};

class CSyncLibItem;
using LibItemPtr = std::shared_ptr<CSyncLibItem>;
using LibItemCollection = KeyedCollection<CSyncLibItem>;
using CollectionPtr = std::shared_ptr<LibItemCollection>;

// One record of a library, a scan, a folder index or a renamed-folder list:
// a plain data object shared by reference between collections. Members are
// declared in the order of the record's interface (_CSyncLibItem).
//
// A file record holds its path, time, size, statuses and flags inline; the
// fields that only folder records and renamed-folder entries use
// (RenamedFolder, SubItems, FileAlt), and the conflict mark of the few files
// changed on both sides, live in a part of their own, made when one of them
// is first given a value, so that the million records of a large tree do
// not carry them.
class KELVO_API CSyncLibItem {
  public:
    CSyncLibItem() = default;
    CSyncLibItem(const CSyncLibItem& other);
    CSyncLibItem& operator=(const CSyncLibItem& other);
    CSyncLibItem(CSyncLibItem&&) noexcept = default;
    CSyncLibItem& operator=(CSyncLibItem&&) noexcept = default;
    ~CSyncLibItem();

    // 1  File
    const std::string& File() const { return File_; }
    void SetFile(const std::string& sNewValue) { File_ = sNewValue; }
    // 2  ModifiedDate: local date-time, days since 1899-12-30, whole seconds
    double ModifiedDate() const { return ModifiedDate_; }
    void SetModifiedDate(double dtNewValue) { ModifiedDate_ = dtNewValue; }
    // 3  Status
    CSyncLibItem_StatusCodeEnum Status() const { return Status_; }
    void SetStatus(CSyncLibItem_StatusCodeEnum iNewValue) { Status_ = iNewValue; }
    // 4  StatusTested
    CSyncLibItem_StatusCodeEnum StatusTested() const { return StatusTested_; }
    void SetStatusTested(CSyncLibItem_StatusCodeEnum iNewValue) { StatusTested_ = iNewValue; }
    // 5  StatusComplete
    CSyncLibItem_StatusCodeEnum StatusComplete() const { return StatusComplete_; }
    void SetStatusComplete(CSyncLibItem_StatusCodeEnum iNewValue) { StatusComplete_ = iNewValue; }
    // 6  StatusOverride
    bool StatusOverride() const { return StatusOverride_; }
    void SetStatusOverride(bool bNewValue) { StatusOverride_ = bNewValue; }
    // 7  CloneObject: File, ModifiedDate, FileSize, RenamedFolder and the
    //    shared SubItems reference; every other field at its default.
    LibItemPtr CloneObject() const;
    // 8  WasLocked
    bool WasLocked() const { return WasLocked_; }
    void SetWasLocked(bool bNewValue) { WasLocked_ = bNewValue; }
    // 9  RenamedFolder
    const std::string& RenamedFolder() const { return Rare_ ? Rare_->RenamedFolder : EmptyText(); }
    void SetRenamedFolder(const std::string& sNewValue) {
        if (Rare_ || !sNewValue.empty()) Rare().RenamedFolder = sNewValue;
    }
    // 10 SubItems: set by reference, never copied
    const CollectionPtr& SubItems() const { return Rare_ ? Rare_->SubItems : NoItems(); }
    void SetSubItems(CollectionPtr colNewValue) {
        if (Rare_ || colNewValue) Rare().SubItems = std::move(colNewValue);
    }
    // 11 FileAlt
    const std::string& FileAlt() const { return Rare_ ? Rare_->FileAlt : EmptyText(); }
    void SetFileAlt(const std::string& vNewValue) {
        if (Rare_ || !vNewValue.empty()) Rare().FileAlt = vNewValue;
    }
    // 12 FileSize: the low 32 bits of the size, taken as signed
    int32_t FileSize() const { return FileSize_; }
    void SetFileSize(int32_t vNewValue) { FileSize_ = vNewValue; }
    static int32_t LowSize(uint64_t size) {
        return static_cast<int32_t>(static_cast<uint32_t>(size));
    }

    // Beside the record's interface: what the scan saw of the file (its
    // inode, full size and time to the 100 ns, folded into one value), so
    // that a file changed after the scan is noticed before it is replaced
    // or deleted. 0 when the record does not come from a scan. Neither
    // stored in a library nor cloned.
    uint64_t ScanFingerprint() const { return ScanFingerprint_; }
    void SetScanFingerprint(uint64_t value) { ScanFingerprint_ = value; }

    // Host-level addition: the conflict this file is part of in the run's
    // plan (null when it is none), shared by the records of both sides. Set
    // by Synchronize and SuperSynchronize before their preview; never copied
    // by CloneObject.
    const std::shared_ptr<const ConflictMark>& Conflict() const {
        return Rare_ ? Rare_->Conflict : NoConflict();
    }
    void SetConflict(std::shared_ptr<const ConflictMark> mark) {
        if (Rare_ || mark) Rare().Conflict = std::move(mark);
    }

  private:
    struct RareFields {
        std::string RenamedFolder;
        CollectionPtr SubItems;
        std::string FileAlt;
        std::shared_ptr<const ConflictMark> Conflict;
    };
    static const std::shared_ptr<const ConflictMark>& NoConflict();
    static const std::string& EmptyText();
    static const CollectionPtr& NoItems();
    RareFields& Rare() {
        if (!Rare_) Rare_ = std::make_unique<RareFields>();
        return *Rare_;
    }

    std::string File_;
    double ModifiedDate_ = 0;
    uint64_t ScanFingerprint_ = 0;
    std::unique_ptr<RareFields> Rare_;
    CSyncLibItem_StatusCodeEnum Status_ = SyncLibItem_OK;
    CSyncLibItem_StatusCodeEnum StatusComplete_ = SyncLibItem_OK;
    CSyncLibItem_StatusCodeEnum StatusTested_ = SyncLibItem_OK;
    int32_t FileSize_ = 0;
    bool StatusOverride_ = false;
    bool WasLocked_ = false;
};

}  // namespace kelvo
