#include "kelvo/CSyncLibItem.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>

#include "SharedFolders.h"

namespace kelvo {

namespace {

using detail::SharedFolder;

SharedFolder* Retained(SharedFolder* folder) {
    if (folder) folder->references.fetch_add(1, std::memory_order_relaxed);
    return folder;
}

void Release(SharedFolder* folder) {
    if (folder && folder->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        folder->~SharedFolder();
        ::operator delete(folder);
    }
}

// A shared folder of `text`, held once by the caller.
SharedFolder* NewFolder(std::string_view text) {
    void* block = ::operator new(sizeof(SharedFolder) + text.size());
    auto* made = new (block) SharedFolder{{1}, static_cast<uint32_t>(text.size())};
    std::memcpy(static_cast<char*>(block) + sizeof(SharedFolder), text.data(), text.size());
    return made;
}

// The folders this thread gave records last: the records of one folder come
// one after another (a folder's listing, a library's lines), now and then
// with its subfolders' records in between.
struct RecentFolders {
    static constexpr int kCount = 2;
    SharedFolder* folders[kCount] = {};
    RecentFolders() = default;
    RecentFolders(const RecentFolders&) = delete;
    RecentFolders& operator=(const RecentFolders&) = delete;
    ~RecentFolders() {
        for (SharedFolder* f : folders) Release(f);
    }

