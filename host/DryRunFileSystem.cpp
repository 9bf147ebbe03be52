/*
 * Stands in for a file system during a plan: reads go through to Target(), while changes are
 * either kept in memory or refused with an error. Two tables keyed by folded path carry the state:
 * files_ holds the files that exist only in memory, and hidden_ holds the real paths that must
 * look deleted or replaced. Lookups try files_ first, then hidden_, then the disk, so later steps
 * of a plan see the effects of earlier ones. kept_ counts the changes absorbed and refused_ those
 * turned down.
 */
#include "DryRunFileSystem.h"

#include <algorithm>
#include <cstring>

#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"

namespace kvhost {

namespace attr = kelvo::platform::attr;
using kelvo::platform::OpenMode;

namespace {

// A file held in memory; writes go to the shared content.
class MemoryFile : public kelvo::platform::File {
  public:
    // The content is shared with the table, so what is written shows up in later opens, and an
    // open file stays usable after its entry is erased or renamed.
    MemoryFile(std::shared_ptr<DryRunFileSystem::Content> content, bool append)
        : content_(std::move(content)), position_(append ? content_->bytes.size() : 0) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        const std::string& b = content_->bytes;
        // Also guards the subtraction below: another handle may have emptied the shared content,
        // leaving this position past the end.
        if (position_ >= b.size()) return 0;
        const std::size_t n = std::min(count, b.size() - position_);
        std::memcpy(buffer, b.data() + position_, n);
        position_ += n;
        return n;
    }
    void Write(const void* data, std::size_t count) override {
        std::string& b = content_->bytes;
        // Grows the content only when the write passes its end; bytes already behind that point
        // are kept, so a write in the middle overwrites in place.
        if (b.size() < position_ + count) b.resize(position_ + count);
        std::memcpy(b.data() + position_, data, count);
        position_ += count;
    }
    int64_t Position() const override { return static_cast<int64_t>(position_); }
    int64_t Length() override { return static_cast<int64_t>(content_->bytes.size()); }
    void Sync() override {}
    void Close() override {}

