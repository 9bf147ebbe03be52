#pragma once

#include <string>

#include "Settings.h"
#include "Side.h"

namespace kelvo::engine {

// The host's exclusions as they apply to the paths of a pair: extensions
// anywhere, folders named relative to either root.
class Exclusions {
  public:
    Exclusions(const Settings& settings, const Side& dir1, const Side& dir2);
    Exclusions(const Settings& settings, const std::string& root1, const std::string& root2);

    // True when the extension of `path` is one of the excluded extensions
    // (without regard to case).
    bool ExcludesExtension(const std::string& path) const;
    // True when the folder `path` lies directly in is an excluded folder of
    // either root.
    bool InExcludedFolder(const std::string& path) const;
    // False when no extension and no folder is excluded: nothing is, then.
    bool Any() const { return extensions_.count > 0 || folders_.count > 0; }
    bool Excludes(const std::string& path) const {
        return ExcludesExtension(path) || InExcludedFolder(path);
    }

  private:
    const ExclusionList& extensions_;
    const ExclusionList& folders_;
    std::string root1_;  // without a trailing backslash
    std::string root2_;
};

}  // namespace kelvo::engine
