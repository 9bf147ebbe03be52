#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kelvo/CSyncLibItem.h"

namespace kelvo {

namespace detail {

// The folder parts of records made one after another whose folders come in
// any order (a history's records, saved over several runs): each folder's
// text is held once for all of them, not only for records of one folder in
// a row. Used by one thread at a time.
class SharedFolders {
  public:
    SharedFolders();
    ~SharedFolders();
    SharedFolders(const SharedFolders&) = delete;
    SharedFolders& operator=(const SharedFolders&) = delete;
    // The shared folder of `text`, retained for the caller.
    SharedFolder* Get(std::string_view text);

  private:
    struct Index;
    std::unique_ptr<Index> index_;
    SharedFolder* last_ = nullptr;  // the one given last
};

}  // namespace detail

// MakeLibItem(file), the record's folder part shared through `parts`;
// with `fingerprintRoom`, room for a scan fingerprint in its block too (a
// history record that a scan may come to hold).
LibItemPtr MakeLibItem(const std::string& file, detail::SharedFolders& parts,
                       bool fingerprintRoom = false);

}  // namespace kelvo
