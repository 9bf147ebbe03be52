/*
 * Makes chosen file system calls fail and hands the others to the wrapped file system. The
 * operations give their paths to Check before forwarding, so a call failed by a rule never reaches
 * the target and changes nothing there. The rules with their counters, the log of failures and the
 * notes on unnamed copies share one mutex, which is not held while a call is forwarded.
 * CopyUnnamed remembers the entry a copy was made beside until NameCopy succeeds, so that a rule
 * can catch the naming by either path.
 */
#include "FaultyFileSystem.h"

#include <fnmatch.h>

#include "kelvo/platform/SystemError.h"

namespace kvtest {

namespace {

// Gives the first word of the entries in Failed(). The switch has no default, so a compiler can
// warn when an operation is added to the enum but not here; the "?" serves values outside it.
const char* Name(FsOp op) {
    switch (op) {
        case FsOp::Any:
            return "Any";
        case FsOp::GetAttributes:
            return "GetAttributes";
        case FsOp::SetAttributes:
            return "SetAttributes";
        case FsOp::List:
            return "List";
        case FsOp::Stat:
            return "Stat";
        case FsOp::Copy:
            return "Copy";
        case FsOp::Delete:
            return "Delete";
        case FsOp::CreateFolder:
            return "CreateFolder";
        case FsOp::RemoveFolder:
            return "RemoveFolder";
        case FsOp::Rename:
            return "Rename";
        case FsOp::SetTime:
            return "SetTime";
        case FsOp::Open:
            return "Open";
        case FsOp::CreateUniqueFile:
            return "CreateUniqueFile";
        case FsOp::Recycle:
            return "Recycle";
    }
    return "?";
}

}  // namespace

FaultyFileSystem::FaultyFileSystem(std::vector<FaultRule> rules,
                                   std::shared_ptr<kelvo::platform::FileSystem> target)
    : ForwardingFileSystem(std::move(target)) {
    // Each rule starts with both counters at zero. No lock is needed, as no other thread can know
    // the object yet.
    for (FaultRule& rule : rules) rules_.push_back({std::move(rule)});
}

// The rule goes behind the existing ones and counts only calls made from now on.
void FaultyFileSystem::Add(FaultRule rule) {
    std::lock_guard lock(mutex_);
    rules_.push_back({std::move(rule)});
}

void FaultyFileSystem::Clear() {
    std::lock_guard lock(mutex_);
    // The counters go with their rules, but the log of failed calls stays for Failed().
    rules_.clear();
}

std::vector<std::string> FaultyFileSystem::Failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

// Goes through the rules in order and throws for the first that fails the call. With after = 1 and
// times = 2, the first matching call passes, the second and third fail, and the fourth passes
// again. The caller must not hold mutex_, which is locked here and is not recursive.
void FaultyFileSystem::Check(FsOp op, std::initializer_list<const std::string*> paths) {
    std::lock_guard lock(mutex_);
    for (Armed& armed : rules_) {
        const FaultRule& rule = armed.rule;
        if (rule.op != FsOp::Any && rule.op != op) continue;
        const std::string* hit = nullptr;
        for (const std::string* path : paths) {
            // The first path that matches is the one the error names, and a call whose paths both
            // match still counts once.
            if (fnmatch(rule.pattern.c_str(), path->c_str(), FNM_NOESCAPE) == 0) {
                hit = path;
                break;
            }
        }
        if (!hit) continue;
        // A matching call is counted even when it is let through. Once a rule throws, the rules
        // behind it do not see that call, so their counts stay as they were.
        if (armed.seen++ < rule.after) continue;
        // A used-up rule is skipped, not final: a later rule may still fail the call.
        if (rule.times >= 0 && armed.failed >= rule.times) continue;
        ++armed.failed;
        failed_.push_back(std::string(Name(op)) + " " + *hit);
        // The lock is released as the exception leaves, so later calls are not blocked.
        throw kelvo::platform::ErrorFromErrno(rule.error, *hit);
    }
}

std::optional<uint32_t> FaultyFileSystem::GetAttributes(const std::string& path) {
    Check(FsOp::GetAttributes, {&path});
    return ForwardingFileSystem::GetAttributes(path);
}
void FaultyFileSystem::SetAttributes(const std::string& path, uint32_t attributes) {
    Check(FsOp::SetAttributes, {&path});
    ForwardingFileSystem::SetAttributes(path, attributes);
}
kelvo::platform::Listing FaultyFileSystem::List(const std::string& pattern, uint32_t mask) {
    // The listing's own pattern is matched as plain text, so a `*` in it is an ordinary character
    // to the rule.
    Check(FsOp::List, {&pattern});
    return ForwardingFileSystem::List(pattern, mask);
}
std::optional<kelvo::platform::EntryInfo> FaultyFileSystem::Stat(const std::string& path,
                                                                 bool followLink) {
    Check(FsOp::Stat, {&path});
    return ForwardingFileSystem::Stat(path, followLink);
}
kelvo::platform::CopyResult FaultyFileSystem::CopyFile(
    const std::string& source, const std::string& destination,
    const kelvo::platform::CopyProgress& progress) {
    Check(FsOp::Copy, {&source, &destination});
    return ForwardingFileSystem::CopyFile(source, destination, progress);
}
std::unique_ptr<kelvo::platform::UnnamedCopy> FaultyFileSystem::CopyUnnamed(
    const std::string& source, const std::string& beside,
    const kelvo::platform::CopyProgress& progress) {
    // Comes before Check, so a refused copy uses up no rule's count and leaves no entry in the
    // log.
    if (!unnamedCopies_) return nullptr;
    Check(FsOp::Copy, {&source, &beside});
    std::unique_ptr<kelvo::platform::UnnamedCopy> copy =
        ForwardingFileSystem::CopyUnnamed(source, beside, progress);
    // The wrapped file system may answer null as well; only copies really made are noted and
    // counted.
    if (copy) {
        std::lock_guard lock(mutex_);
        // The key is the copy's address, and assignment replaces any entry an earlier copy at the
        // same address left behind.
        besides_[copy.get()] = beside;
        ++unnamedMade_;
    }
    return copy;
}
void FaultyFileSystem::NameCopy(kelvo::platform::UnnamedCopy& copy,
                                const std::string& destination) {
    // Looked up in a block of its own, because Check locks the same mutex and would deadlock if it
    // were still held. For a copy not noted here the path stays empty.
    std::string beside;
    {
        std::lock_guard lock(mutex_);
        const auto it = besides_.find(&copy);
        if (it != besides_.end()) beside = it->second;
    }
    Check(FsOp::Rename, {&beside, &destination});
    // When this throws, the note and the counter stay unchanged, so a further try to name the copy
    // is still checked against the entry it was made beside.
    ForwardingFileSystem::NameCopy(copy, destination);
    std::lock_guard lock(mutex_);
    besides_.erase(&copy);
    ++unnamedNamed_;
}
std::size_t FaultyFileSystem::UnnamedMade() const {
    std::lock_guard lock(mutex_);
    return unnamedMade_;
}
std::size_t FaultyFileSystem::UnnamedNamed() const {
    std::lock_guard lock(mutex_);
    return unnamedNamed_;
}
void FaultyFileSystem::DeleteFile(const std::string& path) {
    Check(FsOp::Delete, {&path});
    ForwardingFileSystem::DeleteFile(path);
}
void FaultyFileSystem::CreateFolder(const std::string& path) {
    Check(FsOp::CreateFolder, {&path});
    ForwardingFileSystem::CreateFolder(path);
}
void FaultyFileSystem::RemoveFolder(const std::string& path) {
    Check(FsOp::RemoveFolder, {&path});
    ForwardingFileSystem::RemoveFolder(path);
}
void FaultyFileSystem::Rename(const std::string& from, const std::string& to, bool replace) {
    Check(FsOp::Rename, {&from, &to});
    ForwardingFileSystem::Rename(from, to, replace);
}
void FaultyFileSystem::SetLastWriteTime(const std::string& path, int64_t fileTime) {
    Check(FsOp::SetTime, {&path});
    ForwardingFileSystem::SetLastWriteTime(path, fileTime);
}
std::unique_ptr<kelvo::platform::File> FaultyFileSystem::Open(const std::string& path,
                                                              kelvo::platform::OpenMode mode) {
    Check(FsOp::Open, {&path});
    return ForwardingFileSystem::Open(path, mode);
}
std::string FaultyFileSystem::CreateUniqueFile(const std::string& folder,
                                               const std::string& prefix) {
    // Only the folder can be matched, since the file's name is not known before the call; the
    // prefix is not offered to the rules.
    Check(FsOp::CreateUniqueFile, {&folder});
    return ForwardingFileSystem::CreateUniqueFile(folder, prefix);
}
void FaultyFileSystem::Recycle(const std::string& path) {
    Check(FsOp::Recycle, {&path});
    ForwardingFileSystem::Recycle(path);
}
void FaultyFileSystem::RecycleAs(const std::string& path, const std::string& nameInTrash) {
    // Counts as the same operation as Recycle, so one rule covers both; the name in the trash is
    // not matched.
    Check(FsOp::Recycle, {&path});
    Target().RecycleAs(path, nameInTrash);
}

}  // namespace kvtest
