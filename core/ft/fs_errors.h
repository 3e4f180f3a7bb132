// Result codes of the file service's providers and of the HTTP file loader,
// and how they travel as the HRESULT of a failed asynchronous operation.
//
// The providers fail with negative codes (-2 to -10), which are failure
// HRESULTs as they are. The loader's codes (1, 2, 4, 5) are positive, which
// an operation could not carry as a failure: they travel as
// kFsLoaderCodeBase | code, and FsErrorCode turns either form back into the
// code. Pure functions; thread-safe.
#pragma once

#include <cstdint>

#include "platform/core/hresult.h"

namespace ft {

using platform::HRESULT;

// Loader codes.
inline constexpr int kFsConnectionFailed = 1;       // "Connection failed"
inline constexpr int kFsHeaderFailed = 2;           // "Failed to create request header"
inline constexpr int kFsSendFailed = 4;             // "Failed to send data chunk into existing connection"
inline constexpr int kFsWrongHttpCode = 5;          // "Wrong http code returned"
// Provider codes.
inline constexpr int kFsNoFile = -2;
inline constexpr int kFsStorageRequestFailed = -3;  // upload: storage choice not run; description: empty link code
inline constexpr int kFsStorageStatus = -4;         // upload: storage choice status; description: request not run
inline constexpr int kFsNoStorage = -5;             // upload: no usable storage; description: status not "200"
inline constexpr int kFsUnparsable = -6;
inline constexpr int kFsNoEntry = -7;
inline constexpr int kFsPieceFailed = -8;
inline constexpr int kFsDescriptionFailed = -9;
inline constexpr int kFsNotOneFile = -10;

inline constexpr std::uint32_t kFsLoaderCodeBase = 0xA0F70000u;

// The HRESULT that carries a code.
inline HRESULT FsError(int code) {
  if (code < 0) return static_cast<HRESULT>(code);
  return static_cast<HRESULT>(kFsLoaderCodeBase | static_cast<std::uint32_t>(code & 0xFFFF));
}
// The code an HRESULT carries (the HRESULT itself for any other failure).
inline int FsErrorCode(HRESULT hr) {
  const auto u = static_cast<std::uint32_t>(hr);
  if ((u & 0xFFFF0000u) == kFsLoaderCodeBase) return static_cast<int>(u & 0xFFFFu);
  return static_cast<int>(hr);
}

}  // namespace ft
