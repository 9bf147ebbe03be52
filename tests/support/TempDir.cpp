/*
 * Gives a test a private folder on disk: the constructor makes it, the other methods resolve
 * relative paths against it, and the destructor deletes it. They share native_, which is set once,
 * with symbolic links resolved, so that it compares equal as text to other canonical paths.
 */
#include "TempDir.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kelvo/platform/Paths.h"

namespace kvtest {

namespace fs = std::filesystem;

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kvtest-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    native_ = fs::canonical(pattern).string();
}

TempDir::~TempDir() {
    // Errors go into ec, since an exception leaving a destructor would end the test program.
    std::error_code ec;
    // Give write permission back first so that removal can go through.
    for (auto it = fs::recursive_directory_iterator(native_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // chmod follows symbolic links, so a link is skipped to keep its target's mode. A folder
        // gets its mode before the iterator steps into it.
        if (!it->is_symlink()) chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(native_, ec);
}

std::string TempDir::Engine() const {
    return kelvo::platform::NativeToEngine(native_);
}

std::string TempDir::Engine(const std::string& relative) const {
    return kelvo::platform::NativeToEngine(Native(relative));
}

void TempDir::Write(const std::string& relative, const std::string& content, int64_t mtime) const {
    fs::path p = Native(relative);
    fs::create_directories(p.parent_path());
    {
        // The inner block closes the stream before utimes; a later flush would replace the time
        // just set.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << content;
    }
    if (mtime >= 0) {
        struct timeval tv[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
        utimes(p.c_str(), tv);
    }
}

std::string TempDir::Read(const std::string& relative) const {
    std::ifstream in(Native(relative), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempDir::Exists(const std::string& relative) const {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(Native(relative), ec));
}

void TempDir::MakeDir(const std::string& relative) const {
    fs::create_directories(Native(relative));
}

}  // namespace kvtest
