#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvo/EnginePath.h"
#include "kelvo/FolderProbe.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/HostUI.h"

// The engine's stateless path, list, existence, time and message procedures.
// Paths are engine-form (Windows) paths; the pure path text comes from
// kelvo/EnginePath.h, which the dialogs and hosts use as well.
namespace kelvo::support {

using kelvo::FolderExists;
using kelvo::FolderIsWritable;
using path::AddTrailingBackslash;
using path::IsBlank;
using path::RebasePath;
using path::RemoveTrailingBackslash;
using path::TextEquals;
using path::Trim;

// Part numbers of GetPathPart.
inline constexpr int kPartFolder = 0;
inline constexpr int kPartName = 1;
inline constexpr int kPartExtension = 2;
inline constexpr int kPartRoot = 5;

bool PathExists(platform::FileSystem& fs, const std::string& path, bool bStrip);
std::string GetPathPart(const std::string& path, int part = kPartFolder, bool bStrip = true);
// Fills `list` with items 0..k (item 0 and item k empty) and returns the
// count k - 1: the entries are list[1] .. list[count]. Counts are 32-bit:
// a list of any length a machine can hold is split, never an overflow.
int32_t SplitList(std::vector<std::string>& list, const std::string& s,
                  const std::string& separator, bool bNoDoubleEnd);
// "" on failure; the file exists when the call returns.
std::string MakeTempFileName(platform::FileSystem& fs, const std::string& prefix,
                             const std::string& folder = "");
std::string TrimAtNull(const std::string& s);
double FileTimeToDate(int64_t fileTime);
// Throws when the platform cannot remove a folder.
// False at the first file (or link, or entry that cannot be named) found
// below `folder`; folders already removed before that stay removed.
bool RemoveEmptyFolderTree(platform::FileSystem& fs, const std::string& folder, bool bForce);

// The error a message box reports: number and description of the error in
// hand (the "current error").
struct CurrentError {
    int32_t number = 0;
    std::string description;
};
// Shows the message with the critical icon and OK (and Cancel unless
// bOkOnly); True when OK was pressed. A host that cannot ask (the headless
// one) raises its error to the caller rather than answering for the user.
bool ShowErrorMessage(platform::HostUI& ui, const std::string& moduleName,
                      const std::string& message, const std::string& extraText, bool bOkOnly,
                      const CurrentError& error);

}  // namespace kelvo::support
