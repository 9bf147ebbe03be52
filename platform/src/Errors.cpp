/*
 * Turns errno values into the engine's error numbers and builds the exceptions that carry them.
 * ErrorFromErrno pairs a number with a text and the path; ThrowErrno throws its result, while
 * ThrowError serves callers that bring their own number and reason.
 */
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "PlatformInternal.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/SystemError.h"

namespace kelvo::platform::detail {

// Many errno values share one number, so the exact cause survives only in the description.
// `parentMissing` matters for ENOENT alone, which by itself cannot tell a missing file from a
// missing folder.
int32_t ErrnoToNumber(int error, bool parentMissing) {
    switch (error) {
        case ENOENT:
            return parentMissing ? err::kPathNotFound : err::kFileNotFound;
        case ENOTDIR:
            return err::kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            return err::kPermissionDenied;
        case EEXIST:
            return err::kFileAlreadyExists;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return err::kDiskFull;
        case EIO:
            return err::kDeviceIoError;
        case EXDEV:
            return err::kRenameAcrossDisks;
        case EMFILE:
        case ENFILE:
            return err::kTooManyFiles;
        case ENOMEM:
            return err::kOutOfMemory;
        case ENAMETOOLONG:
        case EILSEQ:
            return err::kBadFileName;
        case EINVAL:
            return err::kInvalidArgument;
        case ENODEV:
        case ENXIO:
            return err::kDeviceUnavailable;
        case ENOMEDIUM:
        case ESTALE:
        case ENOTCONN:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ETIMEDOUT:
            return err::kDiskNotReady;
        // These cases have the same result as the default, which also takes every errno not
        // listed, such as ENOTSUP.
        case ENOTEMPTY:
        case EISDIR:
        case EBUSY:
        case ELOOP:
        case EAGAIN:
        default:
            return err::kPathFileAccess;
    }
}

void ThrowError(int32_t number, std::string_view reason, std::string_view enginePath) {
    std::string description(reason);
    if (!enginePath.empty()) {
        description += ": ";
        description += enginePath;
    }
    throw Error(number, std::move(description));
}

void ThrowErrno(int error, std::string_view enginePath, bool parentMissing) {
    throw ErrorFromErrno(error, enginePath, parentMissing);
}

}  // namespace kelvo::platform::detail

namespace kelvo::platform {

Error ErrorFromErrno(int error, std::string_view enginePath, bool parentMissing) {
    // strerrordesc_np gives null for a number it does not know, hence the fallback text below.
    // ENOENT on "/a/b" reads "No such file or directory: /a/b", or "Path not found: /a/b" when the
    // parent is missing.
    const char* reason =
        (error == ENOENT && parentMissing) ? "Path not found" : strerrordesc_np(error);
    std::string description = reason ? reason : "Unknown error " + std::to_string(error);
    if (!enginePath.empty()) {
        description += ": ";
        description += enginePath;
    }
    return Error(detail::ErrnoToNumber(error, parentMissing), std::move(description));
}

int32_t ErrorNumberFromErrno(int error, bool parentMissing) {
    return detail::ErrnoToNumber(error, parentMissing);
}

}  // namespace kelvo::platform
