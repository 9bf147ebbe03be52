/*
 * Starts a child process joined to the test by three pipes, records folder trees as comparable
 * maps, and turns output lines into plain JSON values. A test either calls Run() or RunOnPair()
 * for a whole run, or holds a Running, waits for a prompt, writes an answer and ends with
 * Finish(). Output from the child passes through Drain() into two text buffers, which the waits
 * search and Finish() hands back in a Result. Snapshots work in pairs: Take() before and after,
 * then Diff(), where an empty string means no difference.
 */
#pragma once

// Running the built kelvosync program in tests, taking whole-tree snapshots,
// and reading its JSON lines. (Header only: every *_test.cpp here is its own
// program.)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kvcli {

namespace fs = std::filesystem;

struct Result {
    int code = -1;  // exit status; 128 + signal when killed
    std::string out;
    std::string err;
};

// The kelvosync program, built into the same folder as the test programs.
inline std::string ProgramPath() {
    // The link names the running test binary, so the lookup does not depend on the working
    // directory.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path program = self.parent_path() / "kelvosync";
    if (!fs::exists(program)) {
        throw std::runtime_error("kelvosync is not built next to the tests: " + program.string());
    }
    return program.string();
}

// A running kelvosync; stdin stays open until CloseInput() or Finish().
class Running {
  public:
    explicit Running(const std::vector<std::string>& args) {
        int in[2], out[2], err[2];
        // Close-on-exec drops the original pipe ends in the child, while the copies dup2 makes on
        // 0, 1 and 2 stay open. Otherwise the child would hold the write end of its own stdin and
        // never see end of input.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        // Looked up before the fork, so that a missing program throws in the test process and not
        // in the child.
        const std::string program = ProgramPath();
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            std::vector<char*> cargv;
            for (std::string& a : argv) cargv.push_back(a.data());
            cargv.push_back(nullptr);
            execv(program.c_str(), cargv.data());
            // Reached only when execv fails; _exit skips the exit handlers and stdio buffers
            // copied from the test process, and the test sees code 127.
            _exit(127);
        }
        // The child's ends must be closed here too: while this process held a write end, reading
        // out_ or err_ would never report end of file.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    ~Running() {
        // Still positive when a test left early, for example on a failed ASSERT. Killing first
        // lets the unlimited drain in Finish() come to an end.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Finish();
        }
    }
    void Write(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(in_, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    // May be called repeatedly: the -1 makes later calls, such as the one in Finish(), do nothing.
    void CloseInput() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }
    bool WaitForStderr(const std::string& text, double seconds) {
        return WaitFor(err_text_, text, seconds);
    }
    bool WaitForStdout(const std::string& text, double seconds) {
        return WaitFor(out_text_, text, seconds);
    }
    void Signal(int sig) { kill(pid_, sig); }
    int Pid() const { return pid_; }
    Result Finish() {
        // The order matters: closing stdin lets a child that reads to the end go on, and both
        // pipes are emptied before waitpid because a child blocked on a full pipe would never
        // exit.
        CloseInput();
        while (out_ >= 0 || err_ >= 0) Drain(-1);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        Result r;
        r.out = out_text_;
        r.err = err_text_;
        // A child killed by SIGKILL (9) gives 128 + 9 = 137.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return r;
    }

  private:
    // `where` refers to one of the buffers Drain() appends to, so the search covers everything
    // received since the start and finds text split over two reads. Both streams are read
    // meanwhile, which keeps the child from blocking on the other one.
    bool WaitFor(const std::string& where, const std::string& text, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            Drain(50);
            if (where.find(text) != std::string::npos) return true;
        }
        return false;
    }
    void Drain(int timeoutMs) {
        // poll skips negative descriptors and leaves their revents at 0, so a stream already
        // closed needs no special case.
        pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(p, 2, timeoutMs) <= 0) return;
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out_ : err_;
            if (fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t n = read(fd, buffer, sizeof buffer);
            // End of file or an error closes the stream; the -1 is what ends the loop in Finish().
            if (n <= 0) {
                close(fd);
                fd = -1;
            } else {
                (i == 0 ? out_text_ : err_text_).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string out_text_, err_text_;
};

// Runs kelvosync with `args`, feeding `input` on stdin.
inline Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    Running r(args);
    r.Write(input);
    return r.Finish();
}

