#include "HeldFolders.h"

#include <fcntl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Beneath.h"
#include "ConfinedRoots.h"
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

bool SameStamp(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether `relative` beneath the folder's root still names the folder
// `now` describes.
bool StillBeneathRoot(const HeldFolder& folder, const struct stat& now) {
    if (!folder.root || !folder.root->fd.Valid()) return false;
    UniqueFd there(OpenBeneath(folder.root->fd.Get(), folder.relative, O_PATH | O_DIRECTORY, 0,
                               Links::Refuse));
    struct stat st {};
    return there.Valid() && fstat(there.Get(), &st) == 0 && st.st_dev == now.st_dev &&
           st.st_ino == now.st_ino;
}

}  // namespace

void HoldFolders(bool hold) {
    ThreadHold& h = Hold();
    if (hold) {
        ++h.depth;
        return;
    }
    if (h.depth > 0 && --h.depth == 0) h.folders.clear();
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
    if (fstat(folder->fd.Get(), &now) != 0 || !S_ISDIR(now.st_mode) || !SameStamp(now, folder->st))
        return nullptr;  // changed by someone else: reached anew
    // A folder above it renamed or moved by another program leaves the
    // folder itself as it was: it is used only while it is still the
    // folder its path names beneath the root, without links (one open of
    // the path; its contents are not looked at again).
    if (!StillBeneathRoot(*folder, now)) return nullptr;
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
