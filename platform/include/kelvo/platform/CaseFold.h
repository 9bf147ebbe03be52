#pragma once

#include "kelvo/platform/Export.h"

#include <string>
#include <string_view>

namespace kelvo::platform {

// Unicode simple case folding of UTF-8 text (ASCII fast path). Invalid UTF-8
// bytes are kept as they are. This is the one comparison "without regard to
// case" of the whole system: file names, paths and collection keys.
KELVO_API std::string FoldCase(std::string_view text);
KELVO_API bool EqualsNoCase(std::string_view a, std::string_view b);
// Orders like FoldCase(a) < FoldCase(b), ties broken by the bytes.
KELVO_API int CompareNoCase(std::string_view a, std::string_view b);

}  // namespace kelvo::platform
