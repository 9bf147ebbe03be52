/*
 * Answers reads from the real disk after translating the path back through the recorded renames,
 * and keeps the few changes it accepts in memory. Rename appends to a list that OnDisk later
 * undoes, newest first, so the order of that list is part of the state. Probe files live in a map
 * keyed by folded path, which GetAttributes, Stat and Open consult before the disk. Requests that
 * fit neither the rename list nor the probe map end in Refuse, which throws.
 */
#include "PlanView.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"
#include "support/ReservedNames.h"

namespace kelvo::engine {

namespace {

// True when `path` is `folder` or lies below it (without regard to case).
bool AtOrBelow(std::string_view path, std::string_view folder) {
    if (path.size() < folder.size()) return false;
    if (!platform::EqualsNoCase(path.substr(0, folder.size()), folder)) return false;
    // The character after the prefix must be a separator, so "C:\AB" is not below "C:\A". A folder
    // that already ends in '\', such as "C:\", has its separator inside the prefix. Equal lengths
    // are tested first, which keeps the index in range.
    return path.size() == folder.size() || path[folder.size()] == '\\' ||
           (!folder.empty() && folder.back() == '\\');
}

// A probe file held in memory.
class ProbeFile : public platform::File {
  public:
    // The content is shared with the view's probe map, so it outlives this handle and a later Open
    // finds what was written. The position belongs to the handle alone.
    explicit ProbeFile(std::shared_ptr<std::string> content) : content_(std::move(content)) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        // The position can lie past the end when another Open has cleared the shared content;
        // without this test the unsigned subtraction below would wrap.
        if (position_ >= content_->size()) return 0;
        const std::size_t n = std::min(count, content_->size() - position_);
        std::memcpy(buffer, content_->data() + position_, n);
        position_ += n;
        return n;
    }
    void Write(const void* data, std::size_t count) override {
        // Grows the content only when the write ends past it: 4 bytes at position 2 of a 10-byte
        // file leave the length at 10.
        if (content_->size() < position_ + count) content_->resize(position_ + count);
        std::memcpy(content_->data() + position_, data, count);
        position_ += count;
    }
    int64_t Position() const override { return static_cast<int64_t>(position_); }
    int64_t Length() override { return static_cast<int64_t>(content_->size()); }
    void Sync() override {}
    void Close() override {}

  private:
    std::shared_ptr<std::string> content_;
    std::size_t position_ = 0;
};

// The name the folder test gives its probe file: one of the engine's own.
bool IsProbeName(const std::string& path) {
    const std::size_t slash = path.rfind('\\');
    return support::IsReservedTempName(
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1));
}

}  // namespace

std::optional<std::string> PlanView::OnDisk(const std::string& path) const {
    std::string p = path;
    // Each rename was recorded in the names the view had at that moment, so they are undone newest
    // first. After A to B and then B to C, "C\x" becomes "B\x" and then "A\x", while "B\x" meets
    // the second rename's old name and is absent.
    for (auto it = renames_.rbegin(); it != renames_.rend(); ++it) {
        const auto& [from, to] = *it;
        // The new name is tested before the old one, because a new name lying below the old one
        // matches both.
        if (AtOrBelow(p, to)) {
            p = from + p.substr(to.size());
        } else if (AtOrBelow(p, from)) {
            return std::nullopt;  // renamed away
        }
    }
    return p;
}

void PlanView::Refuse(const char* what, const std::string& path) const {
    throw Error(err::kPermissionDenied,
                std::string("Permission denied: working out a plan changes nothing on disk "
                            "(refused to ") +
                    what + " '" + path + "')");
}

bool PlanView::IsProbe(const std::string& path) const {
    return probes_.count(platform::FoldCase(path)) != 0;
}

std::optional<uint32_t> PlanView::GetAttributes(const std::string& path) {
    if (IsProbe(path)) return platform::attr::kArchive;
    const std::optional<std::string> disk = OnDisk(path);
    if (!disk) return std::nullopt;
    return disk_.GetAttributes(*disk);
}

void PlanView::SetAttributes(const std::string& path, uint32_t) {
    // Accepted without being stored: GetAttributes goes on reporting kArchive for a probe.
    if (IsProbe(path)) return;
    Refuse("change the attributes of", path);
}

platform::Listing PlanView::List(const std::string& pattern, uint32_t mask) {
    // The pattern is translated like a path, its last part carried along: with "C:\Old" renamed to
    // "C:\New", "C:\New\*" lists "C:\Old\*". A folder renamed away gives an empty listing, not an
    // error.
    const std::optional<std::string> disk = OnDisk(pattern);
    if (!disk) return {};
    return disk_.List(*disk, mask);
}

