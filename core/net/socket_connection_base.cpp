/*
 * Turns the stream socket's asynchronous operations into blocking calls that end on completion,
 * time-out or the stop event. Connect parses the address, replaces the socket and waits for it to
 * connect; Send and the receive loops then put a fresh writer or reader on that socket for each
 * call. The stop event comes from GetStopEvent, so it counts only while the connection is open.
 * ReadAsync, WriteAsync and UpgradeToSslAsync return the unwaited operation instead, and
 * UpgradeToSsl waits on the last of these.
 */
#include "core/net/socket_connection_base.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/net/address.h"
#include "core/runtime/concurrency/waiters.h"
#include "core/runtime/helpers/date_time.h"
#include "core/runtime/text/text_functions.h"
#include "platform/net/network_information.h"
#include "platform/net/stream_socket.h"

namespace {

using platform::AsyncOperation;
using platform::Ref;

// Waits for an operation with the stop event and the time-out; true and the
// result only when it completed in time.
template <class T>
bool WaitOperation(const Ref<AsyncOperation<T>>& op, const XOBRA_EVENT& stop, std::uint32_t timeout, T* out) {
  if (!op) return false;
  // A set stop event fails every later wait, also one whose operation
  // would finish at once.
  if (stop && stop->IsSet()) {
    // The operation was started before this call, so it is cancelled rather than left running with
    // nobody waiting for it.
    op->Cancel();
    return false;
  }
  auto waiter = platform::make<XOBRA_CWaiterAsyncOperation<T>>(op, stop);
  if (!waiter->Wait(timeout)) return false;
  // A wait that returns true is not enough: any status other than 1 counts as a failure.
  if (waiter->GetStatus() != 1) return false;
  try {
    // GetResults can throw for a failed operation; the catch turns that into false, which keeps
    // network failures from leaving as exceptions.
    if (out) *out = op->GetResults();
  } catch (const platform::Exception&) {
    return false;
  }
  return true;
}

}  // namespace

// ---- base ----

void XOBRA_CBaseSocketConnection::RestoreDefaults() {
  m_open = 0;
  m_callerTag = 0;
  m_receiveTimeout = -1;
  m_sendTimeout = -1;
  m_proxyHandshakeTimeout = kDefaultProxyHandshakeTimeout;
}

// The stop event itself stays in m_stopEvent here, but with m_open at 0 GetStopEvent no longer
// hands it out.
void XOBRA_CBaseSocketConnection::Reset() { RestoreDefaults(); }

void XOBRA_CBaseSocketConnection::Close() {
  m_stopEvent.reset();
  RestoreDefaults();
}

bool XOBRA_CBaseSocketConnection::WaitForStop(int ms) const {
  XOBRA_EVENT stop = GetStopEvent();
  // Any other outcome of the wait, such as the time running out, is false.
  if (stop) return XOBRA_WaitForSingleObject(stop, static_cast<std::uint32_t>(ms)) == XOBRA_WAIT_OBJECT_0;
  XOBRA_Sleep(static_cast<std::uint32_t>(ms));
  return false;
}

// ---- stream-socket connection ----

XOBRA_CWinRTSocketConnection::XOBRA_CWinRTSocketConnection() = default;

XOBRA_CWinRTSocketConnection::~XOBRA_CWinRTSocketConnection() {
  if (m_socket) m_socket->Close();
  m_socket = nullptr;
}

// Every negative value means no limit, not just -1. A 0 stays 0 here, so the receive operations
// replace it with the receive time-out beforehand.
std::uint32_t XOBRA_CWinRTSocketConnection::WaitTime(int timeoutMs) const {
  return timeoutMs < 0 ? XOBRA_INFINITE : static_cast<std::uint32_t>(timeoutMs);
}

int XOBRA_CWinRTSocketConnection::Connect(const char16_t* hostPort, int timeoutMs) {
  XOBRA_CString host;
  std::uint16_t port = 80;
  // A null or empty text, one that does not parse and one without a host all fail before the old
  // socket is touched.
  if (!hostPort || !*hostPort || !XOBRA_ParseHostAddress(hostPort, host, &port, nullptr) || host.IsEmpty())
    return -1;
  // Each connect gets a new socket, and the previous one is closed first. The new one stays in
  // m_socket even when the connect fails, so a non-null m_socket does not mean connected.
  if (m_socket) m_socket->Close();
  m_socket = platform::make<platform::net::StreamSocket>();
  auto hostName = platform::make<platform::net::HostName>(host.ToPlatformString());
  std::string portText = std::to_string(port);
  // Checked before ConnectAsync, so a stop that is already set never starts a connect.
  if (XOBRA_EVENT stop = GetStopEvent(); stop && stop->IsSet()) return -1;
  auto action = m_socket->ConnectAsync(hostName, platform::String::FromUtf8(portText),
                                       platform::net::SocketProtectionLevel::PlainSocket);
  if (!XOBRA_WaitAsyncAction(action, GetStopEvent(), 1, WaitTime(timeoutMs))) return -1;
  return OnSocketConnected() != 0 ? -1 : 0;
}

