#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text of library files written by single-byte Windows programs: such files
// are not valid UTF-8 and their bytes are Windows-1252 characters.
namespace kelvo::engine {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// IsValidUtf8 of a text handed over in pieces: a character split between
// two pieces is checked once both are in.
class Utf8Check {
  public:
    void Add(std::string_view piece);
    // IsValidUtf8 of all the pieces added, once the last one is in.
    bool Valid() const { return valid_ && held_ == 0; }
    // False once the pieces added so far cannot begin a valid text.
    bool StillValid() const { return valid_; }

  private:
    bool valid_ = true;
    unsigned char split_[4] = {};  // the first bytes of a character split off
    std::size_t held_ = 0;
    std::size_t need_ = 0;  // the bytes of that character
};

// Appends `text`, read as Windows-1252, to `out` as UTF-8. The five byte
// values the code page leaves undefined become the C1 control characters
// of the same value, as Windows itself maps them.
void AppendCp1252AsUtf8(std::string& out, std::string_view text);

}  // namespace kelvo::engine
