#pragma once

#include <cstdint>

namespace kelvo::platform {

// File attribute bits, with the values the engine and its library files use.
namespace attr {
inline constexpr uint32_t kReadOnly = 0x1;
inline constexpr uint32_t kHidden = 0x2;
inline constexpr uint32_t kSystem = 0x4;
inline constexpr uint32_t kDirectory = 0x10;
inline constexpr uint32_t kArchive = 0x20;
// A pipe, socket or device: an entry that is neither file nor folder.
inline constexpr uint32_t kDevice = 0x40;
inline constexpr uint32_t kNormal = 0x80;
// A symbolic link: reported, never followed.
inline constexpr uint32_t kReparsePoint = 0x400;
}  // namespace attr

}  // namespace kelvo::platform
