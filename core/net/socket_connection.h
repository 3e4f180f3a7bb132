// XOBRA_CSocketConnection: the blocking connection with everything the core
// needs to reach a server from any network: an open state with the caller's
// stop event, address texts with candidate port lists, the proxy record of
// the settings and the tunnels through it (HTTP CONNECT with Basic
// authentication, SOCKS4/4a, SOCKS5 with optional user name and password),
// and the process-wide memory of the port that last worked per host.
//
// ConnectTo runs the port loop and calls ConnectVia (virtual: the HTTP
// loader overrides it) per port; each handshake calls OnConnected once the
// tunnel stands. Used by one thread at a time; the port memory is shared by
// all connections under its own lock. Failures are results, never throws.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/model/proxy_info.h"
#include "core/net/socket_connection_base.h"

// Proxy type codes of XOBRA_ProxyInfo::type.
enum XOBRA_ProxyType : std::int32_t {
  XOBRA_PROXY_NONE = 0,
  XOBRA_PROXY_HTTP = 1,
  XOBRA_PROXY_DIRECT = 2,  // treated as no proxy
  XOBRA_PROXY_SOCKS4 = 4,
  XOBRA_PROXY_SOCKS5 = 5,
};

// The process-wide port memory: host text (exact) -> the port that last
// connected. Never cleared.
class XOBRA_CPortMemory {
 public:
  static XOBRA_CPortMemory& Instance();
  // 0 when the host has no entry (an empty host is never looked up).
  std::uint16_t Lookup(const XOBRA_CString& host);
  void Store(const XOBRA_CString& host, std::uint16_t port);

 private:
  std::mutex m_lock;
  std::map<std::u16string, std::uint16_t> m_ports;
};

// Base64 of the ANSI bytes of user, ':' and password.
XOBRA_CString XOBRA_MakeBasicAuth(const XOBRA_CString& user, const XOBRA_CString& password);

class XOBRA_CSocketConnection : public XOBRA_CWinRTSocketConnection {
 public:
  XOBRA_CSocketConnection() = default;
  // Close, then the stream-socket connection's destructor.
  ~XOBRA_CSocketConnection() override;

  // Also forgets the current port.
  void Reset() override;
  // Only on an open connection: closes the socket and the open state, then
  // releases the socket.
  void Close() override;

  // False when already open; else keeps the tag and the stop event.
  virtual bool Open(int callerTag, XOBRA_EVENT stopEvent, int reserved1 = 0, int reserved2 = 0);
  // The port loop: true when a direct connection or a tunnel to the address
  // stands and OnConnected accepted it.
  virtual bool ConnectTo(XOBRA_ProxyInfo proxy, const XOBRA_CString& address, int directTimeoutMs,
                         int proxyTimeoutMs, bool skipPortMemory);
  // One attempt on one "host:port" address: false when the whole ConnectTo
  // must give up (proxy unreachable, unknown type, stopped), true to go on;
  // `result` gets 0 for success, -1 for a failed attempt.
  virtual bool ConnectVia(const XOBRA_ProxyInfo& proxy, const XOBRA_CString& address, int directTimeoutMs,
                          int proxyTimeoutMs, int* result);

  // Connect, then OnConnected; 0 only when both succeed.
  int ConnectDirect(const XOBRA_CString& address, int timeoutMs);
  // Handshakes on a connection to the proxy; 0 or -1.
  int ConnectHttpProxy(const XOBRA_CString& destination, const XOBRA_CString& user, const XOBRA_CString& password);
  int ConnectSocks4(const XOBRA_CString& destination, const XOBRA_CString& user, const XOBRA_CString& password);
  int ConnectSocks5(const XOBRA_CString& destination, const XOBRA_CString& user, const XOBRA_CString& password);

  std::uint16_t GetCurrentPort() const { return m_currentPort; }
  const XOBRA_CString& GetCurrentAddress() const { return m_currentAddress; }
  const XOBRA_CString& GetConnectedHost() const { return m_connectedHost; }

 protected:
  // "server:port", or the server text alone when the port is 0 and
  // `allowBareServer` (HTTP proxies).
  static XOBRA_CString ProxyAddress(const XOBRA_ProxyInfo& proxy, bool allowBareServer);
  // Whether a failed attempt may go on to the next port.
  bool MayContinue();
  // Exactly n bytes of a handshake reply (proxy handshake time-out).
  bool ReceiveExactly(void* buffer, int n);

  std::uint16_t m_currentPort = 0;
  XOBRA_CString m_currentAddress;
  XOBRA_CString m_connectedHost;
};
