#pragma once

#include <optional>
#include <string>

#include "kelvo/Conflict.h"

// What the command line asked for.
namespace kvhost {

enum class Command { None, Sync, Plan, Status, Reset };

enum class Verbosity { Quiet, Normal, Verbose };

struct Options {
    Command command = Command::None;
    std::string dir1;  // as typed (native, maybe relative)
    std::string dir2;

    bool toDir2Only = false;
    bool toDir1Only = false;
    bool noDelete = false;
    bool merge = false;
    std::string excludeExt;     // as typed: "tmp,bak"
    std::string excludeFolder;  // as typed: "/cache|/build/tmp"
    bool recycle = false;
    kelvo::ConflictMode conflict = kelvo::ConflictMode::Newer;
    std::string libraryName = ".kelvosync.lib";
    bool confirm = false;
    bool noRenameDetection = false;
    bool gui = false;
    bool allowEmpty = false;  // take an emptied side (or one without history) as the truth
    double maxDelete = 50;    // percent of a side's files a batch run may delete
    bool strict = false;      // skipped entries make the run fail
    bool json = false;
    bool phaseTimes = false;  // print each phase's time on standard error
    Verbosity verbosity = Verbosity::Normal;
};

// Parses argv. Returns the options, or nullopt with `exitCode` set: 0 after
// --help/--version (already printed), 2 after a usage error (reason printed
// on stderr).
std::optional<Options> ParseOptions(int argc, char** argv, int& exitCode);

// The engine form of the exclusion lists typed on the command line:
// extensions without a leading dot, comma-separated; folders with '\'
// separators, each starting with '\' and without a trailing one,
// '|'-separated. Empty entries are dropped. Returns "" and sets `error` for
// an entry that cannot name a folder below a root ("..", "." components).
std::string EngineExtExclusions(const std::string& typed);
std::string EngineFolderExclusions(const std::string& typed, std::string& error);

}  // namespace kvhost
