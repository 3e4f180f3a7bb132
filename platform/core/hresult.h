// HRESULT result codes with their documented values.
#pragma once

#include <cstdint>

namespace platform {

using HRESULT = std::int32_t;

// The sign carries the outcome: zero and above is success, below zero is failure.
constexpr HRESULT S_OK = 0;
// A success code that is not zero, so test results with SUCCEEDED rather than by comparing with
// S_OK.
constexpr HRESULT S_FALSE = 1;
// The literal is unsigned because it exceeds the int32 range; the cast keeps its bits and makes it
// negative, here -2147467263.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// Codes of the form 0x8007xxxx hold a Win32 error in their low 16 bits, here 5.
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_BOUNDS = static_cast<HRESULT>(0x8000000Bu);
constexpr HRESULT E_CHANGED_STATE = static_cast<HRESULT>(0x8000000Cu);
constexpr HRESULT E_ILLEGAL_METHOD_CALL = static_cast<HRESULT>(0x8000000Eu);
// The object has been closed (disposed).
constexpr HRESULT RO_E_CLOSED = static_cast<HRESULT>(0x80000013u);
constexpr HRESULT E_INVALIDCAST = static_cast<HRESULT>(0x80004002u);  // the runtime's invalid cast is E_NOINTERFACE
constexpr HRESULT E_NULLREFERENCE = static_cast<HRESULT>(0x80004003u);  // the runtime's null reference is E_POINTER
constexpr HRESULT E_ARITHMETIC_OVERFLOW = static_cast<HRESULT>(0x80070216u);
// Not the same value as E_ABORT: ThrowHResult has no case for it and throws COMException, not
// OperationCanceledException.
constexpr HRESULT E_OPERATION_CANCELED = static_cast<HRESULT>(0x800704C7u);  // HRESULT_FROM_WIN32(ERROR_CANCELLED)
constexpr HRESULT E_NOT_SUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007Au);
constexpr HRESULT E_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT E_PATH_NOT_FOUND = static_cast<HRESULT>(0x80070003u);
constexpr HRESULT E_ALREADY_EXISTS = static_cast<HRESULT>(0x800700B7u);
constexpr HRESULT E_TIMEOUT = static_cast<HRESULT>(0x800705B4u);  // HRESULT_FROM_WIN32(ERROR_TIMEOUT)
constexpr HRESULT RPC_E_WRONG_THREAD = static_cast<HRESULT>(0x8001010Eu);
// A delegate's target object is gone (the event drops the handler).
constexpr HRESULT RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108u);

// Win32 error codes used with HRESULT_FROM_WIN32.
constexpr std::uint32_t ERROR_SUCCESS = 0;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr std::uint32_t ERROR_CANCELLED = 1223;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Wraps a Win32 error as a failed HRESULT: 1223 is 0x4C7, and with facility 7 and the failure bit
// it becomes 0x800704C7. Only the low 16 bits of the error survive.
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t err) {
  // Read as signed, zero and values with the top bit set come out unchanged. So ERROR_SUCCESS
  // stays S_OK, and a code that is already a failed HRESULT is not wrapped twice.
  return static_cast<std::int32_t>(err) <= 0
             ? static_cast<HRESULT>(err)
             : static_cast<HRESULT>((err & 0x0000FFFFu) | (7u << 16) | 0x80000000u);
}

}  // namespace platform