std::optional<platform::EntryInfo> PlanView::Stat(const std::string& path, bool followLink) {
    if (IsProbe(path)) {
        platform::EntryInfo info;
        info.attributes = platform::attr::kArchive;
        return info;
    }
    const std::optional<std::string> disk = OnDisk(path);
    if (!disk) return std::nullopt;
    return disk_.Stat(*disk, followLink);
}

platform::CopyResult PlanView::CopyFile(const std::string&, const std::string& destination,
                                        const platform::CopyProgress&) {
    // Refuse is declared [[noreturn]], so no result is needed here.
    Refuse("copy to", destination);
}

void PlanView::DeleteFile(const std::string& path) {
    // Erasing drops only the map's share of the content; a handle still open keeps its own.
    if (probes_.erase(platform::FoldCase(path)) != 0) return;
    Refuse("delete", path);
}

void PlanView::CreateFolder(const std::string& path) {
    Refuse("create the folder", path);
}
void PlanView::RemoveFolder(const std::string& path) {
    Refuse("remove the folder", path);
}

void PlanView::Rename(const std::string& from, const std::string& to, bool) {
    const std::optional<uint32_t> source = GetAttributes(from);
    // Both names are looked up through the view, so earlier renames count: the source must be a
    // folder there and the target must be absent, whatever the replace flag says.
    if (!source || !(*source & platform::attr::kDirectory) || GetAttributes(to))
        Refuse("rename", from);
    renames_.emplace_back(from, to);
}

void PlanView::SetLastWriteTime(const std::string& path, int64_t) {
    Refuse("set the time of", path);
}

std::unique_ptr<platform::File> PlanView::Open(const std::string& path, platform::OpenMode mode) {
    auto probe = probes_.find(platform::FoldCase(path));
    if (probe != probes_.end()) {
        // Read and Append keep the content; the other modes empty the shared string in place,
        // which handles already open on this probe see too.
        if (mode != platform::OpenMode::Read && mode != platform::OpenMode::Append)
            probe->second->clear();
        return std::make_unique<ProbeFile>(probe->second);
    }
    // Must come before the refusal of writing modes below, which would otherwise stop the folder
    // test from making its probe.
    if (mode == platform::OpenMode::CreateNew && IsProbeName(path)) {
        // The folder test's probe file, in a folder the view shows.
        const std::size_t slash = path.rfind('\\');
        const std::string folder =
            slash == std::string::npos ? std::string() : path.substr(0, slash);
        const std::optional<uint32_t> where = GetAttributes(folder);
        if (!where || !(*where & platform::attr::kDirectory))
            throw Error(err::kPathNotFound, "Path not found (" + folder + ")");
        auto content = std::make_shared<std::string>();
        // The map and the returned handle share one string, so the probe stays readable by path
        // after the handle is gone.
        probes_[platform::FoldCase(path)] = content;
        return std::make_unique<ProbeFile>(content);
    }
    if (mode != platform::OpenMode::Read) Refuse("write", path);
    const std::optional<std::string> disk = OnDisk(path);
    if (!disk) throw Error(err::kFileNotFound, "File not found (" + path + ")");
    return disk_.Open(*disk, mode);
}

std::string PlanView::CreateUniqueFile(const std::string& folder, const std::string& prefix) {
    const std::optional<uint32_t> where = GetAttributes(folder);
    if (!where || !(*where & platform::attr::kDirectory))
        throw Error(err::kPathNotFound, "Path not found (" + folder + ")");
    std::string name = folder;
    if (name.empty() || name.back() != '\\') name.push_back('\\');
    // At most three characters of the prefix are used: the first call with folder "C:\T" and
    // prefix "abcd" gives "C:\T\abcplan1.tmp". The counter is shared by all folders and prefixes,
    // so the next call gets 2.
    name += prefix.substr(0, 3) + "plan" + std::to_string(++counter_) + ".tmp";
    probes_[platform::FoldCase(name)] = std::make_shared<std::string>();
    return name;
}

void PlanView::Recycle(const std::string& path) {
    Refuse("move to the trash", path);
}

std::optional<std::string> PlanView::HostPath(const std::string& path) {
    // The host path is that of the folder's present place on disk, since the rename has only been
    // recorded.
    const std::optional<std::string> disk = OnDisk(path);
    if (!disk) return std::nullopt;
    return disk_.HostPath(*disk);
}

std::optional<std::string> PlanView::ResolvedHostPath(const std::string& path) {
    const std::optional<std::string> disk = OnDisk(path);
    if (!disk) return std::nullopt;
    return disk_.ResolvedHostPath(*disk);
}

}  // namespace kelvo::engine
