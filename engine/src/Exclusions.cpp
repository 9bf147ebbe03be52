/*
 * Decides whether a path is excluded, either by its extension or by the folder it lies directly
 * in, which is compared with each listed folder under both roots.
 */
#include "Exclusions.h"

#include <algorithm>

#include "support/PathProcs.h"

namespace kelvo::engine {

Exclusions::Exclusions(const Settings& settings, const Side& dir1, const Side& dir2)
    : Exclusions(settings, dir1.root, dir2.root) {}

// The lists are held by reference, so `settings` must outlive this object; the roots are copied.
Exclusions::Exclusions(const Settings& settings, const std::string& root1, const std::string& root2)
    : extensions_(settings.extensions),
      folders_(settings.folders),
      root1_(support::RemoveTrailingBackslash(root1)),
      root2_(support::RemoveTrailingBackslash(root2)) {}

bool Exclusions::ExcludesExtension(const std::string& path) const {
    if (extensions_.count <= 0) return false;
    const std::string ext = support::GetPathPart(path, support::kPartExtension);
    // `count` is kept apart from the entries, so the smaller bounds the loop: a count of 5 with 3
    // entries checks 3.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(extensions_.count),
                                                    extensions_.entries.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (support::TextEquals(ext, extensions_.entries[i])) return true;
    }
    return false;
}

bool Exclusions::InExcludedFolder(const std::string& path) const {
    if (folders_.count <= 0) return false;
    const std::string folder =
        support::AddTrailingBackslash(support::GetPathPart(path, support::kPartFolder));
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(folders_.count), folders_.entries.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& entry = folders_.entries[i];
        // Nothing is put between root and entry, so an entry brings its own leading backslash:
        // C:\A and \Tmp give C:\A\Tmp\.
        if (support::TextEquals(folder, support::AddTrailingBackslash(root2_ + entry)) ||
            support::TextEquals(folder, support::AddTrailingBackslash(root1_ + entry)))
            return true;
    }
    return false;
}

}  // namespace kelvo::engine
