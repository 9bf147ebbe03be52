#pragma once

#include "kelvo/platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kelvo::platform {

// Unicode simple case folding of UTF-8 text (ASCII fast path). Invalid UTF-8
// bytes are kept as they are. This is the one comparison "without regard to
// case" of the whole system: file names, paths and collection keys.
KELVO_API std::string FoldCase(std::string_view text);
// The same folding into `out` (its old text replaced), reusing its memory.
KELVO_API void FoldCaseInto(std::string_view text, std::string& out);
KELVO_API bool EqualsNoCase(std::string_view a, std::string_view b);
// Orders like FoldCase(a) < FoldCase(b), ties broken by the bytes.
KELVO_API int CompareNoCase(std::string_view a, std::string_view b);

// Copies `n` bytes from `in` to `out` (the same place or apart, never
// overlapping otherwise) with the ASCII letters lowered, eight bytes at a
// time; bytes beyond ASCII are copied as they are. Returns whether there
// was any: only then does a folding need more than this.
inline bool LowerAscii(const char* in, char* out, std::size_t n) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    uint64_t beyond = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, in + i, 8);
        beyond |= x;
        // Per byte, on its low seven bits (no carry crosses a byte): the
        // high bit of `atLeastA` is set from 'A' up, that of `pastZ` from
        // past 'Z' up; an ASCII byte in between is a capital letter.
        const uint64_t low = x & ~kHigh;
        const uint64_t atLeastA = low + (0x80 - 'A') * kOnes;
        const uint64_t pastZ = low + (0x7F - 'Z') * kOnes;
        const uint64_t capital = atLeastA & ~pastZ & ~x & kHigh;
        x |= capital >> 2;  // 0x80 >> 2: the byte's 0x20, lower case
        std::memcpy(out + i, &x, 8);
    }
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        beyond |= c;
        out[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
    }
    return (beyond & kHigh) != 0;
}

}  // namespace kelvo::platform
