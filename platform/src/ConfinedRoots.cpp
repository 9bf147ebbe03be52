#include "ConfinedRoots.h"

#include <fcntl.h>

#include <cerrno>
#include <mutex>

#include "Locate.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"

namespace kelvo::platform::detail {

namespace {

// Several engines may run in one process (one after the other, or at once
// in a component host); the roots of each stay confined while it may still
// use them. Beyond this many the least recently named are let go.
constexpr std::size_t kRootsKept = 32;

struct Table {
    std::mutex mutex;
    std::vector<std::shared_ptr<const OpenRoot>> roots;  // most recently named last
};

Table& TheTable() {
    static Table table;
    return table;
}

// The host form of an engine root: '/'-separated, no empty or "." parts,
// no trailing '/'.
bool HostRoot(const std::string& engine, std::string& host) {
    try {
        host = HostAsWritten(engine);
        return true;
    } catch (const Error&) {
        return false;
    }
}

std::shared_ptr<OpenRoot> Open(const std::string& host) {
    auto root = std::make_shared<OpenRoot>();
    root->host = host;
    // The root itself may be a link: the user named it so. Below it no link
    // is ever followed.
    root->fd.Reset(open(host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root->fd.Valid()) {
        root->error = errno;
    } else if (fstat(root->fd.Get(), &root->st) != 0) {
        root->error = errno;
        root->fd.Reset();
    }
    return root;
}

// How `host` lies strictly below `root`: 0 not at all, 1 without regard to
// case, 2 exactly. Two roots may differ only in case (x/Data and x/data are
// two folders on Linux): a path below one of them is taken by the root it
// names exactly.
int Below(std::string_view host, const std::string& root) {
    if (root == "/") return host.size() > 1 && host[0] == '/' ? 2 : 0;
    if (host.size() <= root.size() + 1 || host[root.size()] != '/') return 0;
    std::string_view head = host.substr(0, root.size());
    if (head == root) return 2;
    return EqualsNoCase(head, root) ? 1 : 0;
}

}  // namespace

void ConfineToRoots(const std::vector<std::string>& roots) {
    std::vector<std::shared_ptr<const OpenRoot>> opened;
    for (const std::string& engine : roots) {
        std::string host;
        if (engine.empty() || !HostRoot(engine, host) || host == "/") continue;
        opened.push_back(Open(host));
    }
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const auto& root : opened) {
        std::erase_if(table.roots, [&](const std::shared_ptr<const OpenRoot>& r) {
            return r->host == root->host;
        });
        table.roots.push_back(root);
    }
    while (table.roots.size() > kRootsKept) table.roots.erase(table.roots.begin());
}

std::shared_ptr<const OpenRoot> RootBelow(std::string_view host, std::string_view& rest) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::shared_ptr<const OpenRoot> best;
    int bestMatch = 0;
    for (const auto& root : table.roots) {
        const int match = Below(host, root->host);
        if (match == 0) continue;
        if (best && (root->host.size() < best->host.size() ||
                     (root->host.size() == best->host.size() && match <= bestMatch)))
            continue;
        best = root;
        bestMatch = match;
    }
    if (best) rest = host.substr(best->host.size() + 1);
    return best;
}

std::string RootOf(std::string_view host) {
    std::string_view rest;
    if (std::shared_ptr<const OpenRoot> root = RootBelow(host, rest)) return root->host;
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const auto& root : table.roots)
        if (host == root->host) return root->host;
    for (const auto& root : table.roots)
        if (EqualsNoCase(host, root->host)) return root->host;
    return std::string();
}

void ForgetRoots() {
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.roots.clear();
}

}  // namespace kelvo::platform::detail
