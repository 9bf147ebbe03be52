/*
 * Checks whether text is well-formed UTF-8, whole or in pieces, and converts Windows-1252 bytes to
 * UTF-8. Utf8Check passes the complete characters of each piece to IsValidUtf8 and holds back a
 * character cut off at the end until later pieces complete it. The conversion cannot fail, because
 * each byte value maps to a code point.
 */
#include "Cp1252.h"

#include <cstdint>
#include <cstring>

namespace kelvo::engine {

namespace {

// U+0080..U+009F of Windows-1252; the undefined bytes map to themselves.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes at most three bytes, enough for code points up to U+FFFF. U+20AC becomes E2 82 AC.
void AppendCodePoint(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Eight ASCII bytes at a time.
        if (end - p >= 8) {
            // memcpy allows an unaligned read. The mask tests the top bit of each byte, so byte
            // order does not matter.
            uint64_t block;
            std::memcpy(&block, p, 8);
            if ((block & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        uint32_t cp;
        // C0 and C1 could begin only overlong forms, 80 to BF only continue a character, and F5
        // upward would pass U+10FFFF; these fall through to the failure below.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A character cut off by the end of the text is invalid here; Utf8Check must therefore
        // hold it back.
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Catches overlong forms the lead byte does not reveal: E0 9F BF decodes to 0x7FF, which
        // fits in two bytes.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        if (cp > 0x10FFFF) return false;
        p += extra + 1;
    }
    return true;
}

namespace {

// The bytes of the character a lead byte begins; 0 for a byte that begins
// none (an ASCII byte counts 1).
std::size_t CharacterLength(unsigned char c) {
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF4) return 4;
    return 0;
}

}  // namespace

void Utf8Check::Add(std::string_view piece) {
    if (!valid_) return;
    if (held_ > 0) {
        while (held_ < need_ && !piece.empty()) {
            split_[held_++] = static_cast<unsigned char>(piece.front());
            piece.remove_prefix(1);
        }
        // The piece ran out before the character was complete, so the bytes stay held for the next
        // call.
        if (held_ < need_) return;
        valid_ = IsValidUtf8(std::string_view(reinterpret_cast<const char*>(split_), held_));
        held_ = 0;
        if (!valid_) return;
    }
    // A character that begins in the last three bytes and ends beyond them
    // waits for the next piece.
    std::size_t whole = piece.size();
    // For a piece ending in E2 82, the first step back meets a continuation byte and the second
    // finds a lead byte of length 3. Since 3 > 2, both bytes are held and need_ becomes 3.
    for (std::size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
        const auto c = static_cast<unsigned char>(piece[piece.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // within a character
        // A byte that begins no character gives 0, so it is not held back and fails the check
        // below.
        const std::size_t length = CharacterLength(c);
        if (length > back) {
            whole = piece.size() - back;
            need_ = length;
        }
        break;
    }
    valid_ = IsValidUtf8(piece.substr(0, whole));
    if (!valid_) return;
    // held_ is 0 here and at most three bytes are added, so split_ has room.
    for (std::size_t i = whole; i < piece.size(); ++i)
        split_[held_++] = static_cast<unsigned char>(piece[i]);
}

void AppendCp1252AsUtf8(std::string& out, std::string_view text) {
    // The unsigned type keeps high bytes positive for the table index: 0x93 picks entry 0x13,
    // U+201C. From 0xA0 on, byte and code point are equal.
    for (unsigned char c : text) {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else if (c < 0xA0)
            AppendCodePoint(out, kHigh[c - 0x80]);
        else
            AppendCodePoint(out, c);
    }
}

}  // namespace kelvo::engine
