// XOBRA_CBaseSocketConnection: the abstract blocking TCP connection of the
// core, and XOBRA_CWinRTSocketConnection, its implementation over the
// platform's stream socket.
//
// Every operation blocks the calling thread. Time-outs are milliseconds
// (-1 = no limit; 0 on the receive operations = the connection's receive
// time-out); every wait also ends when the stop event given to Open is set.
// Integer results are a count or 0 for success and -1 for failure; nothing
// throws for network failures. A connection is used by one thread at a time;
// only the stop event may be set from another thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/runtime/concurrency/wait_helpers.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/object.h"
#include "platform/threading/async_operation.h"

namespace platform::net {
class StreamSocket;
}

class XOBRA_CBaseSocketConnection {
 public:
  static constexpr int kDefaultProxyHandshakeTimeout = 2000;

  XOBRA_CBaseSocketConnection() = default;
  virtual ~XOBRA_CBaseSocketConnection() = default;
  XOBRA_CBaseSocketConnection(const XOBRA_CBaseSocketConnection&) = delete;
  XOBRA_CBaseSocketConnection& operator=(const XOBRA_CBaseSocketConnection&) = delete;

  // Connects to "[scheme://]host[:port][/path]" (port 80 when none); 0 or -1.
  virtual int Connect(const char16_t* hostPort, int timeoutMs) = 0;
  // Restores the defaults (not open, tag 0, time-outs -1, -1, 2000).
  virtual void Reset();
  // Forgets the stop event and restores the defaults.
  virtual void Close();
  // The whole block or -1 (send time-out).
  virtual int Send(const void* data, int length) = 0;
  // Exactly `length` bytes; fewer when the peer closed or the overall
  // deadline passed between two loads; -1 when a wait failed.
  virtual int Receive(void* buffer, int length, int timeoutMs) = 0;
  // Up to and including the terminator, one byte at a time (nothing after
  // the terminator is consumed); -1 when a wait failed, the peer closed or
  // `capacity` bytes came without the terminator. The time-out is per byte.
  virtual int ReceiveUntil(void* buffer, int capacity, const void* terminator, int terminatorLength,
                           int timeoutMs) = 0;
  // As Receive.
  virtual int ReceiveAll(void* buffer, int length, int timeoutMs) = 0;
  // TLS with the certificate checked against `host` (receive time-out).
  virtual bool UpgradeToSsl(const XOBRA_CString& host) = 0;
  // Consulted right after the socket connected; non-zero fails the connect.
  virtual int OnSocketConnected() { return 0; }
  // Runs once the connection to the final destination is ready; non-zero
  // fails that connection attempt.
  virtual int OnConnected() { return 0; }

  void SetReceiveTimeout(int ms) { m_receiveTimeout = ms; }
  void SetSendTimeout(int ms) { m_sendTimeout = ms; }
  void SetProxyHandshakeTimeout(int ms) { m_proxyHandshakeTimeout = ms; }
  int GetReceiveTimeout() const { return m_receiveTimeout; }
  int GetSendTimeout() const { return m_sendTimeout; }
  int GetProxyHandshakeTimeout() const { return m_proxyHandshakeTimeout; }
  bool IsOpen() const { return m_open != 0; }
  int GetCallerTag() const { return m_callerTag; }
  // The stop event while open, otherwise none.
  XOBRA_EVENT GetStopEvent() const { return m_open ? m_stopEvent : XOBRA_EVENT(); }
  // With a stop event: waits up to ms for it (true when set); without one,
  // sleeps ms and answers false.
  bool WaitForStop(int ms) const;

 protected:
  void RestoreDefaults();

  int m_open = 0;
  XOBRA_EVENT m_stopEvent;
  int m_callerTag = 0;
  int m_receiveTimeout = -1;
  int m_sendTimeout = -1;
  int m_proxyHandshakeTimeout = kDefaultProxyHandshakeTimeout;
};

class XOBRA_CWinRTSocketConnection : public XOBRA_CBaseSocketConnection {
 public:
  XOBRA_CWinRTSocketConnection();
  // Closes the socket, then releases it.
  ~XOBRA_CWinRTSocketConnection() override;

  int Connect(const char16_t* hostPort, int timeoutMs) override;
  // Releases the socket (no explicit close), then the defaults.
  void Reset() override;
  // Closes the socket (kept until the next Connect or Reset), then as the base.
  void Close() override;
  int Send(const void* data, int length) override;
  int Receive(void* buffer, int length, int timeoutMs) override;
  int ReceiveUntil(void* buffer, int capacity, const void* terminator, int terminatorLength, int timeoutMs) override;
  int ReceiveAll(void* buffer, int length, int timeoutMs) override;
  bool UpgradeToSsl(const XOBRA_CString& host) override;
  // As ReceiveUntil, for the last read of a connection that is closed after
  // it: reads whatever has arrived in one load (not a byte a load), so the
  // bytes after the terminator are consumed and dropped. The time-out is per
  // load.
  int ReceiveLastUntil(void* buffer, int capacity, const void* terminator, int terminatorLength, int timeoutMs);

  // Unwaited operations on the current socket for callers that install
  // their own completion handlers; an operation that failed at once when
  // there is no socket.
  platform::Ref<platform::AsyncOperation<std::vector<std::uint8_t>>> ReadAsync(std::uint32_t count, bool partial);
  platform::Ref<platform::AsyncOperation<std::uint32_t>> WriteAsync(std::vector<std::uint8_t> bytes);
  platform::Ref<platform::AsyncAction> UpgradeToSslAsync(const XOBRA_CString& host);

  const platform::Ref<platform::net::StreamSocket>& GetSocket() const { return m_socket; }

 private:
  int ReceiveLoop(void* buffer, int length, int timeoutMs, bool detachOnEnd);
  // ReceiveUntil (a byte a load) and ReceiveLastUntil (`wholeLoads`).
  int ReceiveTerminated(void* buffer, int capacity, const void* terminator, int terminatorLength, int timeoutMs,
                        bool wholeLoads);
  std::uint32_t WaitTime(int timeoutMs) const;

  platform::Ref<platform::net::StreamSocket> m_socket;
};
