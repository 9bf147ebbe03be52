#pragma once

#include "kelvo/platform/Export.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::platform {

// Conversion between host (POSIX) paths and the engine's Windows-form paths.
//
// A drive-less rooted engine path "\home\ann" is the host path "/home/ann".
// Drive letters map through a drive table: by default only "Z:" = "/"; the
// environment variable KELVO_DRIVES adds or replaces entries
// ("C=/srv/c;D=/mnt/d"). UNC roots ("\\server\share") map through the same
// variable ("\\server\share=/mnt/share"), otherwise they name nothing.

// The host path of an engine path, without case resolution; nullopt when
// the drive or share is not in the table or the path is not absolute.
KELVO_API std::optional<std::string> EngineToNative(std::string_view enginePath);

// The engine form of an absolute host path ("/home/ann" -> "\home\ann").
// Throws kelvo::Error (52) when a component holds '\', which engine form
// cannot express.
KELVO_API std::string NativeToEngine(std::string_view nativePath);

}  // namespace kelvo::platform
