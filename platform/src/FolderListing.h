#pragma once

// One folder read for a listing: the entries whose name matches and whose
// attributes the mask admits, in the order of their names without regard to
// case ("." and ".." first).

#include <cstdint>
#include <string_view>

#include "NamePattern.h"
#include "kelvo/platform/FileSystem.h"

namespace kelvo::platform::detail {

// Lists the folder open (for reading) as `dfd`, which it takes over and
// closes. A plain name that exists exactly as written is looked up without
// reading the folder. `engineFolder` names the folder in errors.
Listing ListFolder(int dfd, std::string_view engineFolder, const NamePattern& pattern,
                   uint32_t mask);

}  // namespace kelvo::platform::detail
