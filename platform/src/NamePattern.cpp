/*
 * Turns a listing's pattern into case-folded text once, then tests names against it. The
 * constructor settles which of three cases applies: everything matches, plain equality, or
 * wildcards. Matches folds each name the same way and hands wildcard cases to Glob, retrying with
 * the stem when there is one.
 */
#include "NamePattern.h"

#include "kelvo/platform/CaseFold.h"

namespace kelvo::platform::detail {

namespace {

// Wildcard match of folded text: '*' any run, '?' one character.
bool Glob(std::string_view p, std::string_view s) {
    std::size_t pi = 0, si = 0, starP = std::string_view::npos, starS = 0;
    while (si < s.size()) {
        // Tested before equality, so a '*' in the name cannot use up the pattern's star as a plain
        // character.
        if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && p[pi] == '?') {
            ++pi;
            ++si;
            while (si < s.size() && IsContinuation(static_cast<unsigned char>(s[si]))) ++si;
        } else if (pi < p.size() && p[pi] == s[si]) {
            ++pi;
            ++si;
        } else if (starP != std::string_view::npos) {
            // The last star takes one more character: for "a*bc" and "abbc", 'c' fails at the
            // second 'b', and matching resumes there from pattern index 2.
            pi = starP + 1;
            ++starS;
            while (starS < s.size() && IsContinuation(static_cast<unsigned char>(s[starS])))
                ++starS;
            si = starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

NamePattern::NamePattern(std::string_view pattern) {
    if (pattern.empty() || pattern == "*" || pattern == "*.*") {
        all_ = true;
        return;
    }
    literal_ = std::string(pattern);
    folded_ = FoldCase(pattern);
    wild_ = folded_.find_first_of("*?") != std::string::npos;
    if (folded_.size() >= 2 && folded_.compare(folded_.size() - 2, 2, ".*") == 0)
        stem_ = folded_.substr(0, folded_.size() - 2);
}

bool NamePattern::Matches(std::string_view name) const {
    if (all_) return true;
    std::string folded = FoldCase(name);
    if (!wild_) return folded == folded_;
    if (Glob(folded_, folded)) return true;
    return stem_ && Glob(*stem_, folded);
}

}  // namespace kelvo::platform::detail
