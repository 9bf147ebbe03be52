#pragma once

#include "kelvo/platform/Export.h"

#include <cstdint>
#include <string>

namespace kelvo::platform {

// Creates a new empty file in the host folder `hostFolder`, named `head`, a
// hexadecimal number and ".tmp" (as FileSystem::CreateUniqueFile names
// them). Numbers are tried from `first` upwards (1 to FFFF, wrapping round,
// 0 left out), each with an exclusive create, so an existing name is never
// reused. Returns the name. Throws kelvo::Error naming `engineFolder` when
// the folder refuses or every number is taken.
KELVO_API std::string CreateNumberedFile(const std::string& hostFolder, const std::string& head,
                                         uint32_t first, const std::string& engineFolder);

}  // namespace kelvo::platform
