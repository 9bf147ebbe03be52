#pragma once

// The content of one open file copied into another, and what makes the copy
// the source's: its mode bits, both times, its DOS attributes, checked
// against the source as it was when it was opened.

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "kelvo/platform/FileSystem.h"

namespace kelvo::platform::detail {

// Copies the regular file open as `in` (`opened`: its fstat taken when it
// was opened) into the new, empty file open as `out`; then fails when the
// source changed meanwhile (its size or modification time is not what it
// was), and gives the copy the source's mode bits, both its times and its
// DOS attributes. Returns the source's time and the time the copy holds.
// Throws kelvo::Error naming `source` or `destination`; a mode or attribute
// that the file system of `destinationHost` cannot keep is noted instead
// (Notices.h). `progress`, when set, hears how many bytes are in.
// `timesKept` tells whether the destination's file system keeps the time
// on a rename or a link (KeepsTimesOnRename of its folder): the result's
// timeKeptByRename.
CopyResult CopyOpenFile(int in, const struct stat& opened, int out, const std::string& source,
                        const std::string& destination, std::string_view destinationHost,
                        bool timesKept, const CopyProgress& progress = nullptr);

}  // namespace kelvo::platform::detail
