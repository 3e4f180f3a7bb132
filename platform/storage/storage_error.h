// Result codes of the storage layer and the mapping from POSIX errors.
#pragma once

#include "platform/core/hresult.h"

namespace platform::storage {

// HRESULT_FROM_WIN32(ERROR_INVALID_NAME): a name with characters a file name
// cannot hold, or "." / "..".
constexpr HRESULT E_INVALID_NAME = HRESULT_FROM_WIN32(123);
// HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE): a name longer than a file
// name may be (255 bytes of UTF-8).
constexpr HRESULT E_FILENAME_TOO_LONG = HRESULT_FROM_WIN32(206);
// HRESULT_FROM_WIN32(ERROR_DISK_FULL).
constexpr HRESULT E_DISK_FULL = HRESULT_FROM_WIN32(112);
// HRESULT_FROM_WIN32(ERROR_DIR_NOT_EMPTY).
constexpr HRESULT E_DIR_NOT_EMPTY = HRESULT_FROM_WIN32(145);

// The HRESULT for a POSIX errno value (E_FAIL for one without a match).
HRESULT HResultFromErrno(int err);

// Throws the platform exception for a POSIX errno value.
[[noreturn]] void ThrowErrno(int err);

}  // namespace platform::storage
