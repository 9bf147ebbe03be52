#pragma once

#include <string>
#include <string_view>

// The guard that keeps every write, rename and deletion inside a
// synchronized root, whatever a library file or a dialog says.
namespace kelvo::support {

// True when `path` names an entry strictly below `root` (compared without
// regard to case) and holds no empty, "." or ".." component and no NUL.
bool IsInsideRoot(std::string_view path, std::string_view root);

// True when `path` has no empty, "." or ".." component and no NUL after
// its root ("C:\", "\\server\share\" or "\").
bool IsCleanPath(std::string_view path);

}  // namespace kelvo::support
