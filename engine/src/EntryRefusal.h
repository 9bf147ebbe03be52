#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/SkippedEntry.h"
#include "kelvo/platform/FileSystem.h"

// What the scan refuses to take from a folder's listing, and why: entries
// that are no file or folder of ours to copy (links, pipes, sockets,
// devices), names the other side or the history cannot hold (not UTF-8, a
// '\' in the name, longer than the other side allows), and names that
// differ only in letter case from another in the same folder. Each becomes
// a SkippedEntry; none of them is ever taken silently. Pure functions of
// their arguments: they run on the scan's read-ahead workers.
namespace kelvo::engine {

// For each entry of `listing`, the position of another entry whose name
// equals it without regard to case, or SIZE_MAX. Only the entries marked in
// `users` count (the scan's own files, such as the library, clash with
// nothing).
std::vector<std::size_t> CaseClashes(const platform::Listing& listing,
                                     const std::vector<char>& users);

// Why the entry `name` of `folder` (engine form, trailing '\') is refused,
// or nothing when the scan may take it. `clashesWith` names the entry it
// clashes with (empty when none); `otherNameMax` is the longest name, in
// bytes, the other side's file system allows.
std::optional<SkippedEntry> Refusal(const platform::DirEntry& entry, std::string_view name,
                                    const std::string& folder, std::string_view clashesWith,
                                    std::size_t otherNameMax);

// The entries of a listing whose names hold '\' (never listed as entries).
void AddUnrepresentable(const platform::Listing& listing, const std::string& folder,
                        std::vector<SkippedEntry>& out);

}  // namespace kelvo::engine
