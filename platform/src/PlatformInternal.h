#pragma once

// Helpers shared by the sources of the platform layer; not part of its
// interface.

#include <string>
#include <string_view>

namespace kelvo::platform::detail {

// The one place where an errno becomes an engine error: the number of the
// catalogue and a description naming `enginePath` and the reason. When
// `parentMissing` is set, a missing entry is "path not found" (76) rather
// than "file not found" (53).
int32_t ErrnoToNumber(int error, bool parentMissing = false);
[[noreturn]] void ThrowErrno(int error, std::string_view enginePath, bool parentMissing = false);
[[noreturn]] void ThrowError(int32_t number, std::string_view reason, std::string_view enginePath);

// The hex text stored in user.DOSATTRIB ("0x22"), and its reading: the
// leading "0x" hex number of the value (a binary record that some programs
// append after a NUL is ignored). Returns false when the value holds no
// such number.
std::string FormatDosAttrib(uint32_t bits);
bool ParseDosAttrib(const char* data, std::size_t size, uint32_t& bits);

// The statfs type of the file system holding the open file `fd`; 0 when it
// cannot be told. Asked of a descriptor of the file or of its folder, never
// by device number: one may come back for another file system once one is
// unmounted.
unsigned long FileSystemType(int fd);
// Whether a file system of `type` is a local one that keeps a file's times
// as they were set when it is renamed within the file system or closed, and
// sets no time of its own then (ext2/3/4, XFS, Btrfs, tmpfs, F2FS). False
// for every other, and when it cannot be told: FAT, exFAT, NTFS and FUSE
// drivers, network file systems.
bool TypeKeepsTimes(unsigned long type);
// Whether the file system holding `fd` journals its metadata in the order
// of the changes, each commit after the data written before it (ext3 and
// ext4, XFS, Btrfs): there a file whose data is on the disk and that is
// renamed afterwards is, after a crash, either under its old name or under
// the new one with all of its data.
bool JournalKeepsOrder(int fd);
// Whether a file system of `type` is a local block one (ext2/3/4, XFS,
// Btrfs) where a file whose last name is removed while it is open stays
// whole, and shows nowhere, until it is closed, and is freed then. Network
// and FUSE file systems may rename such a file aside instead.
bool TypeFreesAtLastClose(unsigned long type);
// Whether a file system of `type` keeps a file's inode number for as long as
// the file exists. FUSE drivers need not, and fusefat, exFAT's and sshfs do
// not: a file gets a new number each time the kernel has forgotten it
// (memory pressure, a long run), so the number tells nothing there about
// which version of a file is seen. True when the type cannot be told.
bool TypeKeepsInodes(unsigned long type);

}  // namespace kelvo::platform::detail
