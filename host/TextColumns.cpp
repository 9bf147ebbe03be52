/*
 * Measures, shortens and wraps UTF-8 text by terminal columns instead of bytes. Text is first cut
 * into glyphs, each with its printable form, byte length and width; measuring and shortening add
 * up those widths, and wrapping uses both for its words.
 */
#include "TextColumns.h"

#include <utf8proc.h>

#include <sstream>

namespace kvhost {

namespace {

// One character of `text` from `at`: its bytes as shown (an invalid byte
// becomes '?') and its width in columns.
struct Glyph {
    std::string shown;
    std::size_t bytes = 1;
    std::size_t columns = 1;
};

// Needs at < text.size(). Every path returns at least one byte, which is what lets the loop in
// Glyphs reach the end.
Glyph NextGlyph(const std::string& text, std::size_t at) {
    utf8proc_int32_t cp = 0;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at);
    const utf8proc_ssize_t n =
        utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    Glyph g;
    // Undecodable input uses up one byte and one column, the defaults of Glyph, so decoding
    // resumes at the very next byte.
    if (n <= 0) {
        g.shown = "?";
        return g;
    }
    g.bytes = static_cast<std::size_t>(n);
    // Control characters would move the cursor: shown as '?'.
    if (cp < 0x20 || cp == 0x7f) {
        g.shown = "?";
        return g;
    }
    g.shown = text.substr(at, g.bytes);
    // The width can be 2 for wide East Asian characters and 0 for combining marks, so columns
    // can't be replaced by a count of characters.
    const int w = utf8proc_charwidth(cp);
    g.columns = w < 0 ? 1 : static_cast<std::size_t>(w);
    return g;
}

std::vector<Glyph> Glyphs(const std::string& text) {
    std::vector<Glyph> out;
    for (std::size_t at = 0; at < text.size();) {
        out.push_back(NextGlyph(text, at));
        at += out.back().bytes;
    }
    return out;
}

}  // namespace

std::size_t DisplayColumns(const std::string& utf8) {
    std::size_t columns = 0;
    for (const Glyph& g : Glyphs(utf8)) columns += g.columns;
    return columns;
}

std::string FitColumns(const std::string& utf8, std::size_t columns) {
    const std::vector<Glyph> glyphs = Glyphs(utf8);
    std::size_t total = 0;
    std::string whole;
    for (const Glyph& g : glyphs) {
        total += g.columns;
        whole += g.shown;
    }
    if (total <= columns) return whole;
    // Below four columns the dots would leave no room for text, so the start is simply cut off.
    if (columns < 4) {
        std::string head;
        std::size_t used = 0;
        for (const Glyph& g : glyphs) {
            if (used + g.columns > columns) break;
            used += g.columns;
            head += g.shown;
        }
        return head;
    }
    // Three columns go to the dots. For columns = 10 the room is 7, split into 3 and 4, so
    // "abcdefghijklmno" becomes "abc...lmno".
    const std::size_t room = columns - 3;
    const std::size_t headRoom = room / 2;
    std::size_t tailRoom = room - headRoom;
    std::string head, tail;
    std::size_t used = 0, first = 0;
    for (; first < glyphs.size(); ++first) {
        if (used + glyphs[first].columns > headRoom) break;
        used += glyphs[first].columns;
        head += glyphs[first].shown;
    }
    // The end gets what the start left over, too.
    tailRoom += headRoom - used;
    used = 0;
    std::size_t last = glyphs.size();
    // Measures backwards from the end and stops at first, so no glyph appears in both head and
    // tail.
    while (last > first) {
        const Glyph& g = glyphs[last - 1];
        if (used + g.columns > tailRoom) break;
        used += g.columns;
        --last;
    }
    for (std::size_t i = last; i < glyphs.size(); ++i) tail += glyphs[i].shown;
    return head + "..." + tail;
}

// Splits at any whitespace, so line breaks and runs of blanks in the text are lost; blank text
// gives no lines. With width 10 and indent 2, "alpha beta gamma" gives "alpha beta" and "  gamma".
std::vector<std::string> WrapWords(const std::string& text, std::size_t width, std::size_t indent) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string word, line;
    std::size_t used = 0;
    const std::string pad(indent, ' ');
    while (in >> word) {
        const std::size_t lead = lines.empty() ? 0 : indent;
        std::size_t w = DisplayColumns(word);
        if (w > width - lead) {
            word = FitColumns(word, width - lead);
            w = DisplayColumns(word);
        }
        if (!line.empty() && used + 1 + w > width) {
            lines.push_back(line);
            line = pad;
            used = indent;
        }
        // A line holding just the indent has no word yet, so no separating blank is added.
        if (!line.empty() && line != pad) {
            line += ' ';
            ++used;
        } else if (line.empty() && !lines.empty()) {
            line = pad;
            used = indent;
        }
        line += word;
        used += w;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace kvhost
