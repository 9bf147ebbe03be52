#include "DirectoryScanner.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "ScanClock.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"
#include "support/PathProcs.h"
#include "support/ReservedNames.h"
#include "support/RootGuard.h"

namespace kelvo::engine {

namespace {

namespace attr = platform::attr;

// Every entry, hidden and system ones included. The scan looks at nothing
// but the kind (folder, link), the time and the size of an entry, so the
// listing need not read each entry's DOS attributes.
constexpr uint32_t kListMask =
    attr::kHidden | attr::kSystem | attr::kDirectory | platform::kListKindsOnly;

// The desktop trash folders kept at the top of a mount: ".Trash" and
// ".Trash-<uid>".
bool IsTrashFolderName(std::string_view name) {
    if (name == ".Trash") return true;
    constexpr std::string_view prefix = ".Trash-";
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
    for (char c : name.substr(prefix.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::string> ResolvedHostPath(platform::FileSystem& fs, const std::string& path) {
    std::optional<std::string> host = fs.HostPath(path);
    if (!host) return std::nullopt;
    if (char* real = ::realpath(host->c_str(), nullptr)) {
        std::string resolved(real);
        std::free(real);
        return resolved;
    }
    return host;
}

// True when the root folder is the top of a mounted file system (its parent
// lies on another device, or it is its own parent).
bool IsMountTop(platform::FileSystem& fs, const std::string& root) {
    std::optional<std::string> host = ResolvedHostPath(fs, root);
    if (!host) return false;
    struct stat self {};
    struct stat parent {};
    if (::stat(host->c_str(), &self) != 0) return false;
    if (::stat((*host + "/..").c_str(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

bool IsLinkToFolder(platform::FileSystem& fs, const std::string& path) {
    std::optional<std::string> host = fs.HostPath(path);
    struct stat target {};
    return host && ::stat(host->c_str(), &target) == 0 && S_ISDIR(target.st_mode);
}

// The root of a side as the scan starts it: trimmed, with its trailing
// backslash. Fails with a clear error when it is blank, missing or no folder.
std::string CheckRoot(platform::FileSystem& fs, const Side& side) {
    if (support::IsBlank(side.root)) {
        throw Error(err::kPathNotFound, std::string("The folder of ") + side.word +
                                            " is not set (" + side.property + " is blank)");
    }
    const std::string folder = support::AddTrailingBackslash(side.root);
    const std::string bare = support::RemoveTrailingBackslash(folder);
    // The library keeps only records that lie cleanly below their root; a
    // root spelled with "." or ".." would lose every record at the next load.
    if (!support::IsCleanPath(bare)) {
        throw Error(err::kBadFileName, std::string("The folder of ") + side.word +
                                           " must be named without '.' or '..' parts: '" + bare +
                                           "'");
    }
    std::optional<uint32_t> attributes = fs.GetAttributes(bare);
    if (!attributes) {
        throw Error(err::kPathNotFound,
                    std::string("The folder of ") + side.word + " does not exist: '" + bare + "'");
    }
    // A root may be a link to a folder (the user named it so); the links
    // inside it are never followed.
    if ((*attributes & attr::kReparsePoint) && IsLinkToFolder(fs, bare)) return folder;
    if (!(*attributes & attr::kDirectory)) {
        throw Error(err::kPathFileAccess,
                    std::string("The folder of ") + side.word + " is not a folder: '" + bare + "'");
    }
    return folder;
}

// Two roots overlap when they name the same folder or one lies inside the
// other, in engine form (without regard to case) or on the host (links and
// letter case resolved).
void CheckRootsApart(platform::FileSystem& fs, const std::string& root1, const std::string& root2) {
    auto inside = [](const std::string& outer, const std::string& inner, char sep) {
        if (inner.size() < outer.size()) return false;
        if (inner.compare(0, outer.size(), outer) != 0) return false;
        return inner.size() == outer.size() || outer.back() == sep || inner[outer.size()] == sep;
    };
    const std::string folded1 = platform::FoldCase(root1);
    const std::string folded2 = platform::FoldCase(root2);
    bool overlap = inside(folded1, folded2, '\\') || inside(folded2, folded1, '\\');
    if (!overlap) {
        std::optional<std::string> host1 =
            ResolvedHostPath(fs, support::RemoveTrailingBackslash(root1));
        std::optional<std::string> host2 =
            ResolvedHostPath(fs, support::RemoveTrailingBackslash(root2));
        if (host1 && host2) overlap = inside(*host1, *host2, '/') || inside(*host2, *host1, '/');
    }
    if (overlap) {
        throw Error(err::kInvalidArgument,
                    "The folders of dir1 ('" + support::RemoveTrailingBackslash(root1) +
                        "') and dir2 ('" + support::RemoveTrailingBackslash(root2) +
                        "') overlap: they are the same folder or one lies inside the other");
    }
}

class Scanner {
  public:
    Scanner(const Bindings& host, const Settings& settings, LibItemCollection& files,
            LibItemCollection& folders, const Side& side)
        : host_(host),
          fs_(host.fs),
          settings_(settings),
          files_(files),
          folders_(folders),
          side_(side) {}

    void Run(const std::string& root) {
        skipTrash_ = IsMountTop(fs_, support::RemoveTrailingBackslash(root));
        std::vector<std::string> pending;
        pending.push_back(root);
        bool atRoot = true;
        std::vector<std::string> subFolders;
        while (!pending.empty()) {
            std::string folder = std::move(pending.back());
            pending.pop_back();
            subFolders.clear();
            ScanOne(folder, atRoot, subFolders);
            atRoot = false;
            // Depth first, each folder's sub-folders in listing order.
            for (auto it = subFolders.rbegin(); it != subFolders.rend(); ++it)
                pending.push_back(std::move(*it));
        }
    }

  private:
    // Runs one action of a folder's listing; a failure goes to the error
    // path: with ShowUI the user may retry it or cancel, without it the
    // error is raised again with the entry named in its source.
    template <typename Action>
    void Guarded(std::string_view entryName, Action&& action) {
        for (;;) {
            try {
                action();
                return;
            } catch (const Error& e) {
                std::string message = "A problem has occurred while reading '";
                message.append(entryName);
                message.push_back('\'');
                if (settings_.showUI && host_.ui) {
                    if (support::ShowErrorMessage(*host_.ui, "CSyncEngine", message, "", false,
                                                  {e.Number(), e.Description()}))
                        continue;
                    throw;
                }
                throw Error(e.Number(), e.Description(), message + " - " + e.Description());
            }
        }
    }

    platform::Listing List(const std::string& folder, bool atRoot) {
        const std::string pattern = folder + "*.*";
        platform::Listing listing;
        if (atRoot) {
            try {
                listing = fs_.List(pattern, kListMask);
            } catch (const Error& e) {
                throw Error(e.Number(),
                            std::string("The folder of ") + side_.word + " cannot be read: '" +
                                support::RemoveTrailingBackslash(folder) + "': " + e.Description());
            }
            return listing;
        }
        Guarded(folder, [&] {
            try {
                listing = fs_.List(pattern, kListMask);
            } catch (const Error&) {
                // A folder removed (or replaced) since its parent was listed
                // is simply empty; one that is there but unreadable is not.
                std::optional<uint32_t> now =
                    fs_.GetAttributes(support::RemoveTrailingBackslash(folder));
                if (!now || !(*now & attr::kDirectory) || (*now & attr::kReparsePoint)) {
                    listing = {};
                    return;
                }
                throw;
            }
        });
        return listing;
    }

    void ScanOne(const std::string& folder, bool atRoot, std::vector<std::string>& subFolders) {
        auto record = std::make_shared<CSyncLibItem>();
        record->SetFile(folder);
        auto items = std::make_shared<LibItemCollection>();
        record->SetSubItems(items);
        folders_.Add(record, record->File());

        platform::Listing listing = List(folder, atRoot);
        items->Reserve(listing.entries.size());
        for (platform::DirEntry& entry : listing.entries) {
            std::string_view name = entry.name;
            if (std::size_t nul = name.find('\0'); nul != std::string_view::npos)
                name = name.substr(0, nul);
            if (name.empty() || name == "." || name == "..") continue;
            // Links are never followed and never listed.
            if (entry.attributes & attr::kReparsePoint) continue;
            // The engine's own half-written files are not the user's.
            if (support::IsReservedTempName(name)) continue;
            if (entry.attributes & attr::kDirectory) {
                if (atRoot && skipTrash_ && IsTrashFolderName(name)) continue;
                std::string sub;
                sub.reserve(folder.size() + name.size() + 1);
                sub.append(folder).append(name).push_back('\\');
                subFolders.push_back(std::move(sub));
                continue;
            }
            if (name == settings_.libName) continue;
            path_.assign(folder).append(name);
            auto file = std::make_shared<CSyncLibItem>();
            file->SetFile(path_);
            file->SetModifiedDate(clock_.ToDate(entry.lastWriteTime));
            file->SetFileSize(CSyncLibItem::LowSize(entry.size));
            file->SetWasLocked(false);
            items->Add(file);
            Guarded(name, [&] { files_.Add(file, file->File()); });
        }
    }

    const Bindings& host_;
    platform::FileSystem& fs_;
    const Settings& settings_;
    LibItemCollection& files_;
    LibItemCollection& folders_;
    const Side& side_;
    ScanClock clock_;
    bool skipTrash_ = false;
    std::string path_;
};

// How many records the side had last time: the collections start with
// room for that many.
std::size_t Hint(const CollectionPtr& a, const CollectionPtr& b) {
    std::size_t n = 0;
    if (a) n = static_cast<std::size_t>(a->Count());
    if (b) n = std::max(n, static_cast<std::size_t>(b->Count()));
    return n;
}

void ScanSide(const Bindings& host, const Settings& settings, const Side& side,
              const std::string& root) {
    Scanner scanner(host, settings, *side.files, *side.folders, side);
    scanner.Run(root);
}

// Gives the side new, empty scan collections.
void StartScan(Side& side) {
    const std::size_t files = Hint(side.files, side.library);
    const std::size_t folders = Hint(side.folders, side.libraryFolders);
    side.files = std::make_shared<LibItemCollection>();
    side.folders = std::make_shared<LibItemCollection>();
    side.files->Reserve(files);
    side.folders->Reserve(folders);
}

}  // namespace

bool LoadPhysicalDirs(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2) {
    // A root that is blank, missing or no folder would scan as empty, and an
    // empty side makes every file of the other side look deleted: refuse.
    const std::string root1 = CheckRoot(host.fs, dir1);
    const std::string root2 = CheckRoot(host.fs, dir2);
    CheckRootsApart(host.fs, root1, root2);

    StartScan(dir1);
    StartScan(dir2);
    host.events.RaiseWorkStatus(-1, 0, "Gathering list of files from dir1...");
    ScanSide(host, settings, dir1, root1);
    host.events.RaiseWorkStatus(-1, 0, "Gathering list of files from dir2...");
    ScanSide(host, settings, dir2, root2);
    return false;  // no file is tested for locks
}

}  // namespace kelvo::engine
