#pragma once

// Two trees written from a literal, as a test tells its story: "side one
// holds a.txt (this content, this time) and the folder sub/, side two holds
// ...". Both are built in a real temporary folder, and read back in the same
// form, so that a test compares each side as a whole tree with what it
// expects instead of looking at files one by one.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "TempDir.h"

namespace kvtest {

// The last-write time a declared file gets unless it names one (seconds
// since the Unix epoch).
inline constexpr int64_t kTreeTime = 1700000000;

// One entry of a tree: a file with its content and last-write time, or a
// folder when the path ends with '/' (content and time are then unused and
// read back as "" and 0). Paths are relative, with '/' separators.
struct Node {
    std::string path;
    std::string content;
    int64_t mtime = kTreeTime;
    bool operator==(const Node&) const = default;
};
using Tree = std::vector<Node>;

inline void PrintTo(const Node& n, std::ostream* os) {
    *os << "{\"" << n.path << "\", \"" << n.content << "\", " << n.mtime << "}";
}

// Writes `tree` below the host folder `root` (created when missing); the
// folders that hold a file need not be declared.
void BuildTree(const std::string& root, const Tree& tree);

// Everything below the host folder `root` in the form above, sorted by
// path; entries named in `ignore` (a file name at any depth, such as the
// library file) are left out. A symbolic link reads as a file whose content
// is "-> target".
Tree ReadTree(const std::string& root, const std::vector<std::string>& ignore = {});

// Side one and side two ("one", "two") under one temporary folder.
class TwoTrees {
  public:
    TwoTrees(const Tree& one = {}, const Tree& two = {});

    // The host path of a side (1 or 2), or of a relative path on it.
    std::string Native(int side, const std::string& relative = "") const;
    // The engine path of a side, or of a relative path on it.
    std::string Engine(int side, const std::string& relative = "") const;
    // Adds entries to a side as it is now.
    void Put(int side, const Tree& tree) const;
    // The side as it is now (see ReadTree).
    Tree Read(int side, const std::vector<std::string>& ignore = {}) const;

    const TempDir& Temp() const { return tmp_; }

  private:
    static std::string Name(int side) { return side == 1 ? "one" : "two"; }
    TempDir tmp_;
};

}  // namespace kvtest
