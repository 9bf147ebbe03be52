#pragma once

#include <cstdint>
#include <string>

namespace kelvo {

// Why the scan could not take an entry of a tree.
enum class SkipKind {
    Link,             // a symbolic link: never followed
    LinkedFolder,     // a link where the last run synchronized a folder
    Special,          // a pipe, socket or device: no file content to copy
    Unrepresentable,  // the name holds '\', which no engine path can hold
    NotUtf8,          // the name is not valid UTF-8
    NameTooLong,      // the name is longer than the other side allows
    CaseClash,        // two names of one folder that differ only in letter case
    Unreadable,       // a folder that cannot be listed
};

// An entry of either tree that a run leaves alone, with the reason. The
// scan reports each once per run (CSyncEngine::SkippedEntries). Nothing at
// its path or below it is added, replaced, deleted, renamed or forgotten on
// either side while it is skipped: its namesake on the other side never
// looks deleted, and the history's records of that part stay as they were.
struct SkippedEntry {
    int16_t side = 1;  // 1: found in dir1 (Path1), 2: in dir2 (Path2)
    SkipKind kind = SkipKind::Link;
    std::string path;  // engine path as listed (its bytes kept as they are)
    // For a name that no engine path can hold (Unrepresentable): the name
    // as listed, and `path` is the folder holding it.
    std::string name;
    std::string reason;  // what the user reads, without the path
};

// "link", "linkedFolder", "special", "unrepresentable", "notUtf8", "nameTooLong",
// "caseClash", "unreadable": a stable word for scripts.
inline const char* SkipKindWord(SkipKind kind) {
    switch (kind) {
        case SkipKind::Link:
            return "link";
        case SkipKind::LinkedFolder:
            return "linkedFolder";
        case SkipKind::Special:
            return "special";
        case SkipKind::Unrepresentable:
            return "unrepresentable";
        case SkipKind::NotUtf8:
            return "notUtf8";
        case SkipKind::NameTooLong:
            return "nameTooLong";
        case SkipKind::CaseClash:
            return "caseClash";
        case SkipKind::Unreadable:
            return "unreadable";
    }
    return "skipped";
}

}  // namespace kelvo
