#pragma once

#include <string>

#include "kelvo/Export.h"
#include "kelvo/platform/FileSystem.h"

// Whether a folder (engine form) can be used, checked through the file
// system seam: the engine's own check, also used by the folder entry of the
// confirmation dialog.
namespace kelvo {

// A drive or server root: true when it exists. Any other folder: true when
// a probe file can be created, written and removed in it (the probe is
// removed again even when writing it failed).
KELVO_API bool FolderExists(platform::FileSystem& fs, const std::string& folder);
KELVO_API bool FolderIsWritable(platform::FileSystem& fs, const std::string& folder);

}  // namespace kelvo
