/*
 * Rewrites the engine's error texts in plain words. Three entry points each take one shape of
 * text: a bare description, a failure on one file with its number, or a message box. They share
 * the helpers that trim, drop a path repeated at the end of the reason and lower-case the first
 * letter, and the message box form runs both its halves through PlainDescription. Text that fits
 * no known pattern is passed on, not dropped.
 */
#include "PlainError.h"

#include <cctype>
#include <cstdlib>

#include "Reporter.h"

namespace kvhost {

namespace {

bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

// "Permission denied" -> "permission denied"; "EOF reached" keeps its case.
std::string LowerFirst(std::string text) {
    // The casts are needed because isupper and tolower are undefined for negative values, which
    // bytes above 127 have where char is signed. A single character is left as it is.
    if (text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
        !std::isupper(static_cast<unsigned char>(text[1]))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

// Takes off a trailing ": <path>" (or " (<path>)") naming `path`, which the
// line names already.
std::string WithoutPath(std::string reason, const std::string& path) {
    // An empty path would make the first tail just ": " and cut any reason ending that way.
    if (path.empty()) return reason;
    for (const std::string& tail : {": " + path, " (" + path + ")", ": '" + path + "'"}) {
        // The strict comparison keeps a reason that is nothing but the tail, so this cut never
        // leaves an empty text.
        if (reason.size() > tail.size() &&
            reason.compare(reason.size() - tail.size(), tail.size(), tail) == 0) {
            reason.erase(reason.size() - tail.size());
            return reason;
        }
    }
    return reason;
}

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::string PlainDescription(const std::string& engineDescription) {
    std::string text = NativeText(Trimmed(engineDescription));
    const std::string reading = "A problem has occurred while reading '";
    if (StartsWith(text, reading)) {
        const std::size_t close = text.find('\'', reading.size());
        if (close != std::string::npos) {
            const std::string path = text.substr(reading.size(), close - reading.size());
            std::string reason = text.substr(close + 1);
            if (StartsWith(reason, " - ")) reason.erase(0, 3);
            reason = WithoutPath(Trimmed(reason), path);
            return "cannot read " + path + (reason.empty() ? "" : ": " + LowerFirst(reason));
        }
    }
    return LowerFirst(text);
}

std::string FileProblemText(const std::string& nativePath, int number,
                            const std::string& engineDescription) {
    struct Verb {
        const char* prefix;
        const char* words;
    };
    static const Verb kVerbs[] = {{"While Adding - ", "could not copy "},
                                  {"While Modifying - ", "could not replace "},
                                  {"While Deleting - ", "could not delete "}};
    std::string reason = Trimmed(engineDescription);
    std::string what = "problem with ";
    for (const Verb& v : kVerbs) {
        if (StartsWith(reason, v.prefix)) {
            reason.erase(0, std::char_traits<char>::length(v.prefix));
            what = v.words;
            break;
        }
    }
    // Conversion has to come before the cut: the engine writes "Permission denied: \a\b", which
    // ends in ": /a/b" only once it is in host form.
    reason = WithoutPath(NativeText(reason), nativePath);
    return what + nativePath + ": " + LowerFirst(reason) + " (error " + std::to_string(number) +
           ")";
}

std::string PlainMessageBoxText(const std::string& text) {
    std::string first = text, rest;
    const std::size_t cut = text.find("\r\n");
    if (cut != std::string::npos) {
        first = text.substr(0, cut);
        rest = text.substr(cut + 2);
    }
    // "(Module: CSyncEngine) (Error 70) Permission denied: \a\b"
    std::string module = "(Module: ";
    if (StartsWith(rest, module)) {
        const std::size_t end = rest.find(") ");
        if (end != std::string::npos) rest.erase(0, end + 2);
    }
    if (StartsWith(rest, "(Error ")) {
        const std::size_t end = rest.find(')');
        if (end != std::string::npos) {
            // "(Error " is seven characters long, so atoi starts at the "70" of "(Error 70)" and
            // stops at the parenthesis.
            const int number = std::atoi(rest.c_str() + 7);
            std::string description = Trimmed(rest.substr(end + 1));
            std::string extra;
            const std::size_t more = description.find("\r\n");
            // Only the first line of the description is the reason; whatever follows goes behind
            // the error number.
            if (more != std::string::npos) {
                extra = " " + Trimmed(description.substr(more + 2));
                description.erase(more);
            }
            std::string line = PlainDescription(first);
            std::string reason = PlainDescription(description);
            // "A problem has occurred while reading 'P'" named the path.
            const std::string reading = "cannot read ";
            // With "cannot read /a/b" as the line, the path is "/a/b", and "permission denied:
            // /a/b" shrinks to "permission denied". The result is "cannot read /a/b: permission
            // denied (error 70)".
            if (StartsWith(line, reading)) {
                const std::string path = line.substr(reading.size());
                reason = WithoutPath(reason, path);
            }
            return line + ": " + reason + " (error " + std::to_string(number) + ")" + extra;
        }
    }
    // Reached when there is no complete "(Error N)" part; a module prefix removed above stays out
    // of the text.
    std::string joined = NativeText(first);
    if (!rest.empty()) joined += " " + NativeText(rest);
    for (std::size_t at = joined.find("\r\n"); at != std::string::npos; at = joined.find("\r\n"))
        joined.replace(at, 2, " ");
    return joined;
}

}  // namespace kvhost
