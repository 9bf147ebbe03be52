#include "support/PathProcs.h"

#include <exception>

#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileTime.h"
#include "support/ReservedNames.h"

namespace kelvo::support {

namespace {

// The title the engine gives its own message boxes and test lines.
constexpr const char* kComponentTitle = "KelvoSync";

using path::detail::CharLength;
using path::detail::EndsWithBackslash;

std::string DropLastChar(const std::string& s) {
    // Only ever called when the last character is '\' (one byte).
    return s.substr(0, s.size() - 1);
}

}  // namespace

bool PathExists(platform::FileSystem& fs, const std::string& path, bool bStrip) {
    std::string p = path;
    if (bStrip && EndsWithBackslash(p) && CharLength(p) > 3) p = DropLastChar(p);
    try {
        return fs.GetAttributes(p).has_value();
    } catch (const kelvo::Error&) {
        return false;
    }
}

std::string GetPathPart(const std::string& path, int part, bool bStrip) {
    std::string p = Trim(path);
    if (EndsWithBackslash(p)) return p;

    bool network = false;
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        p = p.substr(2);
        network = true;
    }

    std::vector<std::string> c;
    const int32_t n = SplitList(c, p, "\\", false);

    std::string result;
    switch (part) {
        case kPartFolder:
            if (n > 1) {
                for (int32_t i = 1; i < n; ++i) {
                    result += c[i];
                    result += '\\';
                }
                if (bStrip && CharLength(result) > 3) result = DropLastChar(result);
            }
            break;
        case kPartName:
            result = c[n];
            break;
        case kPartExtension: {
            std::vector<std::string> seg;
            const int32_t m = SplitList(seg, c[n], ".", false);
            if (m > 1) result = seg[m];
            break;
        }
        case kPartRoot:
            result = c[1];
            if (!bStrip) result += '\\';
            break;
        default:
            return "";
    }
    if (network && (part == kPartFolder || part == kPartRoot)) result = "\\\\" + result;
    return result;
}

int32_t SplitList(std::vector<std::string>& list, const std::string& s,
                  const std::string& separator, bool bNoDoubleEnd) {
    list.clear();
    if (separator.empty()) {
        // Nothing to split at: the whole text is the one entry.
        list = {"", s, ""};
        return 1;
    }
    std::string t = separator + s;
    const bool endsWithSeparator =
        t.size() >= separator.size() &&
        t.compare(t.size() - separator.size(), separator.size(), separator) == 0;
    if (!(bNoDoubleEnd && endsWithSeparator)) t += separator;

    std::size_t pos = 0;
    for (;;) {
        std::size_t next = t.find(separator, pos);
        if (next == std::string::npos) {
            list.push_back(t.substr(pos));
            break;
        }
        list.push_back(t.substr(pos, next - pos));
        pos = next + separator.size();
    }
    // Items 0 .. k; the entries are items 1 .. k - 1.
    return static_cast<int32_t>(list.size()) - 2;
}

std::string MakeTempFileName(platform::FileSystem& fs, const std::string& prefix,
                             const std::string& folder) {
    try {
        const std::string where = folder.empty() ? fs.TempPath() : folder;
        return Trim(TrimAtNull(fs.CreateUniqueFile(where, prefix)));
    } catch (const std::exception&) {
        return "";
    }
}

std::string TrimAtNull(const std::string& s) {
    const std::size_t nul = s.find('\0');
    return nul == std::string::npos ? s : s.substr(0, nul);
}

double FileTimeToDate(int64_t fileTime) {
    int64_t local = 0;
    platform::SystemTime st;
    if (!platform::FileTimeToLocalFileTime(fileTime, local)) return 0.0;
    if (!platform::FileTimeToSystemTime(local, st)) return 0.0;
    return platform::MakeDate(st.year, st.month, st.day, st.hour, st.minute, st.second);
}

