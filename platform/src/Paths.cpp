#include "kelvo/platform/Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "PlatformInternal.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"

namespace kelvo::platform {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One entry of the drive table: a drive letter ("C") or a share
// ("\\server\share", kept with '\' separators) and the host folder it names.
struct Mapping {
    std::string root;
    std::string host;  // without a trailing '/', except "/" itself
};

std::string TrimHost(std::string host) {
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    return host;
}

std::vector<Mapping> ParseTable(const std::string& setting) {
    std::vector<Mapping> table{{"Z", "/"}};
    std::size_t start = 0;
    while (start <= setting.size()) {
        std::size_t end = setting.find(';', start);
        if (end == std::string::npos) end = setting.size();
        std::string item = setting.substr(start, end - start);
        start = end + 1;
        std::size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string root = item.substr(0, eq);
        std::string host = item.substr(eq + 1);
        if (host.empty() || host[0] != '/') continue;  // only absolute host folders
        if (root.size() == 2 && root[1] == ':') root.pop_back();
        if (root.size() == 1 && IsLetter(root[0])) {
        } else if (root.size() > 2 && IsSeparator(root[0]) && IsSeparator(root[1])) {
            for (char& c : root)
                if (c == '/') c = '\\';
            while (root.size() > 2 && root.back() == '\\') root.pop_back();
        } else {
            continue;
        }
        Mapping m{root, TrimHost(host)};
        bool replaced = false;
        for (auto& existing : table)
            if (EqualsNoCase(existing.root, m.root)) {
                existing = m;
                replaced = true;
            }
        if (!replaced) table.push_back(std::move(m));
        if (end == setting.size()) break;
    }
    return table;
}

// The table for the present value of KELVO_DRIVES, parsed again only when
// the value changes.
std::vector<Mapping> DriveTable() {
    static std::mutex mutex;
    static std::string lastSetting;
    static std::vector<Mapping> lastTable = ParseTable("");
    const char* env = std::getenv("KELVO_DRIVES");
    std::string setting = env ? env : "";
    std::lock_guard<std::mutex> lock(mutex);
    if (setting != lastSetting) {
        lastTable = ParseTable(setting);
        lastSetting = setting;
    }
    return lastTable;
}

// Appends the rest of an engine path (starting at a separator or empty) to
// a host root.
std::string Join(const std::string& host, std::string_view rest) {
    std::string out = host;
    if (rest.empty()) return out;
    if (out == "/") out.clear();
    out.reserve(out.size() + rest.size());
    for (char c : rest) out.push_back(c == '\\' ? '/' : c);
    return out;
}

}  // namespace

std::optional<std::string> EngineToNative(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // \\server\share\rest: the share must be in the table.
        std::size_t serverEnd = path.find_first_of("\\/", 2);
        if (serverEnd == std::string_view::npos || serverEnd == 2) return std::nullopt;
        std::size_t shareEnd = path.find_first_of("\\/", serverEnd + 1);
        if (shareEnd == std::string_view::npos) shareEnd = path.size();
        if (shareEnd == serverEnd + 1) return std::nullopt;
        std::string root = "\\\\" + std::string(path.substr(2, serverEnd - 2)) + "\\" +
                           std::string(path.substr(serverEnd + 1, shareEnd - serverEnd - 1));
        for (const auto& m : DriveTable())
            if (m.root.size() > 1 && EqualsNoCase(m.root, root))
                return Join(m.host, path.substr(shareEnd));
        return std::nullopt;
    }
    if (IsSeparator(path[0])) return Join("/", path);
    if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
        // "C:" alone is the root of the drive; "C:name" (relative to the
        // drive's current folder) names nothing here.
        if (path.size() > 2 && !IsSeparator(path[2])) return std::nullopt;
        char letter = path[0];
        for (const auto& m : DriveTable())
            if (m.root.size() == 1 && EqualsNoCase(m.root, std::string_view(&letter, 1)))
                return Join(m.host, path.substr(2));
        return std::nullopt;
    }
    return std::nullopt;
}

std::string NativeToEngine(std::string_view nativePath) {
    std::string path(nativePath);
    if (path.empty() || path[0] != '/') {
        // A relative host path is taken from the current folder.
        std::vector<char> buffer(4096);
        while (getcwd(buffer.data(), buffer.size()) == nullptr) {
            if (errno != ERANGE) detail::ThrowErrno(errno, path);
            buffer.resize(buffer.size() * 2);
        }
        std::string cwd(buffer.data());
        path = path.empty() ? cwd : (cwd == "/" ? "/" + path : cwd + "/" + path);
    }
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\')
            detail::ThrowError(err::kBadFileName,
                               "A name holds '\\', which cannot be written as an engine path",
                               nativePath);
        out.push_back(c == '/' ? '\\' : c);
    }
    return out;
}

}  // namespace kelvo::platform
