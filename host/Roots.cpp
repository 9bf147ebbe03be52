/*
 * Turns the two folders a user typed into a checked pair of roots, each held as a host path and as
 * an engine path. Each folder is made absolute, resolved to its canonical form, opened and read
 * through, and then converted; the first step that fails writes its reason and ends the work. The
 * pair is then compared as canonical host paths, and equal or nested folders are refused. The
 * small functions at the end pass path questions on to the engine's path helpers.
 */
#include "Roots.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kelvo/EnginePath.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/Paths.h"

namespace kvhost {

namespace fs = std::filesystem;

namespace {

// On failure the result is empty and reason holds one line that starts with `which`; on success
// reason is left untouched.
std::optional<Root> ResolveOne(const std::string& typed, const char* which, std::string& reason) {
    if (typed.empty()) {
        reason = std::string(which) + " is empty";
        return std::nullopt;
    }
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(typed), ec);
    if (ec) {
        reason = std::string(which) + " '" + typed + "': " + ec.message();
        return std::nullopt;
    }
    // Resolves symbolic links and ".." and requires the folder to exist. The comparisons in
    // ResolveRoots rely on this, since they look at the path text alone.
    fs::path canonical = fs::canonical(absolute, ec);
    if (ec) {
        reason = std::string(which) + " '" + typed + "' cannot be reached: " + ec.message();
        return std::nullopt;
    }
    if (!fs::is_directory(canonical, ec)) {
        reason = std::string(which) + " '" + canonical.string() + "' is not a folder";
        return std::nullopt;
    }
    // Listing it for real is the only sure test (root bypasses access()).
    DIR* dir = opendir(canonical.c_str());
    if (dir == nullptr) {
        reason = std::string(which) + " '" + canonical.string() +
                 "' cannot be listed: " + std::strerror(errno);
        return std::nullopt;
    }
    // readdir returns null both at the end and on an error, and errno tells them apart only if it
    // was cleared beforehand.
    errno = 0;
    while (readdir(dir) != nullptr) {
    }
    // Saved before closedir, which may change errno.
    const int readError = errno;
    closedir(dir);
    if (readError != 0) {
        reason = std::string(which) + " '" + canonical.string() +
                 "' cannot be read: " + std::strerror(readError);
        return std::nullopt;
    }
    Root root;
    root.native = canonical.string();
    try {
        root.engine = kelvo::platform::NativeToEngine(root.native);
    } catch (const kelvo::Error& e) {
        reason = std::string(which) + " '" + root.native + "': " + e.Description();
        return std::nullopt;
    }
    return root;
}

}  // namespace

std::optional<Roots> ResolveRoots(const std::string& typed1, const std::string& typed2,
                                  std::string& reason) {
    std::optional<Root> a = ResolveOne(typed1, "DIR1", reason);
    if (!a) return std::nullopt;
    std::optional<Root> b = ResolveOne(typed2, "DIR2", reason);
    if (!b) return std::nullopt;
    if (a->native == b->native) {
        reason = "DIR1 and DIR2 are the same folder ('" + a->native + "')";
        return std::nullopt;
    }
    // Folders whose names differ only in letter case are two folders here;
    // the engine tells the rest apart by device and inode (links, a file
    // system that ignores case).
    auto contains = [](const std::string& outer, const std::string& inner) {
        return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
               (outer.back() == '/' || inner[outer.size()] == '/');
    };
    // Tested in both directions, since either folder may be the outer one.
    if (contains(a->native, b->native) || contains(b->native, a->native)) {
        reason = "DIR1 '" + a->native + "' and DIR2 '" + b->native +
                 "' overlap: one lies inside the other";
        return std::nullopt;
    }
    return Roots{*a, *b};
}

bool IsUnder(const std::string& path, const std::string& root) {
    return kelvo::path::StartsWithFolder(path, root);
}

std::string Rebase(const std::string& path, const std::string& from, const std::string& to) {
    return kelvo::path::MovedBelow(path, from, to);
}

// A path with no host form is returned unchanged, so messages still have something to show; the
// caller cannot tell this case from a converted path.
std::string ToNative(const std::string& enginePath) {
    std::optional<std::string> native = kelvo::platform::EngineToNative(enginePath);
    return native ? *native : enginePath;
}

}  // namespace kvhost