void XOBRA_CWinRTSocketConnection::Reset() {
  m_socket = nullptr;
  XOBRA_CBaseSocketConnection::Reset();
}

void XOBRA_CWinRTSocketConnection::Close() {
  if (m_socket) m_socket->Close();
  XOBRA_CBaseSocketConnection::Close();
}

int XOBRA_CWinRTSocketConnection::Send(const void* data, int length) {
  // A null pointer is accepted only with length 0, which still goes through a store and returns 0
  // when that succeeds.
  if (!m_socket || length < 0 || (length > 0 && !data)) return -1;
  auto writer = platform::make<platform::net::DataWriter>(m_socket);
  writer->WriteBytes(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length));
  std::uint32_t stored = 0;
  bool ok = WaitOperation(writer->StoreAsync(), GetStopEvent(), WaitTime(m_sendTimeout), &stored);
  // Detached after success and failure alike, so the writer lets go of the socket's stream before
  // it is destroyed.
  writer->DetachStream();
  return ok && stored == static_cast<std::uint32_t>(length) ? length : -1;
}

// Shared by Receive and ReceiveAll. The time-out is one deadline for the whole block, so each
// further load may wait only for what is left of it.
int XOBRA_CWinRTSocketConnection::ReceiveLoop(void* buffer, int length, int timeoutMs, bool detachOnEnd) {
  if (!m_socket || length < 0 || (length > 0 && !buffer)) return -1;
  if (length == 0) return 0;
  const std::uint32_t start = XOBRA_GetTickCount();
  if (timeoutMs == 0) timeoutMs = m_receiveTimeout;
  // As an unsigned value -1 becomes 4294967295, which elapsed can never exceed, so the deadline
  // check below never fires without a limit.
  const std::uint32_t limit = static_cast<std::uint32_t>(timeoutMs);  // -1: no limit
  auto reader = platform::make<platform::net::DataReader>(m_socket);
  reader->SetInputStreamOptions(platform::net::InputStreamOptions::None);
  auto* out = static_cast<std::uint8_t*>(buffer);
  int stored = 0;
  for (;;) {
    // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and a
    // reading of 0x10 give 32 ms.
    const std::uint32_t elapsed = XOBRA_GetTickCount() - start;
    if (elapsed > limit) break;
    if (stored >= length) break;
    // With a limit of 5000 and 1200 ms gone, this load may wait 3800 ms. When elapsed equals the
    // limit, one last load is tried with a wait of 0.
    const std::uint32_t wait = timeoutMs < 0 ? XOBRA_INFINITE : limit - elapsed;
    std::uint32_t loaded = 0;
    if (!WaitOperation(reader->LoadAsync(static_cast<std::uint32_t>(length - stored)), GetStopEvent(), wait, &loaded))
      return -1;
    if (loaded == 0) {
      // The peer has closed. Receive returns with the reader still attached, ReceiveAll detaches
      // it first; the count is the same.
      if (!detachOnEnd) return stored;
      break;
    }
    reader->ReadBytes(out + stored, loaded);
    stored += static_cast<int>(loaded);
  }
  reader->DetachStream();
  return stored;
}

int XOBRA_CWinRTSocketConnection::Receive(void* buffer, int length, int timeoutMs) {
  return ReceiveLoop(buffer, length, timeoutMs, false);
}

int XOBRA_CWinRTSocketConnection::ReceiveAll(void* buffer, int length, int timeoutMs) {
  return ReceiveLoop(buffer, length, timeoutMs, true);
}

int XOBRA_CWinRTSocketConnection::ReceiveUntil(void* buffer, int capacity, const void* terminator,
                                               int terminatorLength, int timeoutMs) {
  return ReceiveTerminated(buffer, capacity, terminator, terminatorLength, timeoutMs, false);
}

