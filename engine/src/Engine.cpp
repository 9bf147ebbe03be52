/*
 * Gives an engine its default collaborators and stands between its steps and the host. File access
 * goes through Noted, which wraps `fs` so that the steps' changes land in the shared `changes`
 * notes. Events are passed straight on to the sink and dropped when there is none. ScanLinks
 * answers whether a path lies at or below a recorded link, and Require turns a collection that was
 * not made into an error.
 */
#include "Engine.h"

#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"

namespace kelvo::engine {

Engine::Engine()
    : userCancel(std::make_shared<CancelSignal>()),
      ui(std::make_shared<HeadlessUserInterface>()),
      fs(platform::RealFileSystem()) {}

platform::FileSystem& Engine::Noted() const {
    // Checked on each call because `fs` is a public member that can be replaced between steps. On
    // the first call there is no wrapper yet, so nothing is marked as lost.
    if (!noted_ || noted_->Wraps() != fs.get()) {
        // Changes made through another file system object were not noted.
        if (noted_) changes->Lose();
        noted_ = std::make_shared<NotingFileSystem>(fs, changes);
    }
    return *noted_;
}

std::shared_ptr<platform::FileSystem> Engine::NotedShared() const {
    // Called for its effect: it makes or replaces `noted_`, which could otherwise be null or still
    // wrap the former `fs`.
    Noted();
    return noted_;
}

void Events::RaiseWorkStatus(int32_t lCurrent, int32_t lTotal, std::string_view sMessage,
                             std::string_view tail, std::string_view tail2) const {
    if (!sink_) return;
    // One buffer per thread keeps its capacity, so frequent status events need not allocate. If
    // the sink raises another status while handling one, `inUse` is set and the inner call builds
    // its own string; reusing the buffer would change the text the outer handler is still reading.
    thread_local std::string buffer;
    thread_local bool inUse = false;
    if (inUse) {
        std::string own;
        own.reserve(sMessage.size() + tail.size() + tail2.size());
        own.append(sMessage).append(tail).append(tail2);
        sink_->WorkStatus(lCurrent, lTotal, own);
        return;
    }
    // Clears the flag even when the sink throws; otherwise later calls on this thread would keep
    // allocating.
    struct Hold {
        Hold() { inUse = true; }
        ~Hold() { inUse = false; }
    } hold;
    buffer.assign(sMessage).append(tail).append(tail2);
    sink_->WorkStatus(lCurrent, lTotal, buffer);
}
void Events::RaiseFileAdded(std::string sFile) const {
    if (sink_) sink_->FileAdded(sFile);
}
void Events::RaiseFileModified(std::string sFile) const {
    if (sink_) sink_->FileModified(sFile);
}
void Events::RaiseFileDeleted(std::string sFile) const {
    if (sink_) sink_->FileDeleted(sFile);
}
void Events::RaiseFileError(std::string sFile, int16_t iErrorNumber,
                            std::string sErrorDescription) const {
    if (sink_) sink_->FileError(sFile, iErrorNumber, sErrorDescription);
}
void Events::RaiseFileNote(std::string sFile, std::string sNote) const {
    if (sink_) sink_->FileNote(sFile, sNote);
}

void Events::RaiseFileConflict(const ConflictMark& mark, const ConflictOutcome& outcome) const {
    if (sink_) sink_->FileConflict(mark, outcome);
}

namespace {

std::string FoldedFolder(std::string_view path) {
    std::string folded = platform::FoldCase(path);
    // The closing backslash makes matches end at a whole name: a link `x\ab` covers `x\ab\c` but
    // not `x\abc`.
    if (folded.empty() || folded.back() != '\\') folded.push_back('\\');
    return folded;
}

}  // namespace

void ScanLinks::Add(std::string_view path) {
    // Adding the same folder again, in whatever case, keeps the spelling given first.
    links_.try_emplace(FoldedFolder(path), path);
}

const std::string* ScanLinks::Covering(std::string_view path) const {
    if (links_.empty()) return nullptr;
    const std::string folded = FoldedFolder(path);
    // Tries each leading folder, shortest first: for `x\a\b` these are `x\`, `x\a\` and `x\a\b\`.
    // So the outermost link wins, and a path that is itself a link counts as covered.
    for (std::size_t at = folded.find('\\'); at != std::string::npos;
         at = folded.find('\\', at + 1)) {
        auto found = links_.find(folded.substr(0, at + 1));
        if (found != links_.end()) return &found->second;
    }
    return nullptr;
}

void Events::RaiseFileProgress(const std::string& sFile, uint64_t done, uint64_t total) const {
    if (sink_) sink_->FileProgress(sFile, static_cast<int64_t>(done), static_cast<int64_t>(total));
}
void Events::RaiseCopiesPlanned(const std::string& sTargetRoot, int64_t files,
                                int64_t bytes) const {
    if (sink_) sink_->CopiesPlanned(sTargetRoot, files, bytes);
}

LibItemCollection& Require(const CollectionPtr& collection, const char* name) {
    if (!collection) {
        throw Error(91, std::string("Object variable or With block variable not set (") + name +
                            " has not been created by an earlier step)");
    }
    return *collection;
}

}  // namespace kelvo::engine
