#include "kelvo/platform/CaseFold.h"

#include <utf8proc.h>

#include <functional>

namespace kelvo::platform {

namespace {

bool IsAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// The simple (one to one) case folding of one code point.
//
// utf8proc offers the full folding (UTF8PROC_CASEFOLD, which turns "ß" into
// "ss") and the simple lower-case mapping (utf8proc_tolower), but not the
// simple folding itself. Lower-casing alone is not it: "µ", "ſ", final "ς",
// "ϑ" and others fold to another letter although they are lower case
// already, and Cherokee folds to upper case. So: where the full folding of
// the code point is a single code point, that is the simple folding too.
// Where it is longer (ß, ŉ, ǰ, the Greek letters with ypogegrammeni, ...),
// the simple folding is the lower-case mapping of the code point (ẞ -> ß,
// ᾈ -> ᾀ, the others unchanged), except for "İ", which the simple folding
// leaves alone while lower-casing makes it a plain "i".
utf8proc_int32_t SimpleFold(utf8proc_int32_t cp) {
    utf8proc_int32_t out[8];
    int lastBoundClass = 0;
    utf8proc_ssize_t n = utf8proc_decompose_char(cp, out, 8, UTF8PROC_CASEFOLD, &lastBoundClass);
    if (n == 1) return out[0];
    if (cp == 0x130) return cp;
    return utf8proc_tolower(cp);
}

}  // namespace

std::string FoldCase(std::string_view text) {
    std::string out;
    FoldCaseInto(text, out);
    return out;
}

void FoldCaseInto(std::string_view text, std::string& into) {
    const std::less<const char*> before;
    if (!text.empty() && !before(text.data(), into.data()) &&
        before(text.data(), into.data() + into.size())) {
        // A part of `into` itself: folded from a copy.
        const std::string copy(text);
        FoldCaseInto(copy, into);
        return;
    }
    into.resize(text.size());
    if (!LowerAscii(text.data(), into.data(), text.size())) return;
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        if (*p < 0x80) {
            // The ASCII bytes up to the next one beyond, at once.
            utf8proc_ssize_t run = 1;
            while (run < left && p[run] < 0x80) ++run;
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(run));
            LowerAscii(reinterpret_cast<const char*>(p), out.data() + at,
                       static_cast<std::size_t>(run));
            p += run;
            left -= run;
            continue;
        }
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) {  // not UTF-8: keep the byte as it is
            out.push_back(static_cast<char>(*p));
            ++p;
            --left;
            continue;
        }
        utf8proc_uint8_t buf[4];
        utf8proc_ssize_t m = utf8proc_encode_char(SimpleFold(cp), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
        p += n;
        left -= n;
    }
    into.swap(out);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (IsAscii(a) && IsAscii(b)) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
        return true;
    }
    return FoldCase(a) == FoldCase(b);
}

int CompareNoCase(std::string_view a, std::string_view b) {
    int c = 0;
    if (IsAscii(a) && IsAscii(b)) {
        std::size_t n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n && c == 0; ++i) {
            auto x = static_cast<unsigned char>(FoldAscii(a[i]));
            auto y = static_cast<unsigned char>(FoldAscii(b[i]));
            if (x != y) c = x < y ? -1 : 1;
        }
        if (c == 0 && a.size() != b.size()) c = a.size() < b.size() ? -1 : 1;
    } else {
        c = FoldCase(a).compare(FoldCase(b));
    }
    if (c != 0) return c < 0 ? -1 : 1;
    c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace kelvo::platform
