#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Text as a terminal shows it: measured in display columns (a wide
// character takes two, a combining mark none), cut and wrapped without ever
// splitting a character or, where it can be helped, a word.
namespace kvhost {

// The display columns `utf8` takes. A byte that is not part of valid UTF-8
// counts as one column (it is shown as '?').
std::size_t DisplayColumns(const std::string& utf8);

// `utf8` in at most `columns` columns: whole when it fits, otherwise its
// start and its end with "..." between them (the end, where a file's name
// is, gets the larger half). Never cuts inside a character; invalid bytes
// become '?'.
std::string FitColumns(const std::string& utf8, std::size_t columns);

// Breaks `text` into lines of at most `width` columns at spaces; lines after
// the first start with `indent` spaces. A word longer than a line is cut by
// FitColumns rather than wrapped in its middle.
std::vector<std::string> WrapWords(const std::string& text, std::size_t width,
                                   std::size_t indent = 0);

}  // namespace kvhost