// Everything about a tree that a run could change.
struct Entry {
    char kind = '?';
    uint32_t mode = 0;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    uint64_t inode = 0;
    std::string xattrs;
    std::string content;
    // Compares every field, so a file replaced by an identical copy still differs by its inode.
    bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;  // by path relative to the root ("" = root)

inline Entry TakeEntry(const fs::path& p) {
    struct stat st {};
    // lstat describes a symbolic link itself, not its target.
    if (lstat(p.c_str(), &st) != 0) throw std::runtime_error("lstat failed: " + p.string());
    Entry e;
    e.kind = S_ISDIR(st.st_mode)   ? 'd'
             : S_ISREG(st.st_mode) ? 'f'
             : S_ISLNK(st.st_mode) ? 'l'
                                   : '?';
    e.mode = st.st_mode;
    // A directory's size depends on how the file system stores its entries, so it is left out of
    // the comparison.
    e.size = e.kind == 'd' ? 0 : static_cast<uint64_t>(st.st_size);
    e.mtimeNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    e.inode = st.st_ino;
    char names[4096];
    ssize_t n = llistxattr(p.c_str(), names, sizeof names);
    // The list holds names that each end in a null byte: "user.a" and "user.b" give n = 14, and i
    // goes 0, 7, 14. A result of -1 skips the loop.
    for (ssize_t i = 0; i < n;) {
        const std::string name(names + i);
        char value[4096];
        ssize_t v = lgetxattr(p.c_str(), name.c_str(), value, sizeof value);
        e.xattrs +=
            name + "=" + (v > 0 ? std::string(value, static_cast<std::size_t>(v)) : "") + ";";
        i += static_cast<ssize_t>(name.size()) + 1;
    }
    if (e.kind == 'f') {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        e.content = ss.str();
    }
    return e;
}

inline Snapshot Take(const std::string& root) {
    Snapshot s;
    s[""] = TakeEntry(root);
    // The iterator does not yield the root, hence the entry above, and by default does not descend
    // into linked folders, so a link is one entry.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        s[fs::relative(it->path(), root).string()] = TakeEntry(it->path());
    }
    return s;
}

// Names only the first difference in path order; missing and changed entries come before new ones.
inline std::string Diff(const Snapshot& before, const Snapshot& after) {
    for (const auto& [path, e] : before) {
        auto it = after.find(path);
        if (it == after.end()) return "gone: '" + path + "'";
        if (!(it->second == e)) return "changed: '" + path + "'";
    }
    for (const auto& [path, e] : after) {
        if (!before.count(path)) return "new: '" + path + "'";
    }
    return "";
}

// A JSON value as the tests look at it (read by nlohmann-json).
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double n = 0;
    std::string s;
    std::vector<Json> items;
    std::map<std::string, Json> fields;
    bool Has(const std::string& key) const { return fields.count(key) != 0; }
    const Json& operator[](const std::string& key) const {
        // A missing key yields this shared Null value, so chained lookups such as j["a"]["b"] work
        // without checks and add nothing to the map.
        static const Json none;
        auto it = fields.find(key);
        return it == fields.end() ? none : it->second;
    }
};

// The value nlohmann-json read, in the form above.
inline Json FromParsed(const nlohmann::json& j) {
    Json v;
    if (j.is_object()) {
        v.kind = Json::Object;
        for (const auto& [key, value] : j.items()) v.fields[key] = FromParsed(value);
    } else if (j.is_array()) {
        v.kind = Json::Array;
        for (const nlohmann::json& item : j) v.items.push_back(FromParsed(item));
    } else if (j.is_string()) {
        v.kind = Json::String;
        v.s = j.get<std::string>();
    } else if (j.is_boolean()) {
        v.kind = Json::Bool;
        v.b = j.get<bool>();
    } else if (j.is_number()) {
        v.kind = Json::Number;
        // Held as a double, so integers beyond 2^53 may be rounded.
        v.n = j.get<double>();
    }
    return v;
}

// One whole JSON value (strict JSON, nothing after it), or nullopt.
inline std::optional<Json> ParseJson(const std::string& text) {
    // The false turns off exceptions: bad input comes back as a discarded value, tested next.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return FromParsed(j);
}

// The JSON lines of a run's output, each checked to be one JSON value.
inline std::vector<Json> JsonLines(const std::string& out) {
    std::vector<Json> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::optional<Json> j = ParseJson(line);
        // A bad line, even a blank one, fails the test without stopping it and is left out, so
        // later values move up one index.
        EXPECT_TRUE(j.has_value()) << "not JSON: " << line;
        if (j) lines.push_back(*j);
    }
    return lines;
}

// kelvosync COMMAND DIR1 DIR2 EXTRA..., with `input` on standard input.
inline Result RunOnPair(const std::string& command, const std::string& dir1,
                        const std::string& dir2, std::vector<std::string> extra = {},
                        const std::string& input = "") {
    std::vector<std::string> args{command, dir1, dir2};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args, input);
}

}  // namespace kvcli
