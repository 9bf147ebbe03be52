#include "HeldFolders.h"

#include <fcntl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Beneath.h"
#include "ConfinedRoots.h"
#include "LastLinkRelease.h"
#include "kelvo/platform/CaseFold.h"

namespace kelvo::platform::detail {

namespace {

// A run of changes goes folder by folder, so a few suffice (the source and
// target folder of a copy, with a few of their neighbours).
constexpr std::size_t kFoldersHeld = 16;

struct ThreadHold {
    int depth = 0;
    std::vector<std::shared_ptr<HeldFolder>> folders;  // most recently used first
};

ThreadHold& Hold() {
    thread_local ThreadHold hold;
    return hold;
}

// The folder that `relative` beneath the folder's root names now, opened
// without links, when it is still the held folder; `now` gets its stat.
UniqueFd StillBeneathRoot(const HeldFolder& folder, struct stat& now) {
    if (!folder.root || !folder.root->fd.Valid()) return UniqueFd();
    UniqueFd there(OpenBeneath(folder.root->fd.Get(), folder.relative, O_PATH | O_DIRECTORY, 0,
                               Links::Refuse));
    if (!there.Valid() || fstat(there.Get(), &now) != 0 || !S_ISDIR(now.st_mode) ||
        now.st_dev != folder.st.st_dev || now.st_ino != folder.st.st_ino)
        return UniqueFd();
    return there;
}

}  // namespace

void HoldFolders(bool hold) {
    ThreadHold& h = Hold();
    if (hold) {
        ++h.depth;
        return;
    }
    if (h.depth > 0 && --h.depth == 0) {
        h.folders.clear();
        // The run's changes end with the files they removed freed.
        FinishReleases();
    }
}

bool FoldersHeldHere() {
    return Hold().depth > 0;
}

std::shared_ptr<HeldFolder> ReuseFolder(const OpenRoot* root, std::string_view relative,
                                        struct stat& now) {
    ThreadHold& h = Hold();
    if (h.depth == 0) return nullptr;
    auto it = std::find_if(h.folders.begin(), h.folders.end(), [&](const auto& f) {
        return f->root.get() == root && f->relative == relative;
    });
    if (it == h.folders.end()) return nullptr;
    std::shared_ptr<HeldFolder> folder = *it;
    h.folders.erase(it);
    // A folder above it renamed or moved by another program leaves the
    // folder itself as it was: it is used only while it is still the
    // folder its path names beneath the root, without links (one open of
    // the path; its contents are not looked at again). That open's stat is
    // the held folder's own: what it shows now, for the names cached of it.
    // (Its descriptor stays the one held: others of the same operation may
    // be using it, and the one just opened reaches the same folder.)
    if (!StillBeneathRoot(*folder, now).Valid()) return nullptr;
    folder->st = now;
    h.folders.insert(h.folders.begin(), folder);
    return folder;
}

std::shared_ptr<HeldFolder> KeepFolder(const std::shared_ptr<const OpenRoot>& root,
                                       std::string_view relative, UniqueFd& fd,
                                       const struct stat& st) {
    ThreadHold& h = Hold();
    if (h.depth == 0 || !root) return nullptr;
    auto folder = std::make_shared<HeldFolder>();
    folder->root = root;
    folder->relative.assign(relative);
    folder->fd = std::move(fd);
    folder->st = st;
    std::erase_if(h.folders, [&](const auto& f) {
        return f->root == root && f->relative == folder->relative;
    });
    if (h.folders.size() >= kFoldersHeld) h.folders.pop_back();
    h.folders.insert(h.folders.begin(), folder);
    return folder;
}

bool HoldingFolders() {
    return Hold().depth > 0;
}

void LetGoOfFoldersAt(const OpenRoot* root, std::string_view relative) {
    std::erase_if(Hold().folders, [&](const std::shared_ptr<HeldFolder>& f) {
        if (f->root.get() != root) return false;
        const std::string_view held = f->relative;
        if (held.size() < relative.size()) return false;
        if (held.size() > relative.size() && held[relative.size()] != '/') return false;
        return EqualsNoCase(held.substr(0, relative.size()), relative);
    });
}

std::size_t HeldFolderCount() {
    return Hold().folders.size();
}

}  // namespace kelvo::platform::detail
