#include "Options.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "ExitCode.h"

namespace kvhost {

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

void AddRunOptions(CLI::App& sub, Options& o, bool full) {
    sub.add_option("DIR1", o.dir1, "first folder")->required();
    sub.add_option("DIR2", o.dir2, "second folder")->required();
    sub.add_option("--library-name", o.libraryName,
                   "name of the history file kept in each folder (default .kelvosync.lib)");
    if (!full) return;
    auto* toDir2 = sub.add_flag("--to-dir2", o.toDir2Only, "copy and delete toward DIR2 only");
    auto* toDir1 = sub.add_flag("--to-dir1", o.toDir1Only, "copy and delete toward DIR1 only");
    toDir2->excludes(toDir1);
    sub.add_flag("--no-delete", o.noDelete, "never delete a file");
    sub.add_flag("--merge", o.merge,
                 "ignore the history: afterwards both sides hold every file in its newest "
                 "version; nothing is deleted");
    sub.add_option("--exclude-ext", o.excludeExt, "comma-separated extensions, e.g. tmp,bak");
    sub.add_option("--exclude-folder", o.excludeFolder,
                   "|-separated folders relative to either root, e.g. /cache|/build/tmp "
                   "(the files lying directly in them)");
    sub.add_flag("--recycle", o.recycle, "replaced copies and old history files go to the trash");
    sub.add_option("--conflict", o.conflict,
                   "a file changed on both sides since the last run: newer (default: the later "
                   "copy wins, a deletion beats a change, the losing version goes to the trash "
                   "or is kept beside as NAME (conflict DATE TIME).EXT), keep-both (the losing "
                   "version is kept in both folders under that name), skip (leave both alone "
                   "and report them)")
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, kelvo::ConflictMode>{{"newer", kelvo::ConflictMode::Newer},
                                                       {"keep-both", kelvo::ConflictMode::KeepBoth},
                                                       {"skip", kelvo::ConflictMode::Skip}},
            CLI::ignore_case));
    sub.add_flag("--confirm", o.confirm,
                 "review the plan in the terminal: accept, decline, or untick rows by number");
    sub.add_flag("--no-rename-detection", o.noRenameDetection,
                 "treat a vanished folder as deleted, never as renamed");
    sub.add_flag("--gui", o.gui, "review the plan in the confirmation windows (needs a display)");
}

void AddOutputOptions(CLI::App& sub, Options& o) {
    sub.add_flag("--json", o.json, "one JSON object per event on stdout (for scripts)");
    auto* quiet = sub.add_flag_callback(
        "-q,--quiet", [&o] { o.verbosity = Verbosity::Quiet; }, "print only errors");
    auto* verbose = sub.add_flag_callback(
        "-v,--verbose", [&o] { o.verbosity = Verbosity::Verbose; }, "print every file changed");
    quiet->excludes(verbose);
}

}  // namespace

std::optional<Options> ParseOptions(int argc, char** argv, int& exitCode) {
    Options o;
    CLI::App app{"kelvosync - keeps two folder trees in step from a saved history"};
    app.set_version_flag("--version", std::string("kelvosync ") + KELVO_VERSION);
    app.require_subcommand(1, 1);
    app.footer(
        "Exit status: 0 done; 1 done but some files failed; 2 bad usage or a refused setup;\n"
        "3 declined at a confirmation; 4 any other engine error; 130 stopped by Ctrl+C.");

    CLI::App* sync = app.add_subcommand("sync", "one synchronization run");
    CLI::App* plan = app.add_subcommand(
        "plan", "show what sync would do; change nothing on disk, history files included");
    CLI::App* status = app.add_subcommand(
        "status", "whether a history exists on each side (first run, broken history)");
    CLI::App* reset = app.add_subcommand("reset", "forget the history (remove both history files)");
    AddRunOptions(*sync, o, true);
    AddRunOptions(*plan, o, true);
    AddRunOptions(*status, o, false);
    AddRunOptions(*reset, o, false);
    reset->add_flag("--recycle", o.recycle, "move the history files to the trash");
    for (CLI::App* sub : {sync, plan, status, reset}) AddOutputOptions(*sub, o);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        exitCode = app.exit(e);
        return std::nullopt;
    } catch (const CLI::CallForAllHelp& e) {
        exitCode = app.exit(e);
        return std::nullopt;
    } catch (const CLI::CallForVersion& e) {
        exitCode = app.exit(e);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        std::cerr << "kelvosync: " << e.what() << " (see kelvosync --help)\n";
        exitCode = kExitUsage;
        return std::nullopt;
    }

    if (sync->parsed()) o.command = Command::Sync;
    if (plan->parsed()) o.command = Command::Plan;
    if (status->parsed()) o.command = Command::Status;
    if (reset->parsed()) o.command = Command::Reset;

    const std::string& lib = o.libraryName;
    if (lib.empty() || lib == "." || lib == ".." || lib.find('/') != std::string::npos ||
        lib.find('\\') != std::string::npos || lib.find('\0') != std::string::npos) {
        std::cerr << "kelvosync: --library-name must be a plain file name\n";
        exitCode = kExitUsage;
        return std::nullopt;
    }
    if (o.merge && (o.toDir1Only || o.toDir2Only || o.noDelete || o.noRenameDetection)) {
        // A merge copies both ways and never deletes: the other choices
        // would silently mean nothing.
        std::cerr << "kelvosync: --merge copies both ways and deletes nothing; it takes none of "
                     "--to-dir1, --to-dir2, --no-delete, --no-rename-detection\n";
        exitCode = kExitUsage;
        return std::nullopt;
    }
    if (o.command == Command::Plan && o.confirm) {
        std::cerr << "kelvosync: plan carries nothing out, so there is nothing to confirm; "
                     "leave out --confirm\n";
        exitCode = kExitUsage;
        return std::nullopt;
    }
    if (o.confirm && o.gui) {
        std::cerr << "kelvosync: choose one of --confirm and --gui\n";
        exitCode = kExitUsage;
        return std::nullopt;
    }
    std::string error;
    EngineFolderExclusions(o.excludeFolder, error);
    if (!error.empty()) {
        std::cerr << "kelvosync: --exclude-folder: " << error << "\n";
        exitCode = kExitUsage;
        return std::nullopt;
    }
    return o;
}

std::string EngineExtExclusions(const std::string& typed) {
    std::string out;
    for (std::string entry : Split(typed, ',')) {
        entry = Trim(entry);
        while (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        if (entry.empty()) continue;
        if (!out.empty()) out += ",";
        out += entry;
    }
    return out;
}

std::string EngineFolderExclusions(const std::string& typed, std::string& error) {
    std::string out;
    for (std::string entry : Split(typed, '|')) {
        entry = Trim(entry);
        std::string folder;
        for (const std::string& component : Split(entry, '/')) {
            if (component.empty()) continue;
            if (component == "." || component == "..") {
                error = "'" + entry + "' must name a folder below the roots (no . or ..)";
                return "";
            }
            if (component.find('\\') != std::string::npos) {
                error = "'" + entry + "' holds a backslash, which no folder name here can hold";
                return "";
            }
            folder += "\\" + component;
        }
        if (folder.empty()) continue;
        if (!out.empty()) out += "|";
        out += folder;
    }
    return out;
}

}  // namespace kvhost
