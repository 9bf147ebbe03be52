#include "Reporter.h"

#include <algorithm>
#include <string_view>

namespace kvhost {

namespace {

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool StartsWith(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

}  // namespace

std::string NativeText(const std::string& engineText) {
    // Engine paths of a run are drive-less rooted paths ("\home\ann"); no
    // file name can hold '\', so every backslash of a message is a separator.
    std::string text = engineText;
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

Reporter::Reporter(const Roots& roots, Verbosity verbosity)
    : roots_(roots), verbosity_(verbosity), clock_(SteadySeconds), start_(clock_()) {}

void Reporter::SetClock(Clock clock) {
    clock_ = std::move(clock);
    start_ = clock_();
}

bool Reporter::TowardDir2(const std::string& enginePath) const {
    const bool in2 = IsUnder(enginePath, roots_.dir2.engine);
    // Two roots whose names differ only in letter case (x/Data and x/data):
    // the one the path names exactly.
    if (in2 && IsUnder(enginePath, roots_.dir1.engine)) {
        const std::string& two = roots_.dir2.engine;
        return enginePath.compare(0, two.size(), two) == 0 &&
               (enginePath.size() == two.size() || enginePath[two.size()] == '\\' ||
                two.back() == '\\');
    }
    return in2;
}

double Reporter::Elapsed() const {
    double prompts = promptSeconds_;
    if (promptSince_ >= 0) prompts += Now() - promptSince_;
    return std::max(0.0, Now() - start_ - prompts);
}

void Reporter::PromptStarted() {
    if (promptSince_ < 0) promptSince_ = Now();
}

void Reporter::PromptEnded() {
    if (promptSince_ < 0) return;
    promptSeconds_ += Now() - promptSince_;
    promptSince_ = -1;
}

double Reporter::CopyRate() const {
    double seconds = copySeconds_;
    uint64_t bytes = movedBytes_;
    if (inHand_.active) {
        seconds += Now() - inHand_.since;
        bytes += inHand_.done;
    }
    // Too short a time says nothing about the rate yet.
    return seconds > 0.2 ? static_cast<double>(bytes) / seconds : 0.0;
}

std::string Reporter::Relative(const std::string& enginePath) const {
    for (const Root* root : {&roots_.dir1, &roots_.dir2}) {
        if (IsUnder(enginePath, root->engine)) {
            const std::string rebased = Rebase(enginePath, root->engine, "\\");
            return NativeText(rebased.substr(1));
        }
    }
    return ToNative(enginePath);
}

// The engine's messages name their paths in full; the line shows what is
// done and to which file, relative to its root. The target of "Copying A to
// B" and "Renaming A to B ..." is found by its root, since a name may itself
// hold " to ".
void Reporter::ReadActivity(const std::string& message) const {
    auto pathAfter = [&](const std::string& text, std::size_t from, std::string& path) {
        for (const Root* root : {&roots_.dir1, &roots_.dir2}) {
            const std::string marker = root->engine == "\\" ? "\\" : root->engine + "\\";
            const std::size_t at = text.find(" to " + marker, from);
            if (at != std::string::npos) {
                path = text.substr(at + 4);
                current_.towardDir2 = root == &roots_.dir2;
                return at;
            }
        }
        return std::string::npos;
    };
    current_.file.clear();
    if (StartsWith(message, "Copying ")) {
        std::string target;
        if (pathAfter(message, 8, target) != std::string::npos) {
            current_.action = "Copying";
            current_.file = Relative(target);
            return;
        }
    } else if (StartsWith(message, "Renaming ")) {
        std::string rest;
        const std::size_t at = pathAfter(message, 9, rest);
        if (at != std::string::npos) {
            current_.action = "Renaming folder";
            current_.file = Relative(message.substr(9, at - 9));
            return;
        }
    } else if (StartsWith(message, "Deleting ")) {
        const std::string target = message.substr(9);
        current_.action = "Deleting";
        current_.towardDir2 = TowardDir2(target);
        current_.file = Relative(target);
        return;
    } else if (StartsWith(message, "Comparing ")) {
        current_.action = "Comparing";
        current_.file = Relative(message.substr(10));
        return;
    }
    current_.action = NativeText(message);
}

bool Reporter::Deferrable(const std::string& message) {
    return !StartsWith(message, "Copying ") && !StartsWith(message, "Renaming ") &&
           !StartsWith(message, "Deleting ");
}

void Reporter::ReadDeferred() const {
    // The last line that told a direction first, for its direction; then
    // the line after it, if any: a deferrable line tells no direction, so
    // only the action and the file change.
    if (directionalPending_) {
        directionalPending_ = false;
        ReadActivity(directionalMessage_);
    }
    if (deferred_) {
        deferred_ = false;
        ReadActivity(deferredMessage_);
    }
}

void Reporter::WorkStatus(int32_t& lCurrent, int32_t& lTotal, std::string& sMessage) {
    if (Deferrable(sMessage)) {
        deferredMessage_.assign(sMessage);
        deferred_ = true;
    } else {
        directionalMessage_.assign(sMessage);
        directionalPending_ = true;
        deferred_ = false;
    }
    if (StartsWith(sMessage, "Copying ")) {
        inHand_ = Copy{};
        inHand_.active = true;
        inHand_.since = Now();
    }
    OnProgress(lCurrent, lTotal, sMessage);
}

void Reporter::FileProgress(const std::string& sFile, int64_t lBytesDone, int64_t lBytesTotal) {
    (void)sFile;
    if (!inHand_.active) return;
    const uint64_t total = static_cast<uint64_t>(std::max<int64_t>(0, lBytesTotal));
    if (!inHand_.sized) {
        // The plan counted the low 32 bits of the size; the copy knows all of them.
        inHand_.sized = true;
        plannedBytes_ += total - (total & 0xffffffffu);
    }
    inHand_.total = total;
    inHand_.done = static_cast<uint64_t>(std::max<int64_t>(0, lBytesDone));
    OnCopyProgress();
}

void Reporter::CopiesPlanned(const std::string& sTargetRoot, int64_t lFiles, int64_t lBytes) {
    (void)sTargetRoot, (void)lFiles;
    plannedBytes_ += static_cast<uint64_t>(std::max<int64_t>(0, lBytes));
}

void Reporter::EndCopy(bool succeeded, DirectionCounts* into) {
    if (!inHand_.active) return;
    copySeconds_ += Now() - inHand_.since;
    movedBytes_ += inHand_.done;
    // A file copies whole or not at all: what it planned is done either way.
    finishedBytes_ += std::max(inHand_.done, inHand_.total);
    if (succeeded && into != nullptr) into->bytes += std::max(inHand_.done, inHand_.total);
    inHand_ = Copy{};
}

void Reporter::FileAdded(std::string& sFile) {
    const bool d2 = TowardDir2(sFile);
    DirectionCounts& c = d2 ? toDir2_ : toDir1_;
    ++c.added;
    EndCopy(true, &c);
    if (NamesFiles()) OnFile(FileChange::Added, d2, ToNative(sFile));
}

void Reporter::FileModified(std::string& sFile) {
    const bool d2 = TowardDir2(sFile);
    DirectionCounts& c = d2 ? toDir2_ : toDir1_;
    ++c.replaced;
    EndCopy(true, &c);
    if (NamesFiles()) OnFile(FileChange::Replaced, d2, ToNative(sFile));
}

void Reporter::FileDeleted(std::string& sFile) {
    const bool d2 = TowardDir2(sFile);
    ++(d2 ? toDir2_ : toDir1_).deleted;
    if (NamesFiles()) OnFile(FileChange::Deleted, d2, ToNative(sFile));
}

void Reporter::FileError(std::string& sFile, int16_t& iErrorNumber,
                         std::string& sErrorDescription) {
    ++errors_;
    failed_.push_back(sFile);
    EndCopy(false, nullptr);
    OnFileError(TowardDir2(sFile), ToNative(sFile), iErrorNumber, sErrorDescription);
}

void Reporter::FileConflict(const kelvo::ConflictMark& mark,
                            const kelvo::ConflictOutcome& outcome) {
    ++conflicts_.total;
    switch (outcome.kept) {
        case kelvo::ConflictOutcome::Trash:
            ++conflicts_.trash;
            break;
        case kelvo::ConflictOutcome::CopyBeside:
            ++conflicts_.beside;
            break;
        case kelvo::ConflictOutcome::BothKept:
            ++conflicts_.bothKept;
            break;
        case kelvo::ConflictOutcome::LeftAlone:
            ++conflicts_.leftAlone;
            break;
    }
    OnConflict(mark, outcome);
}

void Reporter::FileNote(std::string& sFile, std::string& sNote) {
    Note(ToNative(sFile) + ": " + NativeText(sNote));
}

void Reporter::FolderRenamed(bool towardDir2, const std::string& from, const std::string& to) {
    ++(towardDir2 ? toDir2_ : toDir1_).foldersRenamed;
    OnFolderRenamed(towardDir2, ToNative(from), ToNative(to));
}

void Reporter::FolderRemoved(bool towardDir2, const std::string& path, bool removed) {
    if (removed) ++(towardDir2 ? toDir2_ : toDir1_).foldersRemoved;
    OnFolderRemoved(towardDir2, ToNative(path), removed);
}

void Reporter::Skipped(const kelvo::SkippedEntry& entry) {
    ++skipped_;
    // A name holding '\' is no part of an engine path: joined on the host.
    const std::string path =
        entry.name.empty() ? ToNative(entry.path) : ToNative(entry.path) + "/" + entry.name;
    OnSkipped(entry.side == 1, path, kelvo::SkipKindWord(entry.kind), NativeText(entry.reason));
}

void Reporter::FillCounts(RunSummary& summary) const {
    const double kbps2 = summary.toDir2.lastAverageKBPS;
    const double kbps1 = summary.toDir1.lastAverageKBPS;
    summary.toDir2 = toDir2_;
    summary.toDir1 = toDir1_;
    summary.toDir2.lastAverageKBPS = kbps2;
    summary.toDir1.lastAverageKBPS = kbps1;
    summary.conflicts = conflicts_;
    summary.errors = errors_;
    summary.bytesCopied = movedBytes_;
    summary.copySeconds = copySeconds_;
    summary.skipped = skipped_;
    summary.elapsedSeconds = Elapsed();
    summary.promptSeconds = promptSeconds_;
}

}  // namespace kvhost
