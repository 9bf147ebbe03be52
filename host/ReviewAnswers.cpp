/*
 * Reads a typed line of row numbers, ranges and keywords into changes on a list of ticks. The line
 * is first split into words, with detached signs and dashes joined up, and each word is then
 * applied in turn to a copy of the ticks. The copy replaces the caller's ticks after the last word
 * has been accepted, so one bad word cancels the whole answer.
 */
#include "ReviewAnswers.h"

#include <cctype>
#include <cstdlib>

namespace kvhost {

namespace {

// The answer as words: commas are spaces, and a sign or dash standing alone
// joins the word after it ("+ 4" -> "+4", "4 - 6" -> "4-6").
std::vector<std::string> Words(const std::string& answer) {
    std::vector<std::string> raw;
    std::string word;
    for (char c : answer) {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) raw.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) raw.push_back(word);
    std::vector<std::string> words;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::string w = raw[i];
        const bool sign = w == "+" || w == "-";
        if (sign && i + 1 < raw.size()) {
            // A lone '-' between two numbers is a range ("4 - 6").
            if (w == "-" && !words.empty() &&
                std::isdigit(static_cast<unsigned char>(words.back().back()))) {
                words.back() += "-" + raw[++i];
                continue;
            }
            w += raw[++i];
        }
        if (!w.empty() && w.back() == '-' && i + 1 < raw.size() &&
            std::isdigit(static_cast<unsigned char>(raw[i + 1][0]))) {
            w += raw[++i];  // "4- 6"
        }
        words.push_back(w);
    }
    return words;
}

// Accepts digits only, so a second sign or an empty half of a range such as "4-" is refused. A
// number too large for long is clamped by strtol to the largest long, which the caller's check
// against the row count then turns down.
bool Number(const std::string& text, long& value) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

std::string ApplyReviewAnswer(const std::string& answer, std::vector<bool>& ticks) {
    std::vector<bool> result = ticks;
    const long count = static_cast<long>(ticks.size());
    const std::vector<std::string> words = Words(answer);
    if (words.empty()) return "type y, n, list, or row numbers";
    // Words take effect from left to right: "all -3" ticks every row and then unticks row 3, and
    // "2 2" toggles row 2 back to where it was.
    for (const std::string& typed : words) {
        std::string word = typed;
        int mode = 0;  // 0 toggle, 1 tick, -1 untick
        if (word[0] == '+' || word[0] == '-') {
            mode = word[0] == '+' ? 1 : -1;
            // The sign has to go before the search for a dash: "-7-9" becomes "7-9", whose dash
            // separates the two ends. Left in place, the leading '-' would be found first.
            word.erase(0, 1);
        }
        // A signed keyword such as "+all" does not match here and is refused below as a row
        // number.
        if (word == "all" && mode == 0) {
            result.assign(result.size(), true);
            continue;
        }
        if (word == "none" && mode == 0) {
            result.assign(result.size(), false);
            continue;
        }
        long first = 0, last = 0;
        const std::size_t dash = word.find('-');
        if (dash == std::string::npos) {
            if (!Number(word, first)) return "'" + typed + "' is not a row number";
            last = first;
        } else {
            if (!Number(word.substr(0, dash), first) || !Number(word.substr(dash + 1), last))
                return "'" + typed + "' is not a range of rows (write it as 4-6)";
            if (last < first) {
                return "'" + typed + "' runs backwards; write the smaller number first (" +
                       std::to_string(last) + "-" + std::to_string(first) + ")";
            }
        }
        // As last is not below first by now, these two tests bound the whole range and keep the
        // index i - 1 inside the vector.
        if (first < 1 || last > count) {
            return "'" + typed + "' is outside the rows, 1 to " + std::to_string(count);
        }
        for (long i = first; i <= last; ++i) {
            const std::size_t at = static_cast<std::size_t>(i - 1);
            result[at] = mode == 0 ? !result[at] : mode == 1;
        }
    }
    ticks = result;
    return "";
}

}  // namespace kvhost
