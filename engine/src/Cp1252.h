#pragma once

#include <string>
#include <string_view>

// Text of library files written by single-byte Windows programs: such files
// are not valid UTF-8 and their bytes are Windows-1252 characters.
namespace kelvo::engine {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Appends `text`, read as Windows-1252, to `out` as UTF-8. The five byte
// values the code page leaves undefined become the C1 control characters
// of the same value, as Windows itself maps them.
void AppendCp1252AsUtf8(std::string& out, std::string_view text);

}  // namespace kelvo::engine
