#pragma once

#include "kelvo/platform/Export.h"

#include <string_view>

#include "kelvo/platform/Error.h"

namespace kelvo::platform {

// The error the platform raises for a failed system call: the errno mapped
// to the catalogue (53 file not found, 76 path not found, 70 permission
// denied, 58 file already exists, 61 disk full, 57 device I/O error, 75
// path/file access error, ...) and a description naming `enginePath` and
// the reason. `parentMissing` turns a missing entry (ENOENT) into "path not
// found" (76): the folder that should hold it is missing. Fault-injecting
// file systems in tests raise exactly what the real one would.
KELVO_API Error ErrorFromErrno(int error, std::string_view enginePath, bool parentMissing = false);

// The catalogue number alone.
KELVO_API int32_t ErrorNumberFromErrno(int error, bool parentMissing = false);

}  // namespace kelvo::platform