int XOBRA_CWinRTSocketConnection::ReceiveLastUntil(void* buffer, int capacity, const void* terminator,
                                                   int terminatorLength, int timeoutMs) {
  return ReceiveTerminated(buffer, capacity, terminator, terminatorLength, timeoutMs, true);
}

int XOBRA_CWinRTSocketConnection::ReceiveTerminated(void* buffer, int capacity, const void* terminator,
                                                    int terminatorLength, int timeoutMs, bool wholeLoads) {
  if (!m_socket || capacity <= 0 || !buffer || !terminator || terminatorLength <= 0) return -1;
  if (timeoutMs == 0) timeoutMs = m_receiveTimeout;
  auto reader = platform::make<platform::net::DataReader>(m_socket);
  // A byte a load leaves what follows the terminator on the socket; whole
  // loads take what has arrived.
  reader->SetInputStreamOptions(wholeLoads ? platform::net::InputStreamOptions::Partial
                                           : platform::net::InputStreamOptions::None);
  auto* out = static_cast<std::uint8_t*>(buffer);
  const auto* end = static_cast<const std::uint8_t*>(terminator);
  int stored = 0;
  while (stored < capacity) {
    std::uint32_t loaded = 0;
    const auto room = wholeLoads ? static_cast<std::uint32_t>(capacity - stored) : 1u;
    // A time-out, a stop, a failed load and a closed peer all leave the loop here and end as -1,
    // whatever was stored before.
    if (!WaitOperation(reader->LoadAsync(room), GetStopEvent(), WaitTime(timeoutMs), &loaded) || loaded == 0) break;
    // Capped at the room left, so ReadBytes cannot write past the buffer.
    const std::uint32_t n = std::min(reader->UnconsumedBufferLength(), room);
    reader->ReadBytes(out + stored, n);
    // The terminator may straddle two loads.
    int from = std::max(0, stored - terminatorLength + 1);
    stored += static_cast<int>(n);
    // With a 4-byte terminator and 10 bytes held before the load, the search starts at 7, so the
    // last three old bytes are tested again with the new ones. After a load of 5 the last start
    // tried is 11, as 11 + 4 is 15.
    for (; from + terminatorLength <= stored; ++from) {
      if (std::memcmp(out + from, end, static_cast<std::size_t>(terminatorLength)) == 0) {
        reader->DetachStream();
        // The length runs through the terminator only. After a whole load the buffer may hold more
        // bytes behind it, which this result does not count.
        return from + terminatorLength;
      }
    }
  }
  reader->DetachStream();
  return -1;
}

bool XOBRA_CWinRTSocketConnection::UpgradeToSsl(const XOBRA_CString& host) {
  // Checked first, so a stop that is already set leaves the socket without an upgrade begun.
  if (XOBRA_EVENT stop = GetStopEvent(); stop && stop->IsSet()) return false;
  auto action = UpgradeToSslAsync(host);
  return XOBRA_WaitAsyncAction(action, GetStopEvent(), 1, WaitTime(m_receiveTimeout));
}

platform::Ref<platform::AsyncOperation<std::vector<std::uint8_t>>> XOBRA_CWinRTSocketConnection::ReadAsync(
    std::uint32_t count, bool partial) {
  if (!m_socket) return platform::AsyncOperation<std::vector<std::uint8_t>>::FromError(platform::E_ILLEGAL_METHOD_CALL);
  return m_socket->ReadAsync(count, partial ? platform::net::InputStreamOptions::Partial
                                            : platform::net::InputStreamOptions::None);
}

platform::Ref<platform::AsyncOperation<std::uint32_t>> XOBRA_CWinRTSocketConnection::WriteAsync(
    std::vector<std::uint8_t> bytes) {
  if (!m_socket) return platform::AsyncOperation<std::uint32_t>::FromError(platform::E_ILLEGAL_METHOD_CALL);
  return m_socket->WriteAsync(std::move(bytes));
}

platform::Ref<platform::AsyncAction> XOBRA_CWinRTSocketConnection::UpgradeToSslAsync(const XOBRA_CString& host) {
  if (!m_socket) return platform::AsyncAction::FromError(platform::E_ILLEGAL_METHOD_CALL);
  platform::Ref<platform::net::HostName> name;
  // An empty host passes a null name instead of a HostName built from empty text.
  if (!host.IsEmpty()) name = platform::make<platform::net::HostName>(host.ToPlatformString());
  return m_socket->UpgradeToSslAsync(platform::net::SocketProtectionLevel::Ssl, name);
}
