#include "Reporter.h"

namespace kvhost {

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
    : roots_(roots), verbosity_(verbosity), start_(std::chrono::steady_clock::now()) {}

bool Reporter::TowardDir2(const std::string& enginePath) const {
    return IsUnder(enginePath, roots_.dir2.engine);
}

double Reporter::Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Reporter::WorkStatus(int32_t& lCurrent, int32_t& lTotal, std::string& sMessage) {
    OnProgress(lCurrent, lTotal, sMessage);
}

void Reporter::FileAdded(std::string& sFile) {
    const bool d2 = TowardDir2(sFile);
    ++(d2 ? toDir2_ : toDir1_).added;
    OnFile(FileChange::Added, d2, ToNative(sFile));
}

void Reporter::FileModified(std::string& sFile) {
    const bool d2 = TowardDir2(sFile);
    ++(d2 ? toDir2_ : toDir1_).replaced;
    OnFile(FileChange::Replaced, d2, ToNative(sFile));
}

void Reporter::FileDeleted(std::string& sFile) {
    const bool d2 = TowardDir2(sFile);
    ++(d2 ? toDir2_ : toDir1_).deleted;
    OnFile(FileChange::Deleted, d2, ToNative(sFile));
}

void Reporter::FileError(std::string& sFile, int16_t& iErrorNumber,
                         std::string& sErrorDescription) {
    ++errors_;
    failed_.push_back(sFile);
    OnFileError(TowardDir2(sFile), ToNative(sFile), iErrorNumber, NativeText(sErrorDescription));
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

void Reporter::FillCounts(RunSummary& summary) const {
    const double kbps2 = summary.toDir2.kbps;
    const double kbps1 = summary.toDir1.kbps;
    summary.toDir2 = toDir2_;
    summary.toDir1 = toDir1_;
    summary.toDir2.kbps = kbps2;
    summary.toDir1.kbps = kbps1;
    summary.conflicts = conflicts_;
    summary.errors = errors_;
    summary.elapsedSeconds = Elapsed();
}

}  // namespace kvhost
