#pragma once

// An open file of the real file system, buffered for the small sequential
// reads and writes of the library files.

#include <cstdint>
#include <memory>
#include <string>

#include "kelvo/platform/FileSystem.h"

namespace kelvo::platform::detail {

// Takes over `fd`; `enginePath` names the file in errors; `position` is
// where the file stands (its length when appending).
std::unique_ptr<File> MakePosixFile(int fd, std::string enginePath, bool writing, int64_t position);

}  // namespace kelvo::platform::detail
