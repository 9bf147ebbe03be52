#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kelvo/CSyncLibItem.h"
#include "kelvo/SyncEvents.h"

// Small helpers the engine tests share: what a collection holds, and the
// engine's events as lines of text.
namespace kvtest {

// The File of every item, in collection order.
inline std::vector<std::string> Files(const kelvo::CollectionPtr& col) {
    std::vector<std::string> out;
    for (const kelvo::LibItemPtr& item : *col) out.push_back(item->File());
    return out;
}

// The last-write time of a host path in seconds, -1 when it cannot be read.
inline int64_t MtimeOf(const std::string& native) {
    struct stat st {};
    if (stat(native.c_str(), &st) != 0) return -1;
    return st.st_mtime;
}

// WorkStatus events only, as "current/total message".
struct StatusLog : kelvo::ISyncEngineEvents {
    std::vector<std::string> lines;
    void WorkStatus(int32_t& c, int32_t& t, std::string& m) override {
        lines.push_back(std::to_string(c) + "/" + std::to_string(t) + " " + m);
    }
};

// Every event as one line of text ("WS c/t m", "ADD f", "MOD f", "DEL f",
// "ERR f n d", "NOTE f n").
struct Recorder : kelvo::ISyncEngineEvents {
    std::vector<std::string> log;
    void WorkStatus(int32_t& c, int32_t& t, std::string& m) override {
        log.push_back("WS " + std::to_string(c) + "/" + std::to_string(t) + " " + m);
    }
    void FileAdded(std::string& f) override { log.push_back("ADD " + f); }
    void FileModified(std::string& f) override { log.push_back("MOD " + f); }
    void FileDeleted(std::string& f) override { log.push_back("DEL " + f); }
    void FileError(std::string& f, int16_t& n, std::string& d) override {
        log.push_back("ERR " + f + " " + std::to_string(n) + " " + d);
    }
    void FileNote(std::string& f, std::string& n) override { log.push_back("NOTE " + f + " " + n); }
    // Copy progress, kept apart from `log` (its count depends on sizes), as
    // "f done/total".
    std::vector<std::string> progress;
    void FileProgress(const std::string& f, int64_t done, int64_t total) override {
        progress.push_back(f + " " + std::to_string(done) + "/" + std::to_string(total));
    }
    // The per-file results, in order.
    std::vector<std::string> Results() const {
        std::vector<std::string> out;
        for (const std::string& line : log) {
            if (line.rfind("WS ", 0) != 0) out.push_back(line);
        }
        return out;
    }
    // The lines that start with `prefix`.
    std::vector<std::string> Statuses(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : log) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }
    void Clear() { log.clear(); }
};

}  // namespace kvtest
