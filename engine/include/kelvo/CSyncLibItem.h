#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
namespace detail {
class SharedFolders;  // the engine's own (SharedFolders.h)
}

// A shared reference to a record. The count lives in the record itself, so
// a record is one block of memory and a reference one pointer (a tree of a
// million files holds four million records). Null, copy, move, `->`, `*`,
// get(), reset() and comparison work as they do for a shared pointer; a
// record is made by MakeLibItem and lives as long as a reference to it.
// References to one record may be copied and dropped on several threads.
class LibItemPtr {
  public:
    LibItemPtr() noexcept = default;
    LibItemPtr(std::nullptr_t) noexcept {}
    LibItemPtr(const LibItemPtr& other) noexcept : item_(other.item_) { Retain(); }
    LibItemPtr(LibItemPtr&& other) noexcept : item_(other.item_) { other.item_ = nullptr; }
    LibItemPtr& operator=(const LibItemPtr& other) noexcept {
        LibItemPtr(other).swap(*this);
        return *this;
    }
    LibItemPtr& operator=(LibItemPtr&& other) noexcept {
        LibItemPtr(std::move(other)).swap(*this);
        return *this;
    }
    LibItemPtr& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }
    ~LibItemPtr() { Drop(); }

    CSyncLibItem* get() const noexcept { return item_; }
    CSyncLibItem* operator->() const noexcept { return item_; }
    CSyncLibItem& operator*() const noexcept { return *item_; }
    explicit operator bool() const noexcept { return item_ != nullptr; }
    void reset() noexcept { LibItemPtr().swap(*this); }
    void swap(LibItemPtr& other) noexcept { std::swap(item_, other.item_); }

    friend bool operator==(const LibItemPtr& a, const LibItemPtr& b) noexcept {
        return a.item_ == b.item_;
    }
    friend bool operator==(const LibItemPtr& a, std::nullptr_t) noexcept { return !a.item_; }
    friend auto operator<=>(const LibItemPtr& a, const LibItemPtr& b) noexcept {
        return std::compare_three_way{}(a.item_, b.item_);
    }

  private:
    friend LibItemPtr MakeLibItem();
    friend LibItemPtr MakeLibItem(const std::string& file);
    friend LibItemPtr MakeLibItem(const std::string& file, detail::SharedFolders& parts,
                                  bool fingerprintRoom);
    friend LibItemPtr MakeLibItem(const std::string& file, uint64_t scanFingerprint);
    friend class CSyncLibItem;
    // Takes over a record just made (its count already 1).
    explicit LibItemPtr(CSyncLibItem* made) noexcept : item_(made) {}
    inline void Retain() const noexcept;
    inline void Drop() noexcept;

    CSyncLibItem* item_ = nullptr;
};

namespace detail {
// The folder part of records' paths ("C:\a\b\"), held once for the
// records of one folder; its text follows it in the same block.
struct SharedFolder {
    std::atomic<uint32_t> references;
    uint32_t length;
    std::string_view Text() const { return {reinterpret_cast<const char*>(this + 1), length}; }
};

}  // namespace detail

// A new record, every field at its default: the one way records are made.
KELVO_API LibItemPtr MakeLibItem();
// A new record of the path `file` (as SetFile gives it), with room for its
// name in its own block.
KELVO_API LibItemPtr MakeLibItem(const std::string& file);
// A new record of the path `file` with its ScanFingerprint, with room for
// both in its block (as a scan makes its records).
KELVO_API LibItemPtr MakeLibItem(const std::string& file, uint64_t scanFingerprint);

