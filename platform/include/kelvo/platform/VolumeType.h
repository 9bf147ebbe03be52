#pragma once

#include "kelvo/platform/Export.h"

#include <cstdint>
#include <string>

namespace kelvo::platform {

// The kind of file system that holds a host path, as far as a sync cares:
// how finely it keeps modification times. A FAT stick keeps even seconds,
// exFAT 10 ms, NTFS 100 ns, the usual Linux file systems nanoseconds; FUSE
// and network file systems keep what the file system behind them keeps,
// which only a probe can tell.
struct KELVO_API VolumeType {
    std::string name;      // as the mount table names it: "ext4", "vfat", "fuse.sshfs", ...
    int64_t timeStep = 0;  // 100 ns units its times are kept in; 0 when the type does not tell
};

// The file system holding `hostPath` (an existing entry). An unknown type
// has an empty name and step 0.
KELVO_API VolumeType VolumeTypeOf(const std::string& hostPath);

}  // namespace kelvo::platform
