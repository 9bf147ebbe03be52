/*
 * Turns a literal list of nodes into real files and folders, and a folder back into such a list.
 * TwoTrees keeps two of these trees under one TempDir; its methods work out the path of a side and
 * hand it to BuildTree or ReadTree. Building adds or overwrites and deletes nothing, so Put can be
 * called repeatedly on the same side.
 */
#include "TwoTrees.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kvtest {

namespace fs = std::filesystem;

void BuildTree(const std::string& root, const Tree& tree) {
    // Done even for an empty tree, because ReadTree throws on a root that does not exist.
    fs::create_directories(root);
    for (const Node& node : tree) {
        const fs::path where = fs::path(root) / node.path;
        if (!node.path.empty() && node.path.back() == '/') {
            fs::create_directories(where);
            continue;
        }
        fs::create_directories(where.parent_path());
        {
            std::ofstream out(where, std::ios::binary | std::ios::trunc);
            out << node.content;
            if (!out) throw std::runtime_error("cannot write " + where.string());
        }
        // Access and write time are both set, after the block above has closed the file.
        const timespec times[2] = {{node.mtime, 0}, {node.mtime, 0}};
        if (utimensat(AT_FDCWD, where.c_str(), times, 0) != 0)
            throw std::runtime_error("cannot set the time of " + where.string());
    }
}

Tree ReadTree(const std::string& root, const std::vector<std::string>& ignore) {
    Tree out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        if (std::find(ignore.begin(), ignore.end(), name) != ignore.end()) {
            std::error_code ec;
            // Without this the contents of an ignored folder would still be visited and listed.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        std::string rel = fs::relative(it->path(), root).string();
        // Links are tested first because is_directory follows them and would take a link to a
        // folder for the folder.
        if (it->is_symlink()) {
            out.push_back({rel, "-> " + fs::read_symlink(it->path()).string(), 0});
        } else if (it->is_directory()) {
            // An expected folder must spell out the time 0, as a Node left at its default carries
            // kTreeTime.
            out.push_back({rel + "/", "", 0});
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::stringstream content;
            content << in.rdbuf();
            struct stat st {};
            stat(it->path().c_str(), &st);
            out.push_back({rel, content.str(), st.st_mtime});
        }
    }
    // Directory iteration has no fixed order. Paths compare by character, so "sub.txt" comes
    // before "sub/", and an expected tree must be listed that way.
    std::sort(out.begin(), out.end(), [](const Node& a, const Node& b) { return a.path < b.path; });
    return out;
}

TwoTrees::TwoTrees(const Tree& one, const Tree& two) {
    BuildTree(Native(1), one);
    BuildTree(Native(2), two);
}

std::string TwoTrees::Native(int side, const std::string& relative) const {
    return relative.empty() ? tmp_.Native(Name(side)) : tmp_.Native(Name(side) + "/" + relative);
}

std::string TwoTrees::Engine(int side, const std::string& relative) const {
    return relative.empty() ? tmp_.Engine(Name(side)) : tmp_.Engine(Name(side) + "/" + relative);
}

void TwoTrees::Put(int side, const Tree& tree) const {
    BuildTree(Native(side), tree);
}

Tree TwoTrees::Read(int side, const std::vector<std::string>& ignore) const {
    return ReadTree(Native(side), ignore);
}

}  // namespace kvtest
