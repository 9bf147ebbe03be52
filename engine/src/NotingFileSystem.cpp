#include "NotingFileSystem.h"

#include "kelvo/platform/CaseFold.h"

namespace kelvo::engine {

namespace {

std::string_view WithoutTrailingBackslash(std::string_view path) {
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return path;
}

// The folded folder holding `path`, with its trailing '\'; empty when the
// path names no folder.
std::string FoldedFolderOf(std::string_view path) {
    path = WithoutTrailingBackslash(path);
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string_view::npos) return std::string();
    return platform::FoldCase(path.substr(0, slash + 1));
}

}  // namespace

void ChangeNotes::ScanStarts() {
    sinceScan_ = true;
    folders_.clear();
    trees_.clear();
}

void ChangeNotes::Lose() {
    sinceScan_ = false;
    folders_.clear();
    trees_.clear();
}

void ChangeNotes::EntryChanged(std::string_view path) {
    if (!sinceScan_) return;
    std::string folder = FoldedFolderOf(path);
    if (!folder.empty()) folders_.insert(std::move(folder));
}

void ChangeNotes::TreeChanged(std::string_view path) {
    if (!sinceScan_) return;
    EntryChanged(path);
    std::string tree = platform::FoldCase(WithoutTrailingBackslash(path));
    tree.push_back('\\');
    trees_.insert(std::move(tree));
}

bool ChangeNotes::Changed(std::string_view folder) const {
    if (!sinceScan_) return true;
    if (folders_.empty() && trees_.empty()) return false;
    const std::string folded = platform::FoldCase(folder);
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
                                                const std::string& destination) {
    notes_->EntryChanged(destination);
    return Target().CopyFile(source, destination);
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
    // A file or a folder: for a file, the "tree" below it holds nothing.
    notes_->TreeChanged(from);
    notes_->TreeChanged(to);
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

}  // namespace kelvo::engine
