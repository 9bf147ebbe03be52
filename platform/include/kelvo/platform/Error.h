#pragma once

#include "kelvo/platform/Export.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kelvo {

// The error that a failing operation raises. It carries the 16-bit error
// number of the engine's error catalogue (53 file not found, 70 permission
// denied, 76 path not found, ...), a description that names the path and the
// reason, and the source (the component or unit that raised it). Hosts
// receive exactly these three fields when a public engine method fails.
class KELVO_API Error : public std::runtime_error {
  public:
    Error(int32_t number, std::string description, std::string source = "KelvoSync");

    int32_t Number() const noexcept { return number_; }
    const std::string& Description() const noexcept { return description_; }
    const std::string& Source() const noexcept { return source_; }

  private:
    int32_t number_;
    std::string description_;
    std::string source_;
};

// Error numbers used across the system.
namespace err {
inline constexpr int32_t kInvalidArgument = 5;       // Invalid procedure call or argument
inline constexpr int32_t kOverflow = 6;              // Overflow
inline constexpr int32_t kOutOfMemory = 7;           // Out of memory
inline constexpr int32_t kSubscriptOutOfRange = 9;   // Subscript out of range
inline constexpr int32_t kTypeMismatch = 13;         // Type mismatch
inline constexpr int32_t kBadFileName = 52;          // Bad file name or number
inline constexpr int32_t kFileNotFound = 53;         // File not found
inline constexpr int32_t kBadFileMode = 54;          // Bad file mode
inline constexpr int32_t kFileAlreadyOpen = 55;      // File already open
inline constexpr int32_t kDeviceIoError = 57;        // Device I/O error
inline constexpr int32_t kFileAlreadyExists = 58;    // File already exists
inline constexpr int32_t kDiskFull = 61;             // Disk full
inline constexpr int32_t kInputPastEnd = 62;         // Input past end of file
inline constexpr int32_t kTooManyFiles = 67;         // Too many files
inline constexpr int32_t kDeviceUnavailable = 68;    // Device unavailable
inline constexpr int32_t kPermissionDenied = 70;     // Permission denied
inline constexpr int32_t kDiskNotReady = 71;         // Disk not ready
inline constexpr int32_t kRenameAcrossDisks = 74;    // Can't rename with different drive
inline constexpr int32_t kPathFileAccess = 75;       // Path/File access error
inline constexpr int32_t kPathNotFound = 76;         // Path not found
inline constexpr int32_t kObjectRequired = 424;      // Object required
inline constexpr int32_t kCannotCreateObject = 429;  // ActiveX component can't create object
inline constexpr int32_t kKeyAlreadyExists = 457;    // This key is already associated ...
inline constexpr int32_t kInvalidFileFormat = 321;   // Invalid file format
// Refusals of the loss guards (a host may override them on purpose).
inline constexpr int32_t kVanishedSide = 1001;      // a side looks gone: emptied, unmounted, moved
inline constexpr int32_t kTooManyDeletions = 1002;  // a run would delete a large part of a side
inline constexpr int32_t kInvalidPropertyValue = 380;  // Invalid property value
}  // namespace err

}  // namespace kelvo
