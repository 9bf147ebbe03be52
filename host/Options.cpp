/*
 * Turns the command line into one Options value, or into a message and an exit status when the
 * program should end at once. ParseOptions first declares the commands, whose options all write
 * into the same Options object; CheckWords then looks for unknown words, CLI11 parses the line,
 * and a last round of checks refuses names and combinations the parser was not told about.
 * CheckWords reads the names from the declared commands, so the declarations must come before it.
 * The two Engine functions rewrite the typed exclusion lists as bare extensions and backslash
 * paths.
 */
#include "Options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "ExitCode.h"

namespace kvhost {

namespace {

// Empty parts between separators are kept, but a separator at the end adds none: "a,,b," gives
// "a", "" and "b", and an empty text gives no parts at all. Callers have to skip the empty ones
// themselves.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Strips spaces and tabs at both ends, nothing else; a text of blanks alone becomes empty.
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// The number of single-character edits that turn `a` into `b`.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    // One row of the usual distance table is enough. Before round i, row[j] is the distance from
    // the first i - 1 characters of a to the first j of b.
    std::vector<std::size_t> row(b.size() + 1);
    // From an empty start, j characters take j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the old value up and to the left, which the next line overwrites.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The cheapest of three steps: drop a character of a, insert one of b, or replace one,
            // which costs nothing when the two are equal. So "snc" and "sync" are 1 apart. The old
            // row[j] has to be saved beforehand, as the next column needs it as its diagonal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known word nearest to `typed`, when it is near enough to be a typo.
std::string Nearest(const std::string& typed, const std::vector<std::string>& known) {
    std::string best;
    // One above the largest distance accepted, because the test below is strict. A word of up to
    // 11 characters may be 2 edits away, one of 16 characters 4. When nothing is that near, the
    // result is empty and no suggestion is printed.
    std::size_t bestDistance = std::max<std::size_t>(2, typed.size() / 4) + 1;
    for (const std::string& word : known) {
        const std::size_t d = EditDistance(typed, word);
        // On a tie the word listed first stays.
        if (d < bestDistance) {
            best = word;
            bestDistance = d;
        }
        // A prefix of one option only ("--exclude-f") means that option.
        if (word.size() > typed.size() && typed.size() >= 4 &&
            word.compare(0, typed.size(), typed) == 0 && bestDistance > 0) {
            // Such a word may be many edits away, as "--exclude-f" is from "--exclude-folder", so
            // the distance alone would not find it. Setting the distance to 0 keeps later words
            // from displacing it. At least 4 typed characters are needed, so that "--" and a
            // single letter do not match.
            best = word;
            bestDistance = 0;
        }
    }
    return best;
}

// The long and short option names of a subcommand ("--merge", "-q").
std::vector<std::string> OptionNames(const CLI::App& sub) {
    std::vector<std::string> names{"--help", "-h"};
    for (const CLI::Option* option : sub.get_options()) {
        // CLI11 hands out the names without their dashes; they are put back so that they compare
        // equal to the word as typed.
        for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
        for (const std::string& n : option->get_snames()) names.push_back("-" + n);
    }
    return names;
}

// Declares the folders and the options of a run. With full unset, as for status and reset, it
// stops after the folders and the library name; carriesOut is set for sync alone and adds what
// makes sense only when files are really changed. The options keep references to fields of o, so o
// must live until the line has been parsed.
void AddRunOptions(CLI::App& sub, Options& o, bool full, bool carriesOut) {
    sub.add_option("DIR1", o.dir1, "first folder")->required();
    sub.add_option("DIR2", o.dir2, "second folder")->required();
    sub.add_option("--library-name", o.libraryName,
                   "name of the history file kept in each folder (default .kelvosync.lib)");
    if (!full) return;
    auto* toDir2 = sub.add_flag("--to-dir2", o.toDir2Only, "copy and delete toward DIR2 only");
    auto* toDir1 = sub.add_flag("--to-dir1", o.toDir1Only, "copy and delete toward DIR1 only");
    // Giving both is an error of the parser; giving neither leaves both flags unset.
    toDir2->excludes(toDir1);
    sub.add_flag("--no-delete", o.noDelete, "never delete a file");
    sub.add_flag("--merge", o.merge,
                 "ignore the history: afterwards both sides hold every file in its newest "
                 "version; nothing is deleted");
    sub.add_option("--exclude-ext", o.excludeExt, "comma-separated extensions, e.g. tmp,bak");
    sub.add_option("--exclude-folder", o.excludeFolder,
                   "|-separated folders relative to either root, e.g. '/cache|/build/tmp' "
                   "(quoted: | is a shell pipe); the files lying directly in them");
    sub.add_flag("--recycle", o.recycle, "replaced copies and old history files go to the trash");
    // The transformer turns the word into the enumeration value, in any letter case, so
    // "Keep-Both" works too; a word outside the map is a parse error. A new mode needs an entry
    // here and a name in the JSON reporter.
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
    // plan has no --confirm, and CheckWords explains that in a message of its own.
    if (carriesOut) {
        sub.add_flag("--confirm", o.confirm,
                     "review the plan in the terminal: accept, decline, or untick rows by "
                     "number");
    }
    sub.add_flag("--no-rename-detection", o.noRenameDetection,
                 "treat a vanished folder as deleted, never as renamed");
    sub.add_flag("--gui", o.gui, "review the plan in the confirmation windows (needs a display)");
    sub.add_flag("--allow-empty", o.allowEmpty,
                 "go on when a side is empty (or has no history) while the history lists files: "
                 "take the empty folder as the truth");
    // The same field and the same range of 0 to 100 for both commands; only the help differs, as
    // sync refuses or asks where plan merely warns.
    sub.add_option("--max-delete", o.maxDelete,
                   carriesOut ? "the share of a side's files (percent, default 50) a run may "
                                "delete when it deletes more than 10; more is refused, or asked "
                                "with --confirm and --gui"
                              : "the share of a side's files (percent, default 50) a run may "
                                "delete when it deletes more than 10; the plan warns of more")
        ->check(CLI::Range(0.0, 100.0));
    if (carriesOut) {
        sub.add_flag("--strict", o.strict,
                     "fail (exit 1) when entries are skipped (links, pipes, devices, names that "
                     "cannot be synchronized)");
    }
}

void AddOutputOptions(CLI::App& sub, Options& o, bool changesFiles) {
    sub.add_flag("--json", o.json, "one JSON object per event on stdout (for scripts)");
    sub.add_flag("--phase-times", o.phaseTimes,
                 "print how long each phase of the run took on standard error");
    // --quiet and --verbose set one and the same field, so they exclude each other below;
    // otherwise whichever callback ran last would decide.
    auto* quiet = sub.add_flag_callback(
        "-q,--quiet", [&o] { o.verbosity = Verbosity::Quiet; }, "print only errors");
    // Commands other than sync end here and have no --verbose, so the exclusion is not needed for
    // them.
    if (!changesFiles) return;
    auto* verbose = sub.add_flag_callback(
        "-v,--verbose", [&o] { o.verbosity = Verbosity::Verbose; }, "print every file changed");
    quiet->excludes(verbose);
}

// A word the command line does not know, with the nearest known one: checked
// before the parser sees the line, so that the message names the word typed
// and what was probably meant.
bool CheckWords(int argc, char** argv, CLI::App& app, int& exitCode) {
    // The filter that accepts everything is needed to list all declared commands: called without
    // one, get_subcommands gives only those already parsed, and at this point nothing has been.
    std::vector<std::string> commands;
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
        commands.push_back(sub->get_name());
    CLI::App* chosen = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // After "--" the words are plain arguments even when they begin with a dash, so a folder
        // named "-old" can be given that way.
        if (word == "--") break;
        // Until a command is found, the first word without a dash must be one; after that, only
        // words with a dash are looked at.
        if (chosen == nullptr) {
            if (word.empty() || word[0] == '-') continue;  // --help, --version
            for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
                if (sub->get_name() == word) chosen = sub;
            // The command word itself needs no further check; the next words are held against its
            // options.
            if (chosen != nullptr) continue;
            const std::string near = Nearest(word, commands);
            std::cerr << "kelvosync: '" << word << "' is not a command"
                      << (near.empty() ? "" : "; did you mean '" + near + "'?") << "\n"
                      << "Commands: sync, plan, status, reset (see " << app.get_name()
                      << " --help)\n";
            exitCode = kExitUsage;
            return false;
        }
        // Folders, option values and a lone "-" are not option names and are left to the parser.
        if (word.size() < 2 || word[0] != '-') continue;
        // Cuts off a value joined with "=", so "--max-delete=30" is looked up as "--max-delete".
        // Without "=" the whole word is taken.
        const std::string name = word.substr(0, word.find('='));
        const std::vector<std::string> known = OptionNames(*chosen);
        if (std::find(known.begin(), known.end(), name) != known.end()) continue;
        // Without this case the option would be reported as unknown, although it does exist for
        // sync.
        if (chosen->get_name() == "plan" && name == "--confirm") {
            std::cerr << "kelvosync: plan carries nothing out, so there is nothing to confirm; "
                         "leave out --confirm\n";
            exitCode = kExitUsage;
            return false;
        }
        const std::string near = Nearest(name, known);
        std::cerr << "kelvosync " << chosen->get_name() << ": unknown option '" << name << "'"
                  << (near.empty() ? "" : "; did you mean '" + near + "'?") << " (see "
                  << app.get_name() << " " << chosen->get_name() << " --help)\n";
        exitCode = kExitUsage;
        return false;
    }
    // This means no more than that no unknown word was found. Missing folders, bad values and
    // options that exclude each other are still for the parser to report.
    return true;
}

}  // namespace

