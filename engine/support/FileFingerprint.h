#pragma once

#include <cstdint>

#include "kelvo/platform/FileSystem.h"

// One value that tells a file apart from its own later versions: its inode,
// full size and last-write time (100 ns) folded together. The scan keeps it
// in each file record; just before a file is replaced or deleted, a fresh
// look at the file must give the same value, or the file was changed (or
// put back under the same name) after the scan. Two different versions give
// the same value only by a 1 in 2^64 chance.
namespace kelvo::support {

// Never 0: 0 stands for "not recorded". A listing's entry and a Stat of the
// same version of a file give the same value.
uint64_t FileFingerprint(uint64_t inode, uint64_t size, int64_t lastWriteTime);
inline uint64_t FileFingerprint(const platform::DirEntry& entry) {
    return FileFingerprint(entry.fileId, entry.size, entry.lastWriteTime);
}
inline uint64_t FileFingerprint(const platform::EntryInfo& info) {
    return FileFingerprint(info.inode, info.size, info.lastWriteTime);
}

}  // namespace kelvo::support