  private:
    std::shared_ptr<DryRunFileSystem::Content> content_;
    std::size_t position_;
};

// Keeps the trailing backslash, so a name can be appended directly: "C:\A\x.txt" gives "C:\A\". A
// path without a backslash gives an empty string.
std::string Folder(const std::string& path) {
    const auto slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A lone "\" is left whole, since cutting it would leave no path at all.
std::string WithoutBackslash(const std::string& folder) {
    if (folder.size() > 1 && folder.back() == '\\') return folder.substr(0, folder.size() - 1);
    return folder;
}

}  // namespace

// Every access to files_ and hidden_ must go through this key, otherwise "C:\A.txt" and "c:\a.txt"
// would count as two files.
std::string DryRunFileSystem::Key(const std::string& path) {
    return kelvo::platform::FoldCase(path);
}

// Always throws, so callers put no return after it. The count is raised first and therefore
// includes refusals whose error a caller swallows.
void DryRunFileSystem::Refuse(const std::string& what, const std::string& path) {
    ++refused_;
    throw kelvo::Error(kelvo::err::kPermissionDenied,
                       "Permission denied: a plan changes nothing on disk (refused to " + what +
                           " '" + path + "')",
                       "kelvosync plan");
}

// Answers for the disk as the plan sees it: a hidden path is gone even though the real file is
// still there. Files in memory are not considered, so callers that care ask Virtual as well.
bool DryRunFileSystem::RealExists(const std::string& path) {
    if (hidden_.count(Key(path))) return false;
    return Target().GetAttributes(path).has_value();
}

std::shared_ptr<DryRunFileSystem::Content> DryRunFileSystem::Virtual(const std::string& path) {
    auto it = files_.find(Key(path));
    return it == files_.end() ? nullptr : it->second;
}

void DryRunFileSystem::Hide(const std::string& path) {
    ++kept_;
    // An in-memory file is simply dropped. If it had replaced a real one, that path went into
    // hidden_ at the time, so the real file does not reappear. Only a purely real file needs a new
    // hidden_ entry.
    if (files_.erase(Key(path)) == 0) hidden_.insert(Key(path));
}

std::optional<uint32_t> DryRunFileSystem::GetAttributes(const std::string& path) {
    // Zero bits are reported as kNormal, so a file that was set to kNormal, which the mask in
    // SetAttributes reduces to 0, reads back as kNormal.
    if (auto v = Virtual(path)) return v->attributes == 0 ? attr::kNormal : v->attributes;
    if (hidden_.count(Key(path))) return std::nullopt;
    return Target().GetAttributes(path);
}

void DryRunFileSystem::SetAttributes(const std::string& path, uint32_t attributes) {
    if (auto v = Virtual(path)) {
        v->attributes =
            attributes & (attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive);
        ++kept_;
        return;
    }
    if (!RealExists(path)) {
        throw kelvo::Error(kelvo::err::kFileNotFound, "File not found: '" + path + "'");
    }
    // Attributes of a real file stay as they are; nothing reads them back
    // expecting the change before the plan ends.
    ++kept_;
}

kelvo::platform::Listing DryRunFileSystem::List(const std::string& pattern, uint32_t mask) {
    kelvo::platform::Listing listing = Target().List(pattern, mask);
    if (hidden_.empty()) return listing;
    const std::string folder = Folder(pattern);
    // Entries carry bare names, so the folder of the pattern is put in front: for "C:\A\*.*" the
    // entry "x.txt" is looked up as "C:\A\x.txt".
    std::erase_if(listing.entries, [&](const kelvo::platform::DirEntry& e) {
        return hidden_.count(Key(folder + e.name)) != 0;
    });
    return listing;
}

kelvo::platform::CopyResult DryRunFileSystem::CopyFile(
    const std::string& source, const std::string& destination,
    const kelvo::platform::CopyProgress& progress) {
    (void)source, (void)progress;
    Refuse("copy a file to", destination);
}

void DryRunFileSystem::DeleteFile(const std::string& path) {
    // A missing file must fail here as on a disk; without the test, Hide would record a path that
    // never existed and count a change.
    if (!Virtual(path) && !RealExists(path)) {
        throw kelvo::Error(kelvo::err::kFileNotFound, "File not found: '" + path + "'");
    }
    Hide(path);
}

void DryRunFileSystem::CreateFolder(const std::string& path) {
    Refuse("create the folder", path);
}

void DryRunFileSystem::RemoveFolder(const std::string& path) {
    Refuse("remove the folder", path);
}

void DryRunFileSystem::Rename(const std::string& from, const std::string& to, bool replace) {
    std::shared_ptr<Content> v = Virtual(from);
    // Only files created in memory can be renamed, such as a temporary file moved over its final
    // name. A real source ends here with the error.
    if (!v) Refuse("rename", from);
    if (!replace && (Virtual(to) || RealExists(to))) {
        throw kelvo::Error(kelvo::err::kFileAlreadyExists, "File already exists: '" + to + "'");
    }
    // Erase before insert: when both names fold to the same key, as in a change of case with
    // replace set, the other order would delete the entry just made. The local pointer keeps the
    // content alive in between.
    files_.erase(Key(from));
    files_[Key(to)] = v;
    // The real file under the new name is now replaced, and stays hidden if the in-memory one is
    // deleted later.
    if (RealExists(to)) hidden_.insert(Key(to));
    ++kept_;
}

void DryRunFileSystem::SetLastWriteTime(const std::string& path, int64_t fileTime) {
    (void)fileTime;
    // The time itself is not stored; the call is only counted. A real file's time would be a
    // change on disk and is refused.
    if (Virtual(path)) {
        ++kept_;
        return;
    }
    Refuse("set the time of", path);
}

std::unique_ptr<kelvo::platform::File> DryRunFileSystem::Open(const std::string& path,
                                                              OpenMode mode) {
    std::shared_ptr<Content> v = Virtual(path);
    switch (mode) {
        case OpenMode::Read:
            if (v) return std::make_unique<MemoryFile>(v, false);
            if (hidden_.count(Key(path))) {
                throw kelvo::Error(kelvo::err::kFileNotFound, "File not found: '" + path + "'");
            }
            return Target().Open(path, mode);
        case OpenMode::CreateNew:
            // A real file deleted earlier in the plan does not block creation, because RealExists
            // treats it as gone.
            if (v || RealExists(path)) {
                throw kelvo::Error(kelvo::err::kFileAlreadyExists,
                                   "File already exists: '" + path + "'");
            }
            [[fallthrough]];
        case OpenMode::Write:
            if (!v) {
                const std::string folder = Folder(path);
                // The folder must already exist on disk, since CreateFolder refuses and no folder
                // can come into being during a plan.
                std::optional<uint32_t> a = GetAttributes(WithoutBackslash(folder));
                if (!a || !(*a & attr::kDirectory)) {
                    throw kelvo::Error(kelvo::err::kPathNotFound,
                                       "Path not found: '" + folder + "'");
                }
                v = std::make_shared<Content>();
                files_[Key(path)] = v;
                if (RealExists(path)) hidden_.insert(Key(path));
            }
            // Opening for writing truncates. An existing in-memory file keeps its Content object,
            // so handles already open on it see the bytes vanish too.
            v->bytes.clear();
            ++kept_;
            return std::make_unique<MemoryFile>(v, false);
        case OpenMode::Append:
            if (v) {
                ++kept_;
                return std::make_unique<MemoryFile>(v, true);
            }
            // Appending to a real file would need its present bytes, and is refused instead of
            // being copied into memory.
            Refuse("append to", path);
    }
    Refuse("open", path);
}

std::string DryRunFileSystem::CreateUniqueFile(const std::string& folder,
                                               const std::string& prefix) {
    std::string where = folder;
    if (where.empty() || where.back() != '\\') where += '\\';
    std::optional<uint32_t> a = GetAttributes(WithoutBackslash(where));
    if (!a || !(*a & attr::kDirectory)) {
        throw kelvo::Error(kelvo::err::kPathNotFound, "Path not found: '" + folder + "'");
    }
    // At most three characters of the prefix are used: "kelvo" with the counter at 26 gives
    // "kel1A.tmp".
    const std::string stem = prefix.substr(0, std::min<std::size_t>(3, prefix.size()));
    for (;;) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X.tmp", ++counter_);
        const std::string path = where + stem + hex;
        // The counter has already moved on, so a taken name is passed over and the next round
        // tries another.
        if (Virtual(path) || RealExists(path)) continue;
        files_[Key(path)] = std::make_shared<Content>();
        ++kept_;
        return path;
    }
}

// A plan has no trash to fill; to later steps a recycled file looks the same as a deleted one.
void DryRunFileSystem::Recycle(const std::string& path) {
    DeleteFile(path);
}

}  // namespace kvhost
