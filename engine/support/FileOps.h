#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvo/platform/FileSystem.h"

// File operations the synchronization needs beyond plain copying.
namespace kelvo::support {

// One path or several separated by NUL characters; to the trash when
// `recycle` is set (a NUL is then appended to `files`). Errors are swallowed.
void DeleteFiles(platform::FileSystem& fs, std::string& files, bool& recycle);
// Returns 0 when every listed path went to the trash, otherwise the first
// failure's error number.
int32_t RecycleFiles(platform::FileSystem& fs, const std::vector<std::string>& list);
// Creates every missing folder of the chain; errors are swallowed.
void CreateFolderPath(platform::FileSystem& fs, const std::string& path);
// The date text form written by FormatModifiedTime and read here.
bool SetFileModifiedTime(platform::FileSystem& fs, const std::string& path,
                         const std::string& dateText);
std::string FormatModifiedTime(double date);
bool FileExists(platform::FileSystem& fs, const std::string& path, uint32_t attributeMask);

// The engine's own plain file operations.
// Clears the destination's attributes when it exists, copies, then gives
// the destination the source's attributes (that last step ignoring errors).
void CopyFileWithAttributes(platform::FileSystem& fs, const std::string& source,
                            const std::string& destination);
// Clears the attributes, then deletes. Errors are raised.
void ForceDeleteFile(platform::FileSystem& fs, const std::string& path);
// Removes a file of the engine's own (a temporary file that went nowhere),
// clearing its attributes when a plain delete fails. A failure is ignored:
// the file keeps its reserved name, and the next run removes what an ended
// run left behind.
void RemoveOwnFile(platform::FileSystem& fs, const std::string& path);

}  // namespace kelvo::support