bool RemoveEmptyFolderTree(platform::FileSystem& fs, const std::string& folder, bool bForce) {
    namespace attr = platform::attr;
    const std::string self = RemoveTrailingBackslash(folder);
    const std::optional<uint32_t> a = fs.GetAttributes(self);
    // A link standing for the folder is never gone through: what it points
    // at lies outside the tree.
    if (a && (*a & attr::kReparsePoint) != 0) return false;
    if (!bForce && a && (*a & (attr::kReadOnly | attr::kHidden | attr::kSystem)) != 0) return false;

    std::vector<std::string> subFolders;
    {
        const platform::Listing listing =
            fs.List(AddTrailingBackslash(folder) + "*.*",
                    attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kDirectory);
        for (const platform::DirEntry& e : listing.entries) {
            if (e.name == "." || e.name == "..") continue;
            // A link counts as content: the tree is never left through one,
            // and what it points at is not ours to judge empty.
            if ((e.attributes & attr::kDirectory) == 0 || (e.attributes & attr::kReparsePoint) != 0)
                return false;
            subFolders.push_back(AddTrailingBackslash(folder) + e.name);
        }
        // An entry whose name cannot be written in engine form is content too.
        if (listing.unrepresentable > 0) return false;
    }

    for (const std::string& sub : subFolders)
        if (!RemoveEmptyFolderTree(fs, sub, bForce)) return false;

    if (bForce) fs.SetAttributes(self, 0);
    fs.RemoveFolder(self);
    return true;
}

bool ShowErrorMessage(platform::HostUI& ui, const std::string& moduleName,
                      const std::string& message, const std::string& extraText, bool bOkOnly,
                      const CurrentError& error) {
    std::string text = message.empty() ? std::string("An error has occurred.") : message;
    text += "\r\n";
    if (!moduleName.empty()) text += "(Module: " + moduleName + ") ";
    text += "(Error " + std::to_string(error.number) + ") " + error.description;
    if (!extraText.empty()) text += "\r\n" + extraText;
    const platform::MsgResult r =
        ui.MessageBox(text, kComponentTitle, platform::MsgIcon::Critical,
                      bOkOnly ? platform::MsgButtons::Ok : platform::MsgButtons::OkCancel);
    return r == platform::MsgResult::Ok;
}

}  // namespace kelvo::support

namespace kelvo {

bool FolderExists(platform::FileSystem& fs, const std::string& folder) {
    const std::string probe = path::AddTrailingBackslash(folder) + "foo.$$$";
    const std::string folderPart = support::GetPathPart(probe, support::kPartFolder, false);
    const std::string rootPart = support::GetPathPart(probe, support::kPartRoot, false);
    if (platform::EqualsNoCase(folderPart, rootPart)) {
        // A drive root or a server root: nothing is written there.
        return support::PathExists(fs, path::RemoveTrailingBackslash(folder), true);
    }
    return FolderIsWritable(fs, folder);
}

bool FolderIsWritable(platform::FileSystem& fs, const std::string& folder) {
    // The probe file takes a reserved name: a scan leaves it out, and when a
    // run is stopped before it is removed, the next run removes it as it
    // removes whatever an ended run left behind. (A plain name stayed in the
    // user's folder and was synchronized like a file of theirs.)
    std::string name;
    std::unique_ptr<platform::File> f;
    for (int attempt = 0; !f; ++attempt) {
        name = support::ReservedTempPath(path::AddTrailingBackslash(folder), "probe");
        try {
            f = fs.Open(name, platform::OpenMode::CreateNew);
        } catch (const Error& e) {
            if (e.Number() != err::kFileAlreadyExists || attempt >= 16) return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    try {
        const std::string line = std::string(support::kComponentTitle) + " dir open successful\r\n";
        try {
            f->Write(line.data(), line.size());
            f->Close();
        } catch (...) {
            try {
                f->Close();
            } catch (...) {
            }
            throw;
        }
        f.reset();
        fs.DeleteFile(name);
        return true;
    } catch (const std::exception&) {
        // The probe file is the engine's, never the user's: do not leave it
        // behind in the user's folder when writing to it failed.
        try {
            fs.DeleteFile(name);
        } catch (const std::exception&) {
        }
        return false;
    }
}

}  // namespace kelvo