    // The shared folder of `text`, retained for the caller.
    SharedFolder* Get(std::string_view text) {
        for (int i = 0; i < kCount; ++i) {
            SharedFolder* f = folders[i];
            if (f && f->Text() == text) {
                if (i > 0) std::swap(folders[0], folders[i]);
                return Retained(f);
            }
        }
        SharedFolder* made = NewFolder(text);
        Release(folders[kCount - 1]);
        for (int i = kCount - 1; i > 0; --i) folders[i] = folders[i - 1];
        folders[0] = Retained(made);
        return made;
    }
};

// Where the folder part of a path ends: after its last "\" that does not
// end the path (a folder's own path ends in one); 0 when it has none.
std::size_t FolderPartLength(std::string_view path) {
    if (path.size() < 2) return 0;
    const std::size_t slash = path.rfind('\\', path.size() - 2);
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Folder parts beyond this length (no file system has them) are kept with
// the name rather than shared.
constexpr std::size_t kMaxFolderPart = UINT32_MAX;

// Records are many and small (four for each file of a pair of trees): as
// blocks of their own from the heap each would carry the heap's header and
// rounding, an eighth of its size. They are made instead one after another
// in regions of 1 MB that a thread takes from the heap, each record taking
// its size rounded to 8 bytes; a region goes back to the heap when the last
// of its records is freed. A region is laid out in pages of 64 KB, aligned
// to their size, each starting with a pointer to its region, so that the
// region of a record is found from the record's address (a record never
// spans two pages). The thread making records in a region holds it too,
// until it is full.
constexpr std::size_t kPage = 64 * 1024;
constexpr std::size_t kPagesPerRegion = 16;

struct RecordRegion {
    std::atomic<uint64_t> users;  // its records, and the thread filling it
    void* heapBlock;              // as the heap gave it
};

// The head of each page: its region; the first page holds the region too.
constexpr std::size_t kPageHead = sizeof(RecordRegion*);
constexpr std::size_t kFirstPageHead = kPageHead + sizeof(RecordRegion);
static_assert(kPageHead % alignof(RecordRegion) == 0);

RecordRegion* RegionOf(void* record) {
    const auto page = reinterpret_cast<uintptr_t>(record) & ~static_cast<uintptr_t>(kPage - 1);
    return *reinterpret_cast<RecordRegion**>(page);
}

void ReleaseRegion(RecordRegion* region) {
    if (region->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        void* heapBlock = region->heapBlock;
        region->~RecordRegion();
        ::operator delete(heapBlock);
    }
}

// A region of `pages` pages, held once by the caller; its first page's room
// starts at `first`, and only the first page has its head: each page after
// it is given its head when records are first put there (a page never
// touched costs no memory; a region of one record larger than a page has
// its first head only).
RecordRegion* NewRegion(std::size_t pages, char*& first) {
    void* heapBlock = ::operator new(pages* kPage + kPage);
    const uintptr_t start =
        (reinterpret_cast<uintptr_t>(heapBlock) + kPage - 1) & ~static_cast<uintptr_t>(kPage - 1);
    char* const base = reinterpret_cast<char*>(start);
    auto* region = new (base + kPageHead) RecordRegion{{1}, heapBlock};
    *reinterpret_cast<RecordRegion**>(base) = region;
    first = base + kFirstPageHead;
    return region;
}

// The region this thread makes records in, and where in it.
class RegionInHand {
  public:
    RegionInHand() = default;
    RegionInHand(const RegionInHand&) = delete;
    RegionInHand& operator=(const RegionInHand&) = delete;
    ~RegionInHand() {
        if (region_) ReleaseRegion(region_);
    }

    void* Take(std::size_t size) {
        constexpr std::size_t kAlign = alignof(CSyncLibItem);
        static_assert(kFirstPageHead % kAlign == 0 && kPageHead % kAlign == 0);
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (size > kPage - kFirstPageHead) {
            // A record larger than a page (a name of tens of KB): a region of
            // its own, held by the record alone.
            char* at = nullptr;
            NewRegion((kFirstPageHead + size + kPage - 1) / kPage, at);
            return at;
        }
        if (!region_ || static_cast<std::size_t>(pageEnd_ - next_) < size) NextPage();
        void* at = next_;
        next_ += size;
        region_->users.fetch_add(1, std::memory_order_relaxed);
        return at;
    }

  private:
    void NextPage() {
        if (region_ && pagesLeft_ > 0) {
            --pagesLeft_;
            *reinterpret_cast<RecordRegion**>(pageEnd_) = region_;
            next_ = pageEnd_ + kPageHead;
            pageEnd_ += kPage;
            return;
        }
        char* first = nullptr;
        RecordRegion* fresh = NewRegion(kPagesPerRegion, first);
        if (region_) ReleaseRegion(region_);
        region_ = fresh;
        next_ = first;
        pageEnd_ = first - kFirstPageHead + kPage;
        pagesLeft_ = kPagesPerRegion - 1;
    }

    RecordRegion* region_ = nullptr;
    char* next_ = nullptr;     // the room left in the page in hand ...
    char* pageEnd_ = nullptr;  // ... up to here
    std::size_t pagesLeft_ = 0;
};

// Under AddressSanitizer each record is a block of its own, so that a record
// used after it was freed is caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecordsApart = true;
#else
constexpr bool kRecordsApart = false;
#endif

void* TakeRecordRoom(std::size_t size) {
    if (kRecordsApart) return ::operator new(size);
    thread_local RegionInHand hand;
    return hand.Take(size);
}

}  // namespace

// The fixed part of a record, four of which a pair of trees holds for each
// file: the table pointer, the path's link word, the time, and 16 bytes of
// counts, sizes, codes and flags.
static_assert(sizeof(void*) != 8 || sizeof(CSyncLibItem) == 40);

void* CSyncLibItem::operator new(std::size_t size) {
    return TakeRecordRoom(size);
}

void CSyncLibItem::operator delete(void* block) {
    if (kRecordsApart) return ::operator delete(block);
    if (block) ReleaseRegion(RegionOf(block));
}

CSyncLibItem::CSyncLibItem(const CSyncLibItem& other)
    : ModifiedDate_(other.ModifiedDate_),
      FileSize_(other.FileSize_),
      Status_(other.Status_),
      StatusComplete_(other.StatusComplete_),
      StatusTested_(other.StatusTested_),
      Flags_(static_cast<uint8_t>(other.Flags_ & kCopiedFlags)) {
    SharedFolder* const folder = Retained(other.Folder());
    if (const RareFields* theirs = other.RarePart()) {
        RareFields* rare = nullptr;
        try {
            rare = new RareFields(*theirs);
        } catch (...) {
            Release(folder);
            throw;
        }
        rare->Folder = folder;
        Link_.store(reinterpret_cast<uintptr_t>(rare) | kRareTag, std::memory_order_release);
    } else {
        Link_.store(reinterpret_cast<uintptr_t>(folder), std::memory_order_release);
    }
    try {
        if (RareFields* rare = RarePart(); rare && rare->Other) {
            // A copy is keyed nowhere yet, and has no room of its own for
            // the fingerprint.
            rare->Other->KeyedAs = std::string();
            rare->Other->ScanFingerprint = 0;
        }
        SetScanFingerprint(other.ScanFingerprint());
        SetName(other.Name());
    } catch (...) {
        Unlink(Link_.load(std::memory_order_relaxed));
        throw;
    }
}

// The references to a record stay with it: moving or assigning a record
// moves its fields only.
CSyncLibItem::CSyncLibItem(CSyncLibItem&& other) noexcept : CSyncLibItem() {
    *this = std::move(other);
}

CSyncLibItem& CSyncLibItem::operator=(CSyncLibItem&& other) noexcept {
    if (this == &other) return *this;
    // Both paths change (the other is left without one): each record keeps
    // its own keyed path, which the rare part taken over must not carry.
    PinKeyedPath();
    other.PinKeyedPath();
    std::string mine, theirs;
    if (Pinned()) mine = std::move(RarePart()->Other->KeyedAs);
    if (other.Pinned()) theirs = std::move(other.RarePart()->Other->KeyedAs);
    // The fingerprint is taken and kept (it may live in the rare part).
    const uint64_t fingerprint = other.ScanFingerprint();
    // The name is taken first: it may live in the other's rare part.
    const std::string name(other.Name());
    // The other's folder part and rare part (which holds the folder part
    // when there is one) are taken together; the other is left with neither.
    const uintptr_t taken = other.Link_.exchange(0, std::memory_order_acq_rel);
    Unlink(Link_.exchange(taken, std::memory_order_acq_rel));
    RareFields* const rare = RarePart();
    if (rare && rare->Other) {
        rare->Other->KeyedAs = std::string();
        rare->Other->ScanFingerprint = 0;
    }
    other.SetScanFingerprint(fingerprint);
    if (Pinned()) Other().KeyedAs = std::move(mine);
    if (other.Pinned()) other.Other().KeyedAs = std::move(theirs);
    if (RarePart() && RarePart()->Other) RarePart()->Other->Name.clear();
    NameLength_ = 0;
    other.NameLength_ = 0;
    SetName(name);
    ModifiedDate_ = other.ModifiedDate_;
    FileSize_ = other.FileSize_;
    Status_ = other.Status_;
    StatusComplete_ = other.StatusComplete_;
    StatusTested_ = other.StatusTested_;
    Flags_ = static_cast<uint8_t>((other.Flags_ & kCopiedFlags) | (Flags_ & kFingerprintSlot));
    SetScanFingerprint(fingerprint);
    return *this;
}

CSyncLibItem& CSyncLibItem::operator=(const CSyncLibItem& other) {
    if (this != &other) *this = CSyncLibItem(other);
    return *this;
}

CSyncLibItem::~CSyncLibItem() {
    Unlink(Link_.load(std::memory_order_acquire));
}

void CSyncLibItem::Unlink(uintptr_t word) noexcept {
    if (word & kRareTag) {
        auto* const rare = reinterpret_cast<RareFields*>(word - kRareTag);
        Release(rare->Folder);
        delete rare;
    } else {
        Release(reinterpret_cast<SharedFolder*>(word));
    }
}

void CSyncLibItem::SetFolder(SharedFolder* shared) {
    if (RareFields* rare = RarePart()) {
        Release(rare->Folder);
        rare->Folder = shared;
        return;
    }
    const uintptr_t word =
        Link_.exchange(reinterpret_cast<uintptr_t>(shared), std::memory_order_acq_rel);
    Release(reinterpret_cast<SharedFolder*>(word));
}

CSyncLibItem::RareFields& CSyncLibItem::MakeRare() {
    auto* const rare = new RareFields;
    // The folder part moves into the rare part; the word then names the
    // rare part, published whole (see Link_).
    const uintptr_t word = Link_.load(std::memory_order_relaxed);
    rare->Folder = reinterpret_cast<SharedFolder*>(word);
    Link_.store(reinterpret_cast<uintptr_t>(rare) | kRareTag, std::memory_order_release);
    return *rare;
}

void CSyncLibItem::SetName(std::string_view name) {
    if (name.size() <= NameRoom_ && NameLength_ != kNameApart) {
        std::memcpy(reinterpret_cast<char*>(this + 1), name.data(), name.size());
        NameLength_ = static_cast<uint16_t>(name.size());
        return;
    }
    if (name.size() <= NameRoom_) {
        // Back from the rare part into the room of the block.
        std::memcpy(reinterpret_cast<char*>(this + 1), name.data(), name.size());
        NameLength_ = static_cast<uint16_t>(name.size());
        RarePart()->Other->Name.clear();
        return;
    }
    if (NameLength_ == kNameApart && name.data() == RarePart()->Other->Name.data()) return;
    Other().Name.assign(name);
    NameLength_ = kNameApart;
}

char* CSyncLibItem::FingerprintSlot() const {
    return reinterpret_cast<char*>(const_cast<CSyncLibItem*>(this) + 1) + ((NameRoom_ + 7u) & ~7u);
}

uint64_t CSyncLibItem::ScanFingerprint() const {
    if (Flags_ & kFingerprintSlot) {
        uint64_t value;
        std::memcpy(&value, FingerprintSlot(), sizeof value);
        return value;
    }
    return Others() ? Others()->ScanFingerprint : 0;
}

void CSyncLibItem::SetScanFingerprint(uint64_t value) {
    if (Flags_ & kFingerprintSlot) {
        std::memcpy(FingerprintSlot(), &value, sizeof value);
    } else if (Others() || value != 0) {
        Other().ScanFingerprint = value;
    }
}

bool CSyncLibItem::KeyBy(std::string_view key) const {
    const uint32_t bits = References_.load(std::memory_order_acquire);
    if (bits & kPinnedBit) return RarePart()->Other->KeyedAs == key;
    if (!FileIs(key)) return false;
    if (!(bits & kKeyedBit)) References_.fetch_or(kKeyedBit, std::memory_order_relaxed);
    return true;
}

void CSyncLibItem::PinKeyedPath() {
    const uint32_t bits = References_.load(std::memory_order_acquire);
    if (!(bits & kKeyedBit) || (bits & kPinnedBit)) return;
    std::string path = File();
    Other().KeyedAs = std::move(path);
    References_.fetch_or(kPinnedBit, std::memory_order_release);
}

void CSyncLibItem::SetFile(const std::string& sNewValue) {
    thread_local RecentFolders recent;
    PinKeyedPath();
    std::size_t folder = FolderPartLength(sNewValue);
    if (folder > kMaxFolderPart) folder = 0;
    SharedFolder* shared =
        folder == 0 ? nullptr : recent.Get(std::string_view(sNewValue).substr(0, folder));
    SetFolder(shared);
    SetName(std::string_view(sNewValue).substr(folder));
}

LibItemPtr MakeLibItem() {
    auto* item = new CSyncLibItem;
    item->References_.store(1, std::memory_order_relaxed);
    return LibItemPtr(item);
}

CSyncLibItem* CSyncLibItem::MadeWithRoomFor(const std::string& file, std::size_t& folder,
                                            bool fingerprint) {
    folder = FolderPartLength(file);
    if (folder > kMaxFolderPart) folder = 0;
    const std::size_t name = file.size() - folder;
    const std::size_t room = name < kNameApart ? name : 0;
    const std::size_t slot = fingerprint ? ((room + 7) & ~std::size_t{7}) + sizeof(uint64_t) : room;
    void* block = TakeRecordRoom(sizeof(CSyncLibItem) + slot);
    auto* item = ::new (block) CSyncLibItem;
    item->NameRoom_ = static_cast<uint16_t>(room);
    if (fingerprint) {
        item->Flags_ = kFingerprintSlot;
        item->SetScanFingerprint(0);
    }
    item->References_.store(1, std::memory_order_relaxed);
    return item;
}

LibItemPtr MakeLibItem(const std::string& file) {
    std::size_t folder = 0;
    CSyncLibItem* item = CSyncLibItem::MadeWithRoomFor(file, folder);
    LibItemPtr made(item);
    item->SetFile(file);
    return made;
}

LibItemPtr MakeLibItem(const std::string& file, uint64_t scanFingerprint) {
    std::size_t folder = 0;
    CSyncLibItem* item = CSyncLibItem::MadeWithRoomFor(file, folder, true);
    LibItemPtr made(item);
    item->SetFile(file);
    item->SetScanFingerprint(scanFingerprint);
    return made;
}

LibItemPtr MakeLibItem(const std::string& file, detail::SharedFolders& parts,
                       bool fingerprintRoom) {
    std::size_t folder = 0;
    CSyncLibItem* item = CSyncLibItem::MadeWithRoomFor(file, folder, fingerprintRoom);
    LibItemPtr made(item);
    item->SetFolder(folder == 0 ? nullptr : parts.Get(std::string_view(file).substr(0, folder)));
    item->SetName(std::string_view(file).substr(folder));
    return made;
}

namespace detail {

struct SharedFolders::Index {
    // Keyed by the text each folder holds itself.
    std::unordered_map<std::string_view, SharedFolder*> folders;
};

SharedFolders::SharedFolders() : index_(std::make_unique<Index>()) {}

SharedFolders::~SharedFolders() {
    for (const auto& [text, folder] : index_->folders) Release(folder);
}

SharedFolder* SharedFolders::Get(std::string_view text) {
    // The records of a folder mostly come one after another.
    if (last_ && last_->Text() == text) return Retained(last_);
    auto found = index_->folders.find(text);
    if (found == index_->folders.end()) {
        SharedFolder* made = NewFolder(text);  // held by the index
        try {
            found = index_->folders.emplace(made->Text(), made).first;
        } catch (...) {
            Release(made);
            throw;
        }
    }
    last_ = found->second;
    return Retained(last_);
}

}  // namespace detail

const std::string& CSyncLibItem::EmptyText() {
    static const std::string empty;
    return empty;
}

const CollectionPtr& CSyncLibItem::NoItems() {
    static const CollectionPtr none;
    return none;
}

const std::shared_ptr<const ConflictMark>& CSyncLibItem::NoConflict() {
    static const std::shared_ptr<const ConflictMark> none;
    return none;
}

LibItemPtr CSyncLibItem::CloneObject() const {
    const std::string_view name = Name();
    const std::size_t room = name.size() < kNameApart ? name.size() : 0;
    void* block = TakeRecordRoom(sizeof(CSyncLibItem) + room);
    auto* clone = ::new (block) CSyncLibItem;
    clone->NameRoom_ = static_cast<uint16_t>(room);
    clone->References_.store(1, std::memory_order_relaxed);
    LibItemPtr made(clone);
    clone->SetFolder(Retained(Folder()));
    clone->SetName(name);
    clone->ModifiedDate_ = ModifiedDate_;
    clone->FileSize_ = FileSize_;
    clone->SetRenamedFolder(RenamedFolder());
    if (SubItems()) clone->SetSubItems(SubItems());
    return made;
}

}  // namespace kelvo
