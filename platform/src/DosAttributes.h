#pragma once

// The DOS attributes of an entry: read-only in the owner's write bit;
// hidden, system and archive in the user.DOSATTRIB extended attribute (the
// hex text other programs on Linux read and write), with names starting
// with '.' also reading as hidden. Every entry is named by the folder that
// holds it, open as a descriptor, and its name there, so that no link is
// followed and no path length limit applies.

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace kelvo::platform::detail {

inline constexpr const char* kDosAttribName = "user.DOSATTRIB";

// Reads the DOS bits of `name` in the folder `dirFd` into `bits`; returns 0
// or the errno (ENODATA when absent or unreadable as hex, ENOTSUP without
// support).
int ReadDosAttribAt(int dirFd, const char* name, uint32_t& bits);

// Stores the hidden, system and archive bits of `bits` for `name` in the
// folder `dirFd` (with the read-only bit beside them, as other programs
// expect), keeping bits this layer does not manage, removing the attribute
// when nothing is left to say. Returns 0, ENOTSUP where the file system
// keeps no extended attributes, or throws for another failure naming
// `enginePath`.
int StoreDosBitsAt(int dirFd, const char* name, const std::string& enginePath, uint32_t bits);

// Copies the attribute from one open file to another; returns 0 or the
// errno of the write (ENOTSUP without support). Nothing to copy is 0.
int CopyDosAttrib(int in, int out);

// The attribute bits of an entry from its lstat, its DOS bits and whether
// its name starts with '.'.
uint32_t AttributesFromStat(const struct stat& st, uint32_t dosBits, bool dotName);

}  // namespace kelvo::platform::detail
