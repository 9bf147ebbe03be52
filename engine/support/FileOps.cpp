#include "support/FileOps.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileTime.h"
#include "support/PathProcs.h"
#include "support/ReservedNames.h"

namespace kelvo::support {

namespace {

const std::string kNul(1, '\0');

// Reads the full form "yyyy-mm-dd hh:nn:ss" that FormatModifiedTime writes,
// and every form the platform's date text takes (date alone, time alone).
std::optional<double> ParseModifiedTime(const std::string& text) {
    const std::string t = Trim(text);
    return platform::ParseDateTime(t);
}

}  // namespace

void DeleteFiles(platform::FileSystem& fs, std::string& files, bool& recycle) {
    try {
        if (recycle) {
            files += kNul;
            RecycleFiles(fs, {files});
            return;
        }
        std::vector<std::string> list;
        const int32_t n = SplitList(list, files, kNul, true);
        for (int32_t i = 1; i <= n; ++i) {
            // An empty entry names no file; passing it on could only do harm.
            if (IsBlank(list[i])) continue;
            try {
                fs.DeleteFile(list[i]);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
}

int32_t RecycleFiles(platform::FileSystem& fs, const std::vector<std::string>& list) {
    // One text of NUL-terminated paths ended by one more NUL, as the shell's
    // file operation takes them; an element may itself hold several paths.
    std::string text;
    for (const std::string& element : list) text += element + kNul;
    text += kNul;

    int32_t result = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\0', pos);
        if (end == std::string::npos) end = text.size();
        const std::string path = text.substr(pos, end - pos);
        pos = end + 1;
        if (IsBlank(path)) continue;
        try {
            fs.Recycle(path);
        } catch (const kelvo::Error& e) {
            if (result == 0) result = e.Number() != 0 ? e.Number() : err::kPathFileAccess;
        } catch (const std::exception&) {
            if (result == 0) result = err::kPathFileAccess;
        }
    }
    return result;
}

void CreateFolderPath(platform::FileSystem& fs, const std::string& path) {
    try {
        std::vector<std::string> parts;
        const int32_t n = SplitList(parts, RemoveTrailingBackslash(path), "\\", false);
        if (n < 1) return;
        std::string current = parts[1];
        for (int32_t i = 2; i <= n; ++i) {
            current += "\\" + parts[i];
            try {
                fs.CreateFolder(current);
            } catch (const std::exception&) {
                // Already there, or not ours to create: go on with the next level.
            }
        }
    } catch (const std::exception&) {
    }
}

bool SetFileModifiedTime(platform::FileSystem& fs, const std::string& path,
                         const std::string& dateText) {
    namespace attr = platform::attr;
    constexpr uint32_t kFileMask = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive;
    if (!FileExists(fs, path, kFileMask)) return false;
    const std::optional<double> date = ParseModifiedTime(dateText);
    if (!date) return false;

    platform::SystemTime st;
    platform::SplitDate(*date, st.year, st.month, st.day, st.hour, st.minute, st.second);
    st.dayOfWeek = platform::DayOfWeek(*date);
    st.milliseconds = 0;

    int64_t local = 0;
    int64_t utc = 0;
    if (!platform::SystemTimeToFileTime(st, local)) return false;
    if (!platform::LocalFileTimeToFileTime(local, utc)) return false;
    try {
        fs.SetLastWriteTime(path, utc);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string FormatModifiedTime(double date) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    platform::SplitDate(date, y, mo, d, h, mi, s);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return buf;
}

bool FileExists(platform::FileSystem& fs, const std::string& path, uint32_t attributeMask) {
    try {
        if (IsBlank(path)) return false;
        // A path ending in '\' names no entry to look for (the platform's
        // search refuses it); it must not list the folder's content instead.
        if (path.back() == '\\') return false;
        return !fs.List(path, attributeMask).entries.empty();
    } catch (const std::exception&) {
        return false;
    }
}

void CopyFileWithAttributes(platform::FileSystem& fs, const std::string& source,
                            const std::string& destination) {
    std::optional<uint32_t> oldAttributes;
    if (PathExists(fs, destination, true)) {
        oldAttributes = fs.GetAttributes(destination);
        fs.SetAttributes(destination, 0);
    }
    // The copy is made beside the destination under a reserved name and
    // renamed over it in one step, so a copy that fails half-way never costs
    // the destination's old content.
    const std::string temp = ReservedTempPathBeside(destination, "copy");
    try {
        fs.CopyFile(source, temp);
        fs.Rename(temp, destination, true);
    } catch (...) {
        try {
            fs.DeleteFile(temp);
        } catch (const std::exception&) {
        }
        // The old copy stays as it was, attributes included.
        try {
            if (oldAttributes) fs.SetAttributes(destination, *oldAttributes);
        } catch (const std::exception&) {
        }
        throw;
    }
    try {
        if (const std::optional<uint32_t> a = fs.GetAttributes(source))
            fs.SetAttributes(destination, *a);
    } catch (const std::exception&) {
    }
}

void ForceDeleteFile(platform::FileSystem& fs, const std::string& path) {
    fs.SetAttributes(path, 0);
    fs.DeleteFile(path);
}

void RemoveOwnFile(platform::FileSystem& fs, const std::string& path) {
    try {
        fs.DeleteFile(path);
    } catch (...) {
        try {
            ForceDeleteFile(fs, path);
        } catch (...) {
        }
    }
}

}  // namespace kelvo::support
