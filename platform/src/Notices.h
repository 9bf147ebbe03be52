#pragma once

// Operations a file system lacked where no fallback served, told once per
// run and root: the first entry it happened to is named, later ones are
// not told again.

#include <string>
#include <string_view>
#include <vector>

#include "kelvo/platform/FileSystem.h"

namespace kelvo::platform::detail {

// `host` is the entry's host path (it tells the root), `enginePath` names
// it, `text` says what could not be done.
void NoteMissing(std::string_view host, const std::string& enginePath, const std::string& text);

// The notices not handed out yet.
std::vector<Notice> TakeRecordedNotices();

// A new run: every operation may be told again.
void ResetNotices();

}  // namespace kelvo::platform::detail
