#include "support/ConflictCopy.h"

#include <cstdio>

#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileTime.h"

namespace kelvo::support {

namespace {

// Enough names for every conflict one file can meet at one time stamp.
constexpr int kAttempts = 100;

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
    for (int attempt = 1;; ++attempt) {
        const std::string copy = ConflictCopyPath(file, date, attempt);
        try {
            fs.Rename(file, copy, false);
            return copy;
        } catch (const Error& e) {
            // A taken name is tried again with the next number; any other
            // failure is the file's own and is passed on.
            if (e.Number() != err::kFileAlreadyExists || attempt >= kAttempts) throw;
        }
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

}  // namespace kelvo::support
