#include "NotingFileSystem.h"

#include "kelvo/platform/CaseFold.h"
#include "support/ReservedNames.h"

namespace kelvo::engine {

namespace {

std::string_view WithoutTrailingBackslash(std::string_view path) {
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return path;
}

// The folder holding `path`, with its trailing '\\'; empty when the path
// names no folder.
std::string_view FolderOf(std::string_view path) {
    path = WithoutTrailingBackslash(path);
    const std::size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view NameOf(std::string_view path) {
    path = WithoutTrailingBackslash(path);
    const std::size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The folded form of a path (as platform::FoldCase gives it), plain ASCII
// folded here without the platform's tables.
std::string Folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) return platform::FoldCase(text);
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

bool ChangeNotes::SinceScan() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sinceScan_;
}

void ChangeNotes::ScanStarts() {
    std::lock_guard<std::mutex> lock(mutex_);
    sinceScan_ = true;
    lastFolder_.clear();
    folders_.clear();
    trees_.clear();
}

void ChangeNotes::Lose() {
    std::lock_guard<std::mutex> lock(mutex_);
    sinceScan_ = false;
    lastFolder_.clear();
    folders_.clear();
    trees_.clear();
}

void ChangeNotes::EntryChanged(std::string_view path) {
    std::lock_guard<std::mutex> lock(mutex_);
    NoteFolderOf(path);
}

// The lock is held.
void ChangeNotes::NoteFolderOf(std::string_view path) {
    if (!sinceScan_) return;
    const std::string_view folder = FolderOf(path);
    // A run changes one folder many times in a row (a copy, then its
    // rename into place, then the next file).
    if (folder.empty() || folder == lastFolder_) return;
    lastFolder_.assign(folder);
    folders_.insert(Folded(folder));
}

void ChangeNotes::TreeChanged(std::string_view path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sinceScan_) return;
    NoteFolderOf(path);
    std::string tree = Folded(WithoutTrailingBackslash(path));
    tree.push_back('\\');
    trees_.insert(std::move(tree));
}

bool ChangeNotes::Changed(std::string_view folder) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sinceScan_) return true;
    if (folders_.empty() && trees_.empty()) return false;
    const std::string folded = Folded(folder);
    if (folders_.count(folded)) return true;
    if (trees_.empty()) return false;
    // The folder itself or a folder above it made, renamed or removed.
    for (std::size_t at = folded.find('\\'); at != std::string::npos;
         at = folded.find('\\', at + 1)) {
        if (trees_.count(folded.substr(0, at + 1))) return true;
    }
    return false;
}

platform::CopyResult NotingFileSystem::CopyFile(const std::string& source,
                                                const std::string& destination,
                                                const platform::CopyProgress& progress) {
    notes_->EntryChanged(destination);
    return Target().CopyFile(source, destination, progress);
}

void NotingFileSystem::DeleteFile(const std::string& path) {
    notes_->EntryChanged(path);
    Target().DeleteFile(path);
}

void NotingFileSystem::CreateFolder(const std::string& path) {
    notes_->TreeChanged(path);
    Target().CreateFolder(path);
}

void NotingFileSystem::RemoveFolder(const std::string& path) {
    notes_->TreeChanged(path);
    Target().RemoveFolder(path);
}

void NotingFileSystem::Rename(const std::string& from, const std::string& to, bool replace) {
    if (support::IsReservedTempName(NameOf(from))) {
        // The engine's own temporary file going into place: a file, with
        // no tree below it.
        notes_->EntryChanged(from);
        notes_->EntryChanged(to);
    } else {
        // A file or a folder: for a file, the "tree" below it holds nothing.
        notes_->TreeChanged(from);
        notes_->TreeChanged(to);
    }
    Target().Rename(from, to, replace);
}

std::unique_ptr<platform::File> NotingFileSystem::Open(const std::string& path,
                                                       platform::OpenMode mode) {
    if (mode != platform::OpenMode::Read) notes_->EntryChanged(path);
    return Target().Open(path, mode);
}

std::string NotingFileSystem::CreateUniqueFile(const std::string& folder,
                                               const std::string& prefix) {
    // Any name in the folder: the one made is not known before.
    notes_->EntryChanged(std::string(WithoutTrailingBackslash(folder)) + "\\x");
    return Target().CreateUniqueFile(folder, prefix);
}

void NotingFileSystem::Recycle(const std::string& path) {
    notes_->TreeChanged(path);
    Target().Recycle(path);
}

void NotingFileSystem::RecycleAs(const std::string& path, const std::string& nameInTrash) {
    notes_->TreeChanged(path);
    Target().RecycleAs(path, nameInTrash);
}

}  // namespace kelvo::engine