// An empty result tells the caller to end with exitCode, which has been set by then, and it does
// not have to mean an error: --help and --version end this way too. When options are returned,
// exitCode is left as it was.
std::optional<Options> ParseOptions(int argc, char** argv, int& exitCode) {
    Options o;
    // The usage lines name the program as it was typed ("./kelvosync").
    CLI::App app{"kelvosync - keeps two folder trees in step from a saved history",
                 argc > 0 && argv[0] != nullptr && *argv[0] != '\0' ? argv[0] : "kelvosync"};
    app.set_version_flag("--version", std::string("kelvosync ") + KELVO_VERSION);
    // Exactly one command, which is why all four can share one Options object without overwriting
    // each other's values.
    app.require_subcommand(1, 1);
    app.footer(
        "Examples:\n"
        "  kelvosync plan ~/Documents /media/ann/USB/Documents\n"
        "  kelvosync sync ~/Documents /media/ann/USB/Documents --confirm\n"
        "  kelvosync sync ~/Photos /mnt/backup/Photos --exclude-ext 'tmp,bak' "
        "--exclude-folder '/cache|/build/tmp'\n"
        "See '" +
        std::string(app.get_name()) + " COMMAND --help' for the options of a command.\n");

    CLI::App* sync = app.add_subcommand("sync", "one synchronization run");
    CLI::App* plan = app.add_subcommand(
        "plan", "show what sync would do; change nothing on disk, history files included");
    CLI::App* status = app.add_subcommand(
        "status", "whether a history exists on each side (first run, broken history)");
    CLI::App* reset = app.add_subcommand("reset", "forget the history (remove both history files)");
    AddRunOptions(*sync, o, true, true);
    AddRunOptions(*plan, o, true, false);
    AddRunOptions(*status, o, false, false);
    AddRunOptions(*reset, o, false, false);
    // Declared separately because reset takes the short option list, which leaves out --recycle.
    // It sets the same field as in sync.
    reset->add_flag("--recycle", o.recycle, "move the history files to the trash");
    AddOutputOptions(*sync, o, true);
    AddOutputOptions(*plan, o, false);
    AddOutputOptions(*status, o, false);
    AddOutputOptions(*reset, o, false);
    // Each command's help tells the exit statuses it can end with.
    sync->footer(
        "Exit status: 0 done; 1 done but some files failed (tried again next run); 2 bad usage "
        "or a refused setup; 3 declined at a confirmation; 4 any other error; 130 stopped by "
        "Ctrl+C.\n");
    plan->footer(
        "Exit status: 0 planned; 2 bad usage or a refused setup; 4 any other error; 130 "
        "stopped by Ctrl+C.\n");
    status->footer("Exit status: 0 told; 2 bad usage or a folder that cannot be used.\n");
    reset->footer(
        "Exit status: 0 forgotten (or nothing to forget); 2 bad usage or a folder that cannot "
        "be used; 4 a history file could not be removed.\n");
    // Placed after all the declarations, since it reads the option names from them, and before the
    // parser, whose own message would come without a suggestion.
    if (!CheckWords(argc, argv, app, exitCode)) return std::nullopt;

    try {
        // The catch order below matters: in CLI11 the help and version requests are also parse
        // errors, so a general handler placed first would report them as bad usage.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Prints the help text and gives the exit status that goes with it.
        exitCode = app.exit(e);
        return std::nullopt;
    } catch (const CLI::CallForAllHelp& e) {
        exitCode = app.exit(e);
        return std::nullopt;
    } catch (const CLI::CallForVersion& e) {
        exitCode = app.exit(e);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        // Point at the help of the command in hand, under the name typed.
        std::string help = app.get_name();
        // Stays true when no command was recognized; the help then named in the message is that of
        // the program itself.
        bool noCommand = true;
        for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
            if (!sub->parsed()) continue;
            help += " " + sub->get_name();
            noCommand = false;
        }
        // A missing command is recognized by a word in the parser's message. Should that wording
        // change, the branch below still reports the error, in the parser's own words.
        if (noCommand && std::string(e.what()).find("subcommand") != std::string::npos) {
            std::cerr << "kelvosync: a command is needed: sync, plan, status or reset (see " << help
                      << " --help)\n";
        } else {
            std::cerr << "kelvosync: " << e.what() << " (see " << help << " --help)\n";
        }
        exitCode = kExitUsage;
        return std::nullopt;
    }

    // One of these four holds, since the parser has insisted on exactly one command.
    if (sync->parsed()) o.command = Command::Sync;
    if (plan->parsed()) o.command = Command::Plan;
    if (status->parsed()) o.command = Command::Status;
    if (reset->parsed()) o.command = Command::Reset;

    const std::string& lib = o.libraryName;
    // The name is used inside each of the two folders, so anything that could lead elsewhere is
    // refused: "..", "a/b", and also "a\b", since the backslash separates folders in the engine's
    // form of a path. An empty name is refused as well.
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
    // Each asks for the same review of the plan, one in the terminal and one in windows. Only sync
    // can get here, as plan does not know --confirm.
    if (o.confirm && o.gui) {
        std::cerr << "kelvosync: choose one of --confirm and --gui\n";
        exitCode = kExitUsage;
        return std::nullopt;
    }
    std::string error;
    // Called for its error alone, and the converted list is dropped: a bad entry is thus refused
    // as bad usage before any folder is touched.
    EngineFolderExclusions(o.excludeFolder, error);
    if (!error.empty()) {
        std::cerr << "kelvosync: --exclude-folder: " << error << "\n";
        exitCode = kExitUsage;
        return std::nullopt;
    }
    return o;
}

