/*
 * Each root is walked into a map from folded relative path to size and last-write second, and the
 * two maps are then compared key by key. Both walks use the same folded exclusion lists, so the
 * two sides are filtered alike. File contents are not read: equal size and second count as the
 * same file.
 */
#include "TreeDifferences.h"

#include <filesystem>
#include <map>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "kelvo/platform/CaseFold.h"

namespace kvhost {

namespace {

namespace fs = std::filesystem;

// Parts are folded to match Walk's folded names byte for byte, and empty ones dropped: "TMP,,Bak"
// split at ',' gives "tmp" and "bak".
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        if (!part.empty()) parts.push_back(kelvo::platform::FoldCase(part));
    }
    return parts;
}

struct Seen {
    uintmax_t size = 0;
    int64_t second = 0;
};

// Every regular file below `root` by its folded relative path ("\a\b.txt").
bool Walk(const std::string& root, const std::string& libName, const std::vector<std::string>& exts,
          const std::vector<std::string>& folders, std::map<std::string, Seen>& out) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) return false;
    const std::string lib = kelvo::platform::FoldCase(libName);
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        const fs::directory_entry& e = *it;
        // is_regular_file follows links, so a link to a file would pass without the second test.
        if (!e.is_regular_file(ec) || e.is_symlink(ec)) continue;
        const fs::path relative = fs::relative(e.path(), root, ec);
        if (ec) continue;
        std::string key;
        for (const fs::path& part : relative) key += "\\" + part.string();
        key = kelvo::platform::FoldCase(key);
        const std::string name = kelvo::platform::FoldCase(e.path().filename().string());
        const bool atRoot = relative.has_parent_path() == false;
        if (atRoot && name == lib) continue;
        if (name.rfind(".kvsync-tmp-", 0) == 0) continue;
        const std::size_t dot = name.rfind('.');
        // Only the last extension counts: "a.tar.gz" is tested as "gz". A name whose only dot
        // comes first, such as ".profile", has none.
        if (dot != std::string::npos && dot > 0) {
            const std::string ext = name.substr(dot + 1);
            bool excluded = false;
            for (const std::string& x : exts) excluded = excluded || x == ext;
            if (excluded) continue;
        }
        // "\a\b.txt" gives "\a", which must equal a listed folder exactly. A file at the root
        // gives "", which Split never lists.
        const std::string folder = key.substr(0, key.rfind('\\'));
        bool excluded = false;
        for (const std::string& f : folders) excluded = excluded || f == folder;
        if (excluded) continue;
        Seen seen;
        seen.size = e.file_size(ec);
        const auto time = e.last_write_time(ec);
        // Fractions are dropped, so times within the same second compare equal.
        seen.second =
            std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
        out[key] = seen;
    }
    return true;
}

}  // namespace

long CountDifferingFiles(const Roots& roots, const std::string& libName,
                         const std::string& extExclusions, const std::string& folderExclusions) {
    const std::vector<std::string> exts = Split(extExclusions, ',');
    const std::vector<std::string> folders = Split(folderExclusions, '|');
    std::map<std::string, Seen> one, two;
    if (!Walk(roots.dir1.native, libName, exts, folders, one) ||
        !Walk(roots.dir2.native, libName, exts, folders, two))
        return -1;
    long differing = 0;
    for (const auto& [key, a] : one) {
        auto it = two.find(key);
        if (it == two.end() || it->second.size != a.size || it->second.second != a.second)
            ++differing;
    }
    // Only keys missing from the first map are added, since shared ones were judged above. With a
    // and b on one side, a changed b and c on the other, the result is 3.
    for (const auto& [key, b] : two) {
        if (one.find(key) == one.end()) ++differing;
    }
    return differing;
}

}  // namespace kvhost
