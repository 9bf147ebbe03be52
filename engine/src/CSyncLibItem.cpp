#include "kelvo/CSyncLibItem.h"

namespace kelvo {

LibItemPtr CSyncLibItem::CloneObject() const {
    auto clone = std::make_shared<CSyncLibItem>();
    clone->File_ = File_;
    clone->ModifiedDate_ = ModifiedDate_;
    clone->FileSize_ = FileSize_;
    clone->RenamedFolder_ = RenamedFolder_;
    if (SubItems_) clone->SubItems_ = SubItems_;
    return clone;
}

}  // namespace kelvo
