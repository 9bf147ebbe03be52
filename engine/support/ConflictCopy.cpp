#include "support/ConflictCopy.h"

#include <cstdio>

#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileTime.h"
#include "support/FileOps.h"
#include "support/ReservedNames.h"

namespace kelvo::support {

namespace {

// Enough names for every conflict one file can meet at one time stamp.
constexpr int kAttempts = 100;

// Renames `from` to the first free conflict copy of `file` (never over an
// existing entry) and returns that path.
std::string RenameToConflictCopyOf(platform::FileSystem& fs, const std::string& from,
                                   const std::string& file, double date) {
    for (int attempt = 1;; ++attempt) {
        const std::string copy = ConflictCopyPath(file, date, attempt);
        try {
            fs.Rename(from, copy, false);
            return copy;
        } catch (const Error& e) {
            // A taken name is tried again with the next number; any other
            // failure is the file's own and is passed on.
            if (e.Number() != err::kFileAlreadyExists || attempt >= kAttempts) throw;
        }
    }
}

// A copy of `file` beside it under a reserved name (which the next run
// removes when this one is stopped before the copy went anywhere).
std::string CopyBeside(platform::FileSystem& fs, const std::string& file) {
    const std::string kept = ReservedTempPathBeside(file, "prev");
    try {
        fs.CopyFile(file, kept);
    } catch (...) {
        RemoveOwnFile(fs, kept);
        throw;
    }
    return kept;
}

std::string NameOf(const std::string& file) {
    const std::size_t slash = file.rfind('\\');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

}  // namespace

std::string ConflictCopyPath(const std::string& file, double date, int attempt) {
    const std::size_t slash = file.rfind('\\');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) dot = file.size();

    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    platform::SplitDate(date, y, mo, d, h, mi, s);
    char stamp[64];
    if (attempt > 1) {
        std::snprintf(stamp, sizeof stamp, " (conflict %04d-%02d-%02d %02d%02d%02d %d)", y, mo, d,
                      h, mi, s, attempt);
    } else {
        std::snprintf(stamp, sizeof stamp, " (conflict %04d-%02d-%02d %02d%02d%02d)", y, mo, d, h,
                      mi, s);
    }
    return file.substr(0, dot) + stamp + file.substr(dot);
}

std::string RenameToConflictCopy(platform::FileSystem& fs, const std::string& file, double date) {
    return RenameToConflictCopyOf(fs, file, file, date);
}

std::string CopyToConflictCopy(platform::FileSystem& fs, const std::string& file, double date) {
    const std::string kept = CopyBeside(fs, file);
    try {
        return RenameToConflictCopyOf(fs, kept, file, date);
    } catch (...) {
        RemoveOwnFile(fs, kept);
        throw;
    }
}

SetAside SetLoserAside(platform::FileSystem& fs, const std::string& file, double date,
                       std::string* trashReason) {
    try {
        fs.Recycle(file);
        return SetAside{true, std::string()};
    } catch (const Error& e) {
        if (trashReason) *trashReason = e.Description();
        // The file is still in place when no trash took it: keep it beside.
        if (!fs.GetAttributes(file)) throw;
    }
    return SetAside{false, RenameToConflictCopy(fs, file, date)};
}

SetAside KeepLoserCopy(platform::FileSystem& fs, const std::string& file, double date,
                       std::string* trashReason) {
    const std::string kept = CopyBeside(fs, file);
    try {
        fs.RecycleAs(kept, NameOf(file));
        return SetAside{true, std::string()};
    } catch (const Error& e) {
        if (trashReason) *trashReason = e.Description();
        // The copy is still beside the file when no trash took it.
        if (!fs.GetAttributes(kept)) throw;
    }
    try {
        return SetAside{false, RenameToConflictCopyOf(fs, kept, file, date)};
    } catch (...) {
        RemoveOwnFile(fs, kept);
        throw;
    }
}

void SendCopyToTrash(platform::FileSystem& fs, const std::string& file) {
    const std::string kept = CopyBeside(fs, file);
    try {
        fs.RecycleAs(kept, NameOf(file));
    } catch (...) {
        RemoveOwnFile(fs, kept);
        throw;
    }
}

}  // namespace kelvo::support
