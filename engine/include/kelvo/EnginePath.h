#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"

// The text of engine-form paths ("C:\Docs\a.txt", "\\server\share\x",
// "\home\ann"): trimming, trailing backslashes, comparing, re-basing and
// containment. Pure text work: no file system, no state. The engine, the
// dialogs and the hosts all use these, so that a path means the same thing
// to each of them.
//
// Lengths here are character (code point) lengths of UTF-8 text, a stray
// byte counting as one character; "trimming" removes leading and trailing
// spaces only. Letter case is compared as the platform folds it.
namespace kelvo::path {

namespace detail {

inline bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

inline std::size_t CharLength(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if (!IsContinuationByte(c)) ++n;
    return n;
}

// The byte offset at which the last `chars` characters of `s` begin.
inline std::size_t OffsetOfLastChars(std::string_view s, std::size_t chars) {
    std::size_t pos = s.size();
    while (chars > 0 && pos > 0) {
        --pos;
        while (pos > 0 && IsContinuationByte(s[pos])) --pos;
        --chars;
    }
    return pos;
}

inline bool EndsWithBackslash(std::string_view s) {
    return !s.empty() && s.back() == '\\';
}

}  // namespace detail

// `s` without leading and trailing spaces.
inline std::string Trim(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

// True when `s` holds nothing but spaces.
inline bool IsBlank(const std::string& s) {
    return Trim(s).empty();
}

// `s` trimmed, ending in one backslash.
inline std::string AddTrailingBackslash(const std::string& s) {
    std::string t = Trim(s);
    if (detail::EndsWithBackslash(t)) return t;
    return t + "\\";
}

// `s` trimmed and without its trailing backslash, unless the backslash is
// part of a root of three characters or fewer ("C:\", "\"); `s` as given
// when it does not end in a backslash.
inline std::string RemoveTrailingBackslash(const std::string& s) {
    std::string t = Trim(s);
    if (detail::EndsWithBackslash(t) && detail::CharLength(t) > 3) return t.substr(0, t.size() - 1);
    return s;
}

// The two texts trimmed are the same without regard to letter case.
inline bool TextEquals(const std::string& a, const std::string& b) {
    return platform::EqualsNoCase(Trim(a), Trim(b));
}

// `path` with its first characters, as many as `oldBase` with a trailing
// backslash has, replaced by `newBase` with a trailing backslash. The caller
// knows that `path` lies below `oldBase`; the text is not compared. Throws
// kelvo::Error 5 when `path` is shorter than that base.
inline std::string RebasePath(const std::string& path, const std::string& oldBase,
                              const std::string& newBase) {
    const std::string nb = AddTrailingBackslash(newBase);
    const std::string ob = AddTrailingBackslash(oldBase);
    const std::size_t pathLen = detail::CharLength(path);
    const std::size_t baseLen = detail::CharLength(ob);
    if (pathLen < baseLen)
        throw kelvo::Error(err::kInvalidArgument, "Invalid procedure call or argument");
    return nb + path.substr(detail::OffsetOfLastChars(path, pathLen - baseLen));
}

// `path` with a trailing backslash when it has none (not trimmed).
inline std::string WithBackslash(std::string_view path) {
    std::string s(path);
    if (!detail::EndsWithBackslash(s)) s.push_back('\\');
    return s;
}

// True when `path` names an entry strictly below `root`, compared without
// regard to case. The texts are taken as they are (not trimmed).
inline bool IsInside(std::string_view path, std::string_view root) {
    const std::string base = WithBackslash(root);
    return path.size() > base.size() && platform::EqualsNoCase(path.substr(0, base.size()), base);
}

// True when `a` and `b` are the same folder or one lies inside the other,
// compared without regard to case (two roots that overlap).
inline bool Overlap(std::string_view a, std::string_view b) {
    const std::string sa = WithBackslash(a);
    const std::string sb = WithBackslash(b);
    return platform::EqualsNoCase(sa, sb) || IsInside(sa, sb) || IsInside(sb, sa);
}

// True when `path` is `root` with a trailing backslash or names an entry
// below it, compared without regard to case (not trimmed).
inline bool StartsWithFolder(std::string_view path, std::string_view root) {
    const std::string base = WithBackslash(root);
    return path.size() >= base.size() && platform::EqualsNoCase(path.substr(0, base.size()), base);
}

// `path` moved from below `from` to below `to`; `from` itself becomes `to`;
// any other path stays as it is. Compared without regard to case.
inline std::string MovedBelow(const std::string& path, const std::string& from,
                              const std::string& to) {
    const std::string prefix = WithBackslash(from);
    if (StartsWithFolder(path, from)) return WithBackslash(to) + path.substr(prefix.size());
    if (platform::EqualsNoCase(WithBackslash(path), prefix)) return to;
    return path;
}

}  // namespace kelvo::path
