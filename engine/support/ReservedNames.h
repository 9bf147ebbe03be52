#pragma once

#include <string>
#include <string_view>

// Names of the engine's own temporary files. A scan leaves such names out,
// so a half-written copy can never be taken for a user's file.
namespace kelvo::support {

inline constexpr std::string_view kTempPrefix = ".kvsync-tmp-";

inline bool IsReservedTempName(std::string_view name) {
    return name.size() > kTempPrefix.size() && name.substr(0, kTempPrefix.size()) == kTempPrefix;
}

}  // namespace kelvo::support
