/*
 * Turns HRESULT codes into fixed English texts and typed exceptions. ThrowIfFailed lets success
 * codes pass and hands the rest to ThrowHResult, whose switch picks the class; that class's
 * constructor gives its code back to Exception, which takes its text from DefaultMessage. Both
 * switches list the same codes, so a new exception class needs a case in each.
 */
#include "platform/core/exception.h"

#include <cstdio>

namespace platform {

namespace {

std::string DefaultMessage(HRESULT hr) {
  const char* text = nullptr;
  switch (hr) {
    case E_INVALIDARG: text = "The parameter is incorrect."; break;
    case E_NOINTERFACE: text = "No such interface supported (invalid cast)."; break;
    case E_POINTER: text = "Invalid pointer (null reference)."; break;
    case E_BOUNDS: text = "The operation attempted to access data outside the valid range."; break;
    case E_OUTOFMEMORY: text = "Not enough memory resources are available."; break;
    case E_ABORT: text = "Operation aborted."; break;
    case E_FAIL: text = "Unspecified error."; break;
    case E_ACCESSDENIED: text = "Access is denied."; break;
    case E_NOTIMPL: text = "Not implemented."; break;
    case E_ARITHMETIC_OVERFLOW: text = "Arithmetic result exceeded 32 bits."; break;
    case RPC_E_WRONG_THREAD: text = "The application called an interface that was marshalled for a different thread."; break;
    case E_CHANGED_STATE: text = "A concurrent or interleaved operation changed the state of the object."; break;
    case RO_E_CLOSED: text = "The object has been closed."; break;
    default: break;
  }
  if (text != nullptr) return text;
  // A code without a text is shown in hex: E_HANDLE gives "HRESULT 0x80070006". That is 18
  // characters and a NUL, well inside the buffer.
  char buf[40];
  std::snprintf(buf, sizeof buf, "HRESULT 0x%08X", static_cast<unsigned>(hr));
  return buf;
}

}  // namespace

Exception::Exception(HRESULT hr) : hr_(hr), message_(DefaultMessage(hr)) {}
Exception::Exception(HRESULT hr, std::string message) : hr_(hr), message_(std::move(message)) {}

void ThrowIfFailed(HRESULT hr) {
  // S_FALSE (1) counts as success too, so it returns here like S_OK.
  if (SUCCEEDED(hr)) return;
  ThrowHResult(hr);
}

void ThrowHResult(HRESULT hr) {
  // E_INVALIDCAST and E_NULLREFERENCE share the values of E_NOINTERFACE and E_POINTER, so they
  // land in those cases; giving them their own would be a duplicate label.
  switch (hr) {
    case E_INVALIDARG: throw InvalidArgumentException();
    case E_NOINTERFACE: throw InvalidCastException();
    case E_POINTER: throw NullReferenceException();
    case E_BOUNDS: throw OutOfBoundsException();
    case E_OUTOFMEMORY: throw OutOfMemoryException();
    case E_ABORT: throw OperationCanceledException();
    case E_ACCESSDENIED: throw AccessDeniedException();
    case E_NOTIMPL: throw NotImplementedException();
    case E_ARITHMETIC_OVERFLOW: throw ArithmeticOverflowException();
    case RPC_E_WRONG_THREAD: throw WrongThreadException();
    case E_CHANGED_STATE: throw ChangedStateException();
    case RO_E_CLOSED: throw ObjectDisposedException();
    case E_FAIL: throw FailureException();
    default:
      // Reached only by a direct call, since ThrowIfFailed has returned by then. The function may
      // not return, and an exception carrying a success code would read as no failure.
      if (SUCCEEDED(hr)) throw FailureException();
      throw COMException(hr);
  }
}

}  // namespace platform
