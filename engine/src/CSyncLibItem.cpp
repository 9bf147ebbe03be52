#include "kelvo/CSyncLibItem.h"

#include <algorithm>
#include <cstring>
#include <new>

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
        void* block = ::operator new(sizeof(SharedFolder) + text.size());
        auto* made = new (block) SharedFolder{{1}, static_cast<uint32_t>(text.size())};
        std::memcpy(static_cast<char*>(block) + sizeof(SharedFolder), text.data(), text.size());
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

}  // namespace

CSyncLibItem::CSyncLibItem(const CSyncLibItem& other)
    : Folder_(Retained(other.Folder_)),
      ModifiedDate_(other.ModifiedDate_),
      ScanFingerprint_(other.ScanFingerprint_),
      Rare_(other.Rare_ ? std::make_unique<RareFields>(*other.Rare_) : nullptr),
      FileSize_(other.FileSize_),
      Status_(other.Status_),
      StatusComplete_(other.StatusComplete_),
      StatusTested_(other.StatusTested_),
      Flags_(other.Flags_) {
    SetName(other.Name());
}

// The references to a record stay with it: moving or assigning a record
// moves its fields only.
CSyncLibItem::CSyncLibItem(CSyncLibItem&& other) noexcept : CSyncLibItem() {
    *this = std::move(other);
}

CSyncLibItem& CSyncLibItem::operator=(CSyncLibItem&& other) noexcept {
    if (this == &other) return *this;
    // The name is taken first: it may live in the other's rare part.
    const std::string name(other.Name());
    Rare_ = std::move(other.Rare_);
    if (Rare_) Rare_->Name.clear();
    NameLength_ = 0;
    other.NameLength_ = 0;
    SetName(name);
    Release(Folder_);
    Folder_ = other.Folder_;
    other.Folder_ = nullptr;
    ModifiedDate_ = other.ModifiedDate_;
    ScanFingerprint_ = other.ScanFingerprint_;
    FileSize_ = other.FileSize_;
    Status_ = other.Status_;
    StatusComplete_ = other.StatusComplete_;
    StatusTested_ = other.StatusTested_;
    Flags_ = other.Flags_;
    return *this;
}

CSyncLibItem& CSyncLibItem::operator=(const CSyncLibItem& other) {
    if (this != &other) *this = CSyncLibItem(other);
    return *this;
}

CSyncLibItem::~CSyncLibItem() {
    Release(Folder_);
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
        Rare_->Name.clear();
        return;
    }
    if (NameLength_ == kNameApart && name.data() == Rare_->Name.data()) return;
    Rare().Name.assign(name);
    NameLength_ = kNameApart;
}

void CSyncLibItem::SetFile(const std::string& sNewValue) {
    thread_local RecentFolders recent;
    std::size_t folder = FolderPartLength(sNewValue);
    if (folder > kMaxFolderPart) folder = 0;
    SharedFolder* shared =
        folder == 0 ? nullptr : recent.Get(std::string_view(sNewValue).substr(0, folder));
    Release(Folder_);
    Folder_ = shared;
    SetName(std::string_view(sNewValue).substr(folder));
}

LibItemPtr MakeLibItem() {
    auto* item = new CSyncLibItem;
    item->References_.store(1, std::memory_order_relaxed);
    return LibItemPtr(item);
}

LibItemPtr MakeLibItem(const std::string& file) {
    std::size_t folder = FolderPartLength(file);
    if (folder > kMaxFolderPart) folder = 0;
    const std::size_t name = file.size() - folder;
    const std::size_t room = name < CSyncLibItem::kNameApart ? name : 0;
    void* block = ::operator new(sizeof(CSyncLibItem) + room);
    auto* item = new (block) CSyncLibItem;
    item->NameRoom_ = static_cast<uint16_t>(room);
    item->References_.store(1, std::memory_order_relaxed);
    LibItemPtr made(item);
    item->SetFile(file);
    return made;
}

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
    void* block = ::operator new(sizeof(CSyncLibItem) + room);
    auto* clone = new (block) CSyncLibItem;
    clone->NameRoom_ = static_cast<uint16_t>(room);
    clone->References_.store(1, std::memory_order_relaxed);
    LibItemPtr made(clone);
    clone->Folder_ = Retained(Folder_);
    clone->SetName(name);
    clone->ModifiedDate_ = ModifiedDate_;
    clone->FileSize_ = FileSize_;
    clone->SetRenamedFolder(RenamedFolder());
    if (SubItems()) clone->SetSubItems(SubItems());
    return made;
}

}  // namespace kelvo
