// Platform exceptions: every failure of a platform call carries an HRESULT.
#pragma once

#include <exception>
#include <string>

#include "platform/core/hresult.h"

namespace platform {

// Base of all platform exceptions. The message never carries secrets: it is
// the fixed text of the failure kind unless the thrower passes its own.
class Exception : public std::exception {
 public:
  explicit Exception(HRESULT hr);
  Exception(HRESULT hr, std::string message);
  HRESULT HResult() const noexcept { return hr_; }
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  HRESULT hr_;
  std::string message_;
};

#define PLATFORM_DECLARE_EXCEPTION(Name, Code)                       \
  class Name : public Exception {                                    \
   public:                                                           \
    Name() : Exception(Code) {}                                      \
    explicit Name(std::string message) : Exception(Code, std::move(message)) {} \
  };

PLATFORM_DECLARE_EXCEPTION(InvalidArgumentException, E_INVALIDARG)
PLATFORM_DECLARE_EXCEPTION(InvalidCastException, E_NOINTERFACE)
PLATFORM_DECLARE_EXCEPTION(NullReferenceException, E_POINTER)
PLATFORM_DECLARE_EXCEPTION(OutOfBoundsException, E_BOUNDS)
PLATFORM_DECLARE_EXCEPTION(OutOfMemoryException, E_OUTOFMEMORY)
PLATFORM_DECLARE_EXCEPTION(OperationCanceledException, E_ABORT)
PLATFORM_DECLARE_EXCEPTION(FailureException, E_FAIL)
PLATFORM_DECLARE_EXCEPTION(AccessDeniedException, E_ACCESSDENIED)
PLATFORM_DECLARE_EXCEPTION(NotImplementedException, E_NOTIMPL)
PLATFORM_DECLARE_EXCEPTION(ArithmeticOverflowException, E_ARITHMETIC_OVERFLOW)
PLATFORM_DECLARE_EXCEPTION(WrongThreadException, RPC_E_WRONG_THREAD)
PLATFORM_DECLARE_EXCEPTION(ChangedStateException, E_CHANGED_STATE)
PLATFORM_DECLARE_EXCEPTION(ObjectDisposedException, RO_E_CLOSED)

#undef PLATFORM_DECLARE_EXCEPTION

// Any other failed HRESULT.
class COMException : public Exception {
 public:
  explicit COMException(HRESULT hr) : Exception(hr) {}
  COMException(HRESULT hr, std::string message) : Exception(hr, std::move(message)) {}
};

// Throws the exception class that matches a failed HRESULT (COMException for
// codes without a class of their own). Does nothing for a success code.
void ThrowIfFailed(HRESULT hr);

// Throws for a failed HRESULT unconditionally (E_FAIL for a success code).
[[noreturn]] void ThrowHResult(HRESULT hr);

}  // namespace platform