// Extensions as bare names joined by commas: leading dots and blanks around an entry go, and empty
// entries are dropped, so ".tmp, bak,," becomes "tmp,bak". An entry of dots alone vanishes too.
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

// Folders as backslash paths joined by bars: "/cache|build//tmp/" becomes "\cache|\build\tmp", so
// the leading slash is optional. On a bad entry it sets error and returns an empty text, giving up
// the good entries too; otherwise error is left untouched, so the caller must pass it in empty.
std::string EngineFolderExclusions(const std::string& typed, std::string& error) {
    std::string out;
    for (std::string entry : Split(typed, '|')) {
        entry = Trim(entry);
        // True for "/" and "//". An entry that is empty after trimming is not an error and is
        // skipped further down.
        if (!entry.empty() && entry.find_first_not_of("/") == std::string::npos) {
            // The root itself: its files cannot be left out this way, and
            // an entry that silently meant nothing would mislead.
            error = "'" + entry +
                    "' names the root itself, which cannot be left out; name folders below "
                    "it, such as /cache (leave out file kinds with --exclude-ext)";
            return "";
        }
        std::string folder;
        for (const std::string& component : Split(entry, '/')) {
            // A leading slash or a doubled one leaves an empty component, which means nothing.
            if (component.empty()) continue;
            if (component == "." || component == "..") {
                error = "'" + entry + "' must name a folder below the roots (no . or ..)";
                return "";
            }
            // The result uses the backslash as its separator, so a name "a\b" would turn into
            // folder b within folder a.
            if (component.find('\\') != std::string::npos) {
                error = "'" + entry + "' holds a backslash, which no folder name here can hold";
                return "";
            }
            folder += "\\" + component;
        }
        // Reached by blank entries, such as the middle one of "/a||/b"; adding them would leave an
        // empty item in the list.
        if (folder.empty()) continue;
        if (!out.empty()) out += "|";
        out += folder;
    }
    return out;
}

}  // namespace kvhost
