/*
 * Decides by text alone whether an engine path is well formed and lies below a given root.
 * IsInsideRoot first puts both paths through IsCleanPath, which finds where the root part ends and
 * hands the remainder to CleanComponents. That order matters: the later prefix comparison means
 * something only once ".." can no longer climb back out. No file system is asked, so the answer
 * does not depend on what exists.
 */
#include "support/RootGuard.h"

#include "kelvo/platform/CaseFold.h"

namespace kelvo::support {

namespace {

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Checks the components after `start`; a single trailing '\' is allowed
// (folder paths carry one).
bool CleanComponents(std::string_view path, std::size_t start) {
    if (path.find('\0') != std::string_view::npos) return false;
    std::string_view rest = path.substr(start);
    if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
    if (rest.empty()) return true;
    std::size_t pos = 0;
    // The loop runs while pos equals the size too, so an empty last component is seen: "a\\" with
    // two backslashes loses one above, and the other still yields an empty part and a refusal.
    while (pos <= rest.size()) {
        std::size_t next = rest.find('\\', pos);
        if (next == std::string_view::npos) next = rest.size();
        std::string_view part = rest.substr(pos, next - pos);
        if (part.empty() || part == "." || part == "..") return false;
        pos = next + 1;
    }
    return true;
}

}  // namespace

bool IsCleanPath(std::string_view path) {
    path = TrimSpaces(path);
    std::size_t start = 0;
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // \\server\share\ : skip the server and the share
        std::size_t server = path.find('\\', 2);
        // A server without a share names no folder, so "\\server" is refused, while
        // "\\server\share" passes with nothing left to check.
        if (server == std::string_view::npos) return false;
        std::size_t share = path.find('\\', server + 1);
        start = share == std::string_view::npos ? path.size() : share + 1;
    } else if (path.size() >= 2 && path[1] == ':') {
        // "C:\x" is checked from index 3, the drive-relative "C:x" from index 2.
        start = (path.size() >= 3 && path[2] == '\\') ? 3 : 2;
    } else if (!path.empty() && path[0] == '\\') {
        start = 1;
    }
    return CleanComponents(path, start);
}

bool IsInsideRoot(std::string_view path, std::string_view root) {
    path = TrimSpaces(path);
    root = TrimSpaces(root);
    if (root.empty() || !IsCleanPath(root) || !IsCleanPath(path)) return false;
    std::string base(root);
    // The closing backslash keeps siblings out: root "C:\Data" becomes "C:\Data\", which
    // "C:\Data2\x" does not start with.
    if (base.back() != '\\') base.push_back('\\');
    // The root itself is not inside the root, so equal length is refused as well.
    if (path.size() <= base.size()) return false;
    if (!platform::EqualsNoCase(path.substr(0, base.size()), base)) return false;
    std::string_view below = path.substr(base.size());
    // "C:\" followed by a second backslash counts as clean, because CleanComponents drops one
    // trailing backslash; here it would leave just "\" below the root, which names no entry.
    return !below.empty() && below != "\\";
}

}  // namespace kelvo::support
