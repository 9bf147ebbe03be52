#include "kelvo/CSyncLibItem.h"

namespace kelvo {

CSyncLibItem::CSyncLibItem(const CSyncLibItem& other)
    : File_(other.File_),
      ModifiedDate_(other.ModifiedDate_),
      ScanFingerprint_(other.ScanFingerprint_),
      Rare_(other.Rare_ ? std::make_unique<RareFields>(*other.Rare_) : nullptr),
      FileSize_(other.FileSize_),
      Status_(other.Status_),
      StatusComplete_(other.StatusComplete_),
      StatusTested_(other.StatusTested_),
      StatusOverride_(other.StatusOverride_),
      WasLocked_(other.WasLocked_) {}

// The references to a record stay with it: moving or assigning a record
// moves its fields only.
CSyncLibItem::CSyncLibItem(CSyncLibItem&& other) noexcept
    : File_(std::move(other.File_)),
      ModifiedDate_(other.ModifiedDate_),
      ScanFingerprint_(other.ScanFingerprint_),
      Rare_(std::move(other.Rare_)),
      FileSize_(other.FileSize_),
      Status_(other.Status_),
      StatusComplete_(other.StatusComplete_),
      StatusTested_(other.StatusTested_),
      StatusOverride_(other.StatusOverride_),
      WasLocked_(other.WasLocked_) {}

CSyncLibItem& CSyncLibItem::operator=(CSyncLibItem&& other) noexcept {
    if (this == &other) return *this;
    File_ = std::move(other.File_);
    ModifiedDate_ = other.ModifiedDate_;
    ScanFingerprint_ = other.ScanFingerprint_;
    Rare_ = std::move(other.Rare_);
    FileSize_ = other.FileSize_;
    Status_ = other.Status_;
    StatusComplete_ = other.StatusComplete_;
    StatusTested_ = other.StatusTested_;
    StatusOverride_ = other.StatusOverride_;
    WasLocked_ = other.WasLocked_;
    return *this;
}

CSyncLibItem& CSyncLibItem::operator=(const CSyncLibItem& other) {
    if (this != &other) *this = CSyncLibItem(other);
    return *this;
}

CSyncLibItem::~CSyncLibItem() = default;

LibItemPtr MakeLibItem() {
    auto* item = new CSyncLibItem;
    item->References_.store(1, std::memory_order_relaxed);
    return LibItemPtr(item);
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
    LibItemPtr clone = MakeLibItem();
    clone->File_ = File_;
    clone->ModifiedDate_ = ModifiedDate_;
    clone->FileSize_ = FileSize_;
    clone->SetRenamedFolder(RenamedFolder());
    if (SubItems()) clone->SetSubItems(SubItems());
    return clone;
}

}  // namespace kelvo