using LibItemCollection = KeyedCollection<CSyncLibItem, LibItemPtr>;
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
//
// A record made by MakeLibItem is shared through LibItemPtr; one made on the
// stack or as a member is an ordinary value (copying a record never copies
// the references to it).
//
// The path is kept as its folder part, shared with the records of the same
// folder that were given their paths on the same thread one after another
// (scans and libraries file a folder's records together), and the record's
// own name, held in the record's block when it was made for its path.
// File() puts the two together.
class KELVO_API CSyncLibItem {
  public:
    CSyncLibItem() = default;
    CSyncLibItem(const CSyncLibItem& other);
    CSyncLibItem& operator=(const CSyncLibItem& other);
    CSyncLibItem(CSyncLibItem&& other) noexcept;
    CSyncLibItem& operator=(CSyncLibItem&& other) noexcept;
    // Virtual so that the last reference, wherever it is dropped (a host
    // that only loads this library at run time included), frees the record
    // through this library.
    virtual ~CSyncLibItem();

    // 1  File: the whole path, as given to SetFile
    std::string File() const {
        const std::string_view name = Name();
        const detail::SharedFolder* shared = Folder();
        if (!shared) return std::string(name);
        const std::string_view folder = shared->Text();
        std::string whole;
        whole.reserve(folder.size() + name.size());
        whole.append(folder).append(name);
        return whole;
    }
    // Virtual (as the destructor) so that a host that only loads this
    // library at run time can give a path: it is split and its folder part
    // shared here.
    virtual void SetFile(const std::string& sNewValue);
    // The path in its two parts, without a copy: the folder part (up to the
    // last "\" that does not end the path; empty when there is none) and the
    // rest. Both stay valid until the path is set again or the record goes.
    std::string_view FolderPart() const {
        const detail::SharedFolder* shared = Folder();
        return shared ? shared->Text() : std::string_view();
    }
    std::string_view NamePart() const { return Name(); }
    // The path without a copy: appended to `out`; its length; whether it is
    // `path` (exactly).
    void AppendFile(std::string& out) const {
        out.append(FolderPart());
        out.append(Name());
    }
    std::size_t FileLength() const { return FolderPart().size() + Name().size(); }
    bool FileIs(std::string_view path) const {
        const std::string_view folder = FolderPart();
        const std::string_view name = Name();
        return path.size() == folder.size() + name.size() && path.starts_with(folder) &&
               path.substr(folder.size()) == name;
    }
    // 2  ModifiedDate: local date-time, days since 1899-12-30, whole seconds
    double ModifiedDate() const { return ModifiedDate_; }
    void SetModifiedDate(double dtNewValue) { ModifiedDate_ = dtNewValue; }
    // 3  Status
    CSyncLibItem_StatusCodeEnum Status() const { return Code(Status_, 0); }
    void SetStatus(CSyncLibItem_StatusCodeEnum iNewValue) { Store(Status_, 0, iNewValue); }
    // 4  StatusTested
    CSyncLibItem_StatusCodeEnum StatusTested() const { return Code(StatusTested_, 1); }
    void SetStatusTested(CSyncLibItem_StatusCodeEnum iNewValue) {
        Store(StatusTested_, 1, iNewValue);
    }
    // 5  StatusComplete
    CSyncLibItem_StatusCodeEnum StatusComplete() const { return Code(StatusComplete_, 2); }
    void SetStatusComplete(CSyncLibItem_StatusCodeEnum iNewValue) {
        Store(StatusComplete_, 2, iNewValue);
    }
    // 6  StatusOverride
    bool StatusOverride() const { return Flags_ & kOverride; }
    void SetStatusOverride(bool bNewValue) { SetFlag(kOverride, bNewValue); }
    // 7  CloneObject: File, ModifiedDate, FileSize, RenamedFolder and the
    //    shared SubItems reference; every other field at its default.
    LibItemPtr CloneObject() const;
    // 8  WasLocked
    bool WasLocked() const { return Flags_ & kLocked; }
    void SetWasLocked(bool bNewValue) { SetFlag(kLocked, bNewValue); }
    // 9  RenamedFolder
    const std::string& RenamedFolder() const {
        return Others() ? Others()->RenamedFolder : EmptyText();
    }
    void SetRenamedFolder(const std::string& sNewValue) {
        if (Others() || !sNewValue.empty()) Other().RenamedFolder = sNewValue;
    }
    // 10 SubItems: set by reference, never copied
    const CollectionPtr& SubItems() const {
        const RareFields* rare = RarePart();
        return rare ? rare->SubItems : NoItems();
    }
    void SetSubItems(CollectionPtr colNewValue) {
        if (RarePart() || colNewValue) Rare().SubItems = std::move(colNewValue);
    }
    // 11 FileAlt
    const std::string& FileAlt() const { return Others() ? Others()->FileAlt : EmptyText(); }
    void SetFileAlt(const std::string& vNewValue) {
        if (Others() || !vNewValue.empty()) Other().FileAlt = vNewValue;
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
    uint64_t ScanFingerprint() const;
    void SetScanFingerprint(uint64_t value);

    // Beside the record's interface, for the engine's scan: a history
    // record may stand in a scan's listing for the file the history knew
    // as the scan found it (see the scan's sharing). Such a record is at
    // rest: every status OK, neither overridden nor locked, no rare part,
    // no size or fingerprint yet, and room for a fingerprint in its block.
    bool AtRestForScan() const {
        return Status_ == SyncLibItem_OK && StatusTested_ == SyncLibItem_OK &&
               StatusComplete_ == SyncLibItem_OK && Flags_ == kFingerprintSlot && !RarePart() &&
               FileSize_ == 0 && ScanFingerprint() == 0;
    }
    // Whether the scan of this record's side holds it (the mark is never
    // copied).
    bool HeldForScan() const { return Flags_ & kHeldForScan; }
    void SetHeldForScan(bool held) { SetFlag(kHeldForScan, held); }

    // Host-level addition: the conflict this file is part of in the run's
    // plan (null when it is none), shared by the records of both sides. Set
    // by Synchronize and SuperSynchronize before their preview; never copied
    // by CloneObject.
    const std::shared_ptr<const ConflictMark>& Conflict() const {
        return Others() ? Others()->Conflict : NoConflict();
    }
    void SetConflict(std::shared_ptr<const ConflictMark> mark) {
        if (Others() || mark) Other().Conflict = std::move(mark);
    }

  private:
    friend class LibItemPtr;
    friend struct KeysOfItems<CSyncLibItem>;
    friend LibItemPtr MakeLibItem();
    friend LibItemPtr MakeLibItem(const std::string& file);
    friend LibItemPtr MakeLibItem(const std::string& file, detail::SharedFolders& parts,
                                  bool fingerprintRoom);
    friend LibItemPtr MakeLibItem(const std::string& file, uint64_t scanFingerprint);
    // A record with room for the name of `file` in its block (and for a
    // scan fingerprint after it when `fingerprint`), its count 1 and its
    // path not yet given; `folder` gets the length of the path's folder
    // part (0 when the path has none, or one too long to share).
    static CSyncLibItem* MadeWithRoomFor(const std::string& file, std::size_t& folder,
                                         bool fingerprint = false);

    // Records live in blocks of many, made one after another by a thread
    // (see CSyncLibItem.cpp), each taking its exact size: a record made with
    // room for its name is larger than the class, and is freed as it was
    // made, whatever its size.
    static void* operator new(std::size_t size);
    static void operator delete(void* block);

    static constexpr uint8_t kOverride = 1;
    static constexpr uint8_t kLocked = 2;
    // The block has room for the scan fingerprint after the name's room
    // (records made by a scan); other records keep one, the rare times they
    // are given one, in the rare part. Stays with the block: never copied.
    static constexpr uint8_t kFingerprintSlot = 4;
    static constexpr uint8_t kHeldForScan = 8;
    // What a copy of a record takes of its flags.
    static constexpr uint8_t kCopiedFlags = kOverride | kLocked;
    char* FingerprintSlot() const;
    void SetFlag(uint8_t flag, bool on) {
        Flags_ = static_cast<uint8_t>(on ? Flags_ | flag : Flags_ & ~flag);
    }

    // The record's own part of its path: in the bytes that follow the
    // record in its block, or in the rare part when they have no room.
    static constexpr uint16_t kNameApart = 0xFFFF;
    std::string_view Name() const {
        if (NameLength_ == kNameApart) return RarePart()->Other->Name;
        return {reinterpret_cast<const char*>(this + 1), NameLength_};
    }
    void SetName(std::string_view name);

    // A status is kept in a byte. The codes are 0 to 5; any other value a
    // caller gives (the enumeration's type allows it) is kept whole in the
    // rare part, so that it reads back as given.
    static constexpr uint8_t kWideCode = 0xFF;
    CSyncLibItem_StatusCodeEnum Code(uint8_t stored, int which) const {
        if (stored != kWideCode) return static_cast<CSyncLibItem_StatusCodeEnum>(stored);
        return RarePart()->Other->WideCodes[which];
    }
    void Store(uint8_t& stored, int which, CSyncLibItem_StatusCodeEnum code) {
        if (code >= 0 && code < kWideCode) {
            stored = static_cast<uint8_t>(code);
        } else {
            Other().WideCodes[which] = code;
            stored = kWideCode;
        }
    }

    // The rare part: the sub-item list that every folder record of a scan
    // or a folder index has, the folder part of the record's path (see
    // Link_), and, in a part of their own, the fields far fewer records use.
    struct OtherFields {
        std::string RenamedFolder;
        std::string FileAlt;
        std::shared_ptr<const ConflictMark> Conflict;
        CSyncLibItem_StatusCodeEnum WideCodes[3] = {};  // statuses beyond a byte
        std::string Name;              // a name that has no room in the record's block
        std::string KeyedAs;           // the keyed path, once the path changed (see KeyBy)
        uint64_t ScanFingerprint = 0;  // of a record without kFingerprintSlot
    };
    struct RareFields {
        // Held by the record (the record retains and releases it).
        detail::SharedFolder* Folder = nullptr;
        CollectionPtr SubItems;
        std::unique_ptr<OtherFields> Other;
        RareFields() = default;
        // The folder part is not copied: the record copied into sets its own.
        RareFields(const RareFields& other)
            : SubItems(other.SubItems),
              Other(other.Other ? std::make_unique<OtherFields>(*other.Other) : nullptr) {}
        RareFields& operator=(const RareFields&) = delete;
    };
    static const std::shared_ptr<const ConflictMark>& NoConflict();
    static const std::string& EmptyText();
    static const CollectionPtr& NoItems();
    // Link_ holds the folder part's pointer, or, with kRareTag, the rare
    // part's (which then holds the folder part's). Records are read on
    // several threads at once (look-ups made while the scan files its
    // records or while folders are looked at, differences counted meanwhile,
    // the two sides checked side by side), so the word is read once and
    // whole: a reader that meets a rare part just made finds the folder part
    // in it, one that read the word before finds the same folder part there.
    // Only a record's own thread gives it a rare part: the engine makes none
    // on a record other threads may be reading (the scan's workers give a
    // folder record its sub-item list before the taking thread has it, a
    // file record is handed to the look-ups once filed and not changed by
    // the scan again, and the work run beside the look-ups only reads
    // records or marks them keyed, an atomic bit of References_).
    static constexpr uintptr_t kRareTag = 1;
    static_assert(alignof(detail::SharedFolder) > kRareTag);
    detail::SharedFolder* Folder() const {
        const uintptr_t word = Link_.load(std::memory_order_acquire);
        if (word & kRareTag) return reinterpret_cast<const RareFields*>(word - kRareTag)->Folder;
        return reinterpret_cast<detail::SharedFolder*>(word);
    }
    RareFields* RarePart() const {
        const uintptr_t word = Link_.load(std::memory_order_acquire);
        return word & kRareTag ? reinterpret_cast<RareFields*>(word - kRareTag) : nullptr;
    }
    // Gives the record the folder part `shared` (held once for it), letting
    // go of the one it had.
    void SetFolder(detail::SharedFolder* shared);
    // Makes the rare part, moving the folder part into it.
    RareFields& MakeRare();
    // Lets go of what a word of Link_ holds.
    static void Unlink(uintptr_t word) noexcept;
    RareFields& Rare() {
        RareFields* rare = RarePart();
        return rare ? *rare : MakeRare();
    }
    const OtherFields* Others() const {
        const RareFields* rare = RarePart();
        return rare ? rare->Other.get() : nullptr;
    }
    OtherFields& Other() {
        RareFields& rare = Rare();
        if (!rare.Other) rare.Other = std::make_unique<OtherFields>();
        return *rare.Other;
    }

    // Collections that key records by their paths hold no copy of such a
    // key: the record's path is the key (KeysOfItems below). A record once
    // keyed so is marked (kKeyedBit); before its path first changes after
    // that, the path it had is kept in the rare part (kPinnedBit), and stays
    // its key in every collection that holds none of its own. So a record
    // whose path is set again is still found under the key it was added
    // with, as it is in a collection that copies its keys.
    static constexpr uint32_t kKeyedBit = 1u << 31;
    static constexpr uint32_t kPinnedBit = 1u << 30;
    static constexpr uint32_t kCountMask = kPinnedBit - 1;
    // Whether `key` is the record's keyed path (exactly); marks it keyed
    // when it is.
    bool KeyBy(std::string_view key) const;
    // The keyed path, in two parts.
    void KeyedPath(std::string_view& head, std::string_view& rest) const {
        if (References_.load(std::memory_order_acquire) & kPinnedBit) {
            head = {};
            rest = RarePart()->Other->KeyedAs;
            return;
        }
        head = FolderPart();
        rest = Name();
    }
    // Keeps the path as the keyed path before it changes, if the record is
    // keyed and has not kept one yet.
    void PinKeyedPath();
    bool Pinned() const { return References_.load(std::memory_order_acquire) & kPinnedBit; }

    // The folder part (null: the path has none), or the rare part that
    // holds it (kRareTag).
    std::atomic<uintptr_t> Link_{0};
    double ModifiedDate_ = 0;
    // LibItemPtr's count (kCountMask), and kKeyedBit and kPinnedBit.
    mutable std::atomic<uint32_t> References_{0};
    int32_t FileSize_ = 0;
    uint16_t NameLength_ = 0;  // kNameApart: the name is in the rare part
    uint16_t NameRoom_ = 0;    // bytes for the name after the record
    uint8_t Status_ = SyncLibItem_OK;
    uint8_t StatusComplete_ = SyncLibItem_OK;
    uint8_t StatusTested_ = SyncLibItem_OK;
    uint8_t Flags_ = 0;  // kOverride, kLocked, kFingerprintSlot, kHeldForScan
};

inline void LibItemPtr::Retain() const noexcept {
    if (item_) item_->References_.fetch_add(1, std::memory_order_relaxed);
}

inline void LibItemPtr::Drop() noexcept {
    if (item_ && (item_->References_.fetch_sub(1, std::memory_order_acq_rel) &
                  CSyncLibItem::kCountMask) == 1)
        delete item_;
    item_ = nullptr;
}

// A record's key in a collection keyed by paths is the record's own path:
// such a collection holds no copy of it (see KeyedCollection).
template <>
struct KeysOfItems<CSyncLibItem> {
    static constexpr bool kHeld = true;
    static bool Take(const CSyncLibItem& item, std::string_view key) { return item.KeyBy(key); }
    static void Parts(const CSyncLibItem& item, std::string_view& head, std::string_view& rest) {
        item.KeyedPath(head, rest);
    }
};

}  // namespace kelvo

template <>
struct std::hash<kelvo::LibItemPtr> {
    std::size_t operator()(const kelvo::LibItemPtr& p) const noexcept {
        return std::hash<kelvo::CSyncLibItem*>{}(p.get());
    }
};
