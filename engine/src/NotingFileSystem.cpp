#include "NotingFileSystem.h"

#include <mutex>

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

// The engine's own temporary files are never listed by a scan nor held by
// a record, so what becomes of them tells the save nothing: they are not
// noted (a first sync makes one for every file it copies, on several
// threads at once).
bool Ours(std::string_view path) {
    return support::IsReservedTempName(NameOf(path));
}

}  // namespace

bool ChangeNotes::SinceScan() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return sinceScan_;
}

void ChangeNotes::ScanStarts() {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    sinceScan_ = true;
    lastFolder_.clear();
    last_ = nullptr;
    folders_.clear();
    trees_.clear();
}

void ChangeNotes::Lose() {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    sinceScan_ = false;
    lastFolder_.clear();
    last_ = nullptr;
    folders_.clear();
    trees_.clear();
}

// The lock is held. Null when the path names no folder.
ChangeNotes::FolderNotes* ChangeNotes::NotesOf(std::string_view path) {
    const std::string_view folder = FolderOf(path);
    if (folder.empty()) return nullptr;
    // A run changes one folder many times in a row (a copy, then its
    // rename into place, then the next file).
    if (last_ && folder == lastFolder_) return last_;
    lastFolder_.assign(folder);
    last_ = &folders_[Folded(folder)];
    return last_;
}

// The lock is held.
void ChangeNotes::Note(std::string_view path, int8_t state) {
    if (!sinceScan_) return;
    FolderNotes* notes = NotesOf(path);
    if (!notes) return;
    auto [it, added] = notes->entries.try_emplace(Folded(NameOf(path)), state);
    if (!added) {
        if (it->second == 2) --notes->unsettled;
        it->second = state;
    }
    if (state == 2) ++notes->unsettled;
}

void ChangeNotes::EntryChanged(std::string_view path) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    Note(path, 2);
}

void ChangeNotes::EntrySettled(std::string_view path, bool present) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    Note(path, present ? 1 : 0);
}

void ChangeNotes::TreeChanged(std::string_view path) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (!sinceScan_) return;
    Note(path, 2);
    std::string tree = Folded(WithoutTrailingBackslash(path));
    tree.push_back('\\');
    trees_.insert(std::move(tree));
}

// The lock is held: the folder itself or a folder above it made, renamed
// or removed.
bool ChangeNotes::InChangedTree(const std::string& folded) const {
    if (trees_.empty()) return false;
    for (std::size_t at = folded.find('\\'); at != std::string::npos;
         at = folded.find('\\', at + 1)) {
        if (trees_.count(folded.substr(0, at + 1))) return true;
    }
    return false;
}

bool ChangeNotes::Followed(std::string_view folder) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (!sinceScan_) return false;
    if (folders_.empty() && trees_.empty()) return true;
    const std::string folded = Folded(folder);
    if (InChangedTree(folded)) return false;
    const auto it = folders_.find(folded);
    return it == folders_.end() || it->second.unsettled == 0;
}

int ChangeNotes::Entry(std::string_view path) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (folders_.empty()) return -1;
    const auto folder = folders_.find(Folded(FolderOf(path)));
    if (folder == folders_.end()) return -1;
    const auto entry = folder->second.entries.find(Folded(NameOf(path)));
    return entry == folder->second.entries.end() ? -1 : entry->second;
}

bool ChangeNotes::EntriesNoted(std::string_view folder) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (folders_.empty()) return false;
    const auto it = folders_.find(Folded(folder));
    return it != folders_.end() && !it->second.entries.empty();
}

platform::CopyResult NotingFileSystem::CopyFile(const std::string& source,
                                                const std::string& destination,
                                                const platform::CopyProgress& progress) {
    // Noting changes nothing of what a rename or a stamp does: the result is
    // passed on whole, with what it promises of the copy's time.
    if (Ours(destination)) return Target().CopyFile(source, destination, progress);
    notes_->EntryChanged(destination);
    const platform::CopyResult result = Target().CopyFile(source, destination, progress);
    notes_->EntrySettled(destination, true);
    return result;
}

std::unique_ptr<platform::UnnamedCopy> NotingFileSystem::CopyUnnamed(
    const std::string& source, const std::string& beside, const platform::CopyProgress& progress) {
    // No name is made, so no folder changes until the copy is named; the
    // result is passed on whole, with what it promises of the copy's time.
    return Target().CopyUnnamed(source, beside, progress);
}

void NotingFileSystem::NameCopy(platform::UnnamedCopy& copy, const std::string& destination) {
    notes_->EntryChanged(destination);
    Target().NameCopy(copy, destination);
    notes_->EntrySettled(destination, true);
}

void NotingFileSystem::DeleteFile(const std::string& path) {
    if (Ours(path)) {
        Target().DeleteFile(path);
        return;
    }
    notes_->EntryChanged(path);
    Target().DeleteFile(path);
    notes_->EntrySettled(path, false);
}

void NotingFileSystem::CreateFolder(const std::string& path) {
    notes_->TreeChanged(path);
    Target().CreateFolder(path);
    notes_->EntrySettled(path, true);
}

void NotingFileSystem::RemoveFolder(const std::string& path) {
    notes_->TreeChanged(path);
    Target().RemoveFolder(path);
    notes_->EntrySettled(path, false);
}

void NotingFileSystem::Rename(const std::string& from, const std::string& to, bool replace) {
    if (Ours(from)) {
        // The engine's own temporary file going into place: a file, with
        // no tree below it; only where it goes is noted.
        notes_->EntryChanged(to);
        Target().Rename(from, to, replace);
        notes_->EntrySettled(to, true);
        return;
    }
    // A file or a folder: for a file, the "tree" below it holds nothing.
    notes_->TreeChanged(from);
    notes_->TreeChanged(to);
    Target().Rename(from, to, replace);
    // The old name gone first: a rename that only changes the letter case
    // leaves the entry there.
    notes_->EntrySettled(from, false);
    notes_->EntrySettled(to, true);
}

std::unique_ptr<platform::File> NotingFileSystem::Open(const std::string& path,
                                                       platform::OpenMode mode) {
    if (mode == platform::OpenMode::Read || Ours(path)) return Target().Open(path, mode);
    notes_->EntryChanged(path);
    std::unique_ptr<platform::File> file = Target().Open(path, mode);
    notes_->EntrySettled(path, true);
    return file;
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
    notes_->EntrySettled(path, false);
}

void NotingFileSystem::RecycleAs(const std::string& path, const std::string& nameInTrash) {
    notes_->TreeChanged(path);
    Target().RecycleAs(path, nameInTrash);
    notes_->EntrySettled(path, false);
}

}  // namespace kelvo::engine
