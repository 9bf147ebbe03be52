#pragma once

#include <optional>
#include <string>

// The two folders a run works on: what the user typed, made absolute and
// canonical, checked, and converted to the engine's path form.
namespace kvhost {

struct Root {
    std::string native;  // canonical host path, no trailing '/' (except "/")
    std::string engine;  // the same in engine form ("\home\ann")
};

struct Roots {
    Root dir1;
    Root dir2;
};

// Resolves both folders. A folder that is missing, is not a folder, cannot
// be listed, or cannot be named in engine form, and two folders that are the
// same or lie one inside the other, are refused: returns nullopt with a
// one-line reason. (A root that cannot be read must never pass for an empty
// folder: the run would then delete every file on the other side.)
std::optional<Roots> ResolveRoots(const std::string& typed1, const std::string& typed2,
                                  std::string& reason);

// Engine-path helpers for the host's own reporting.
// Whether `path` lies inside `root` (both in engine form, case ignored).
bool IsUnder(const std::string& path, const std::string& root);
// `path` moved from below `from` to below `to` (engine form); `path` itself
// when it does not lie below `from`.
std::string Rebase(const std::string& path, const std::string& from, const std::string& to);
// The host form of an engine path, for printing; the engine text itself
// when it maps to no host path.
std::string ToNative(const std::string& enginePath);

}  // namespace kvhost
