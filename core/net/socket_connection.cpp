/*
 * Connects to a destination directly or through an HTTP, SOCKS4 or SOCKS5 proxy, then runs the
 * OnConnected slot on the open connection. ConnectTo tries the address's ports in turn, ConnectVia
 * picks the handshake for each, and a handshake succeeds only if OnConnected returns 0. A port
 * memory shared by the whole process and guarded by a lock moves the port that last worked to the
 * front. Open comes first: it stores the stop event, which MayContinue needs before another port
 * is tried.
 */
#include "core/net/socket_connection.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/net/address.h"
#include "core/runtime/crypto/base64.h"
#include "platform/core/byte_order.h"
#include "platform/text/code_page.h"

namespace {

std::string Ansi(const XOBRA_CString& text) { return platform::text::FromUtf16(platform::text::CP_ACP, text.View()); }

XOBRA_CString FromAnsi(std::string_view bytes) {
  return XOBRA_CString(std::u16string_view(platform::text::ToUtf16(platform::text::CP_ACP, bytes)));
}

// The four bytes of a dotted IPv4 host (a ":port" suffix ignored); false
// when a group is not a number up to 255.
bool Ipv4Bytes(const XOBRA_CString& host, std::uint8_t out[4]) {
  std::u16string_view t = host.View();
  t = t.substr(0, t.find(u':'));
  int group = 0;
  std::uint32_t value = 0;
  bool digit = false;
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i == t.size() || t[i] == u'.') {
      // An empty group, as in "1..2.3", fails on the missing digit. The group test comes before
      // the write, so a fifth group cannot land past out[3].
      if (!digit || value > 255 || group > 3) return false;
      out[group++] = static_cast<std::uint8_t>(value);
      value = 0;
      digit = false;
    } else if (t[i] >= u'0' && t[i] <= u'9') {
      value = value * 10 + static_cast<std::uint32_t>(t[i] - u'0');
      // Tested after every digit, so the value never exceeds 2559 and a long run of digits cannot
      // overflow it.
      if (value > 255) return false;
      digit = true;
    } else {
      return false;
    }
  }
  return group == 4;
}

}  // namespace

// ---- port memory ----

XOBRA_CPortMemory& XOBRA_CPortMemory::Instance() {
  static XOBRA_CPortMemory memory;
  return memory;
}

// 0 means that no port is remembered; ConnectTo then leaves its port order alone.
std::uint16_t XOBRA_CPortMemory::Lookup(const XOBRA_CString& host) {
  if (host.IsEmpty()) return 0;
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_ports.find(std::u16string(host.View()));
  return it == m_ports.end() ? 0 : it->second;
}

void XOBRA_CPortMemory::Store(const XOBRA_CString& host, std::uint16_t port) {
  if (host.IsEmpty()) return;
  std::lock_guard<std::mutex> g(m_lock);
  m_ports[std::u16string(host.View())] = port;
}

// Joins the two texts with a colon in the ANSI code page and encodes the bytes as Base64: "a" and
// "b" make "a:b", sent as "YTpi".
XOBRA_CString XOBRA_MakeBasicAuth(const XOBRA_CString& user, const XOBRA_CString& password) {
  std::string bytes = Ansi(user) + ":" + Ansi(password);
  std::string encoded = XOBRA_Base64EncodeToString(bytes.data(), bytes.size());
  return XOBRA_CString(encoded.c_str());
}

// ---- connection ----

XOBRA_CSocketConnection::~XOBRA_CSocketConnection() { XOBRA_CSocketConnection::Close(); }

void XOBRA_CSocketConnection::Reset() {
  XOBRA_CWinRTSocketConnection::Reset();
  m_currentPort = 0;
}

// The qualified calls go straight to the base class, so this class's own Reset, which zeroes the
// port, does not run here.
void XOBRA_CSocketConnection::Close() {
  if (!IsOpen()) return;
  XOBRA_CWinRTSocketConnection::Close();
  XOBRA_CWinRTSocketConnection::Reset();
}

// Causes no network traffic: it records the tag and the stop event and marks the connection open.
// A second Open is refused and leaves the first one's event in place. The last two arguments are
// ignored.
bool XOBRA_CSocketConnection::Open(int callerTag, XOBRA_EVENT stopEvent, int, int) {
  if (m_open) return false;
  m_callerTag = callerTag;
  m_stopEvent = std::move(stopEvent);
  m_open = 1;
  return true;
}

bool XOBRA_CSocketConnection::ConnectTo(XOBRA_ProxyInfo proxy, const XOBRA_CString& address, int directTimeoutMs,
                                        int proxyTimeoutMs, bool skipPortMemory) {
  if (WaitForStop(0)) return false;
  XOBRA_CString host;
  XOBRA_GetHostFromUrl(address.GetString(), host);
  std::vector<std::uint16_t> ports = XOBRA_ParsePortList(address.GetString());
  if (ports.empty()) ports.push_back(80);
  // The flag skips only the lookup; a port that works is still stored below.
  if (!skipPortMemory) {
    std::uint16_t remembered = XOBRA_CPortMemory::Instance().Lookup(host);
    if (remembered != 0) {
      auto it = std::find(ports.begin(), ports.end(), remembered);
      // Only a port the address itself lists is moved, and it trades places with the first: 5190,
      // 443, 80 with 80 remembered becomes 80, 443, 5190.
      if (it != ports.end()) std::iter_swap(ports.begin(), it);
    }
  }
  for (std::uint16_t port : ports) {
    // Address and port are set before the attempt because OnConnected runs inside it and may need
    // them. The host is stored as connected only after that slot has succeeded.
    m_currentAddress = XOBRA_MakeAddressWithPort(address.GetString(), port);
    m_currentPort = port;
    int result = -1;
    // False ends the whole loop, while true with a non-zero result moves on to the next port.
    if (!ConnectVia(proxy, m_currentAddress, directTimeoutMs, proxyTimeoutMs, &result)) return false;
    if (result == 0) {
      XOBRA_CPortMemory::Instance().Store(host, port);
      m_connectedHost = host;
      return true;
    }
  }
  return false;
}

// Port 3128 is appended as ":3128". With port 0 and a bare server allowed, the server text is used
// unchanged.
XOBRA_CString XOBRA_CSocketConnection::ProxyAddress(const XOBRA_ProxyInfo& proxy, bool allowBareServer) {
  XOBRA_CString address = proxy.GetServer();
  if (proxy.port != 0 || !allowBareServer) {
    address += u":";
    address += XOBRA_CString(std::to_string(proxy.port).c_str());
  }
  return address;
}

// A missing stop event counts as a stop, so no further port is tried without one.
bool XOBRA_CSocketConnection::MayContinue() {
  XOBRA_EVENT stop = GetStopEvent();
  return stop && !stop->IsSet();
}

// Gives two answers: the return value says whether the caller may go on, and `result` says whether
// this port worked. If the proxy itself cannot be reached, it returns false at once without
// writing `result`, as every other port would go through the same proxy.
bool XOBRA_CSocketConnection::ConnectVia(const XOBRA_ProxyInfo& proxy, const XOBRA_CString& address,
                                         int directTimeoutMs, int proxyTimeoutMs, int* result) {
  int r = -1;
  switch (proxy.type) {
    case XOBRA_PROXY_NONE:
    case XOBRA_PROXY_DIRECT:
      r = ConnectDirect(address, directTimeoutMs);
      break;
    case XOBRA_PROXY_HTTP:
      if (Connect(ProxyAddress(proxy, true).GetString(), proxyTimeoutMs) != 0) return false;
      r = ConnectHttpProxy(address, proxy.GetUser(), proxy.GetPassword());
      break;
    case XOBRA_PROXY_SOCKS4:
    case XOBRA_PROXY_SOCKS5:
      if (Connect(ProxyAddress(proxy, false).GetString(), proxyTimeoutMs) != 0) return false;
      r = proxy.type == XOBRA_PROXY_SOCKS4 ? ConnectSocks4(address, proxy.GetUser(), proxy.GetPassword())
                                           : ConnectSocks5(address, proxy.GetUser(), proxy.GetPassword());
      break;
    default:
      return false;
  }
  if (result) *result = r;
  return r == 0 || MayContinue();
}

// A failed exchange in OnConnected counts like a failed connect, so ConnectTo may try the next
// port.
int XOBRA_CSocketConnection::ConnectDirect(const XOBRA_CString& address, int timeoutMs) {
  if (Connect(address.GetString(), timeoutMs) != 0) return -1;
  return OnConnected() == 0 ? 0 : -1;
}

// Handshake replies have a known length, so a short count is a failure just like an error.
bool XOBRA_CSocketConnection::ReceiveExactly(void* buffer, int n) {
  return Receive(buffer, n, m_proxyHandshakeTimeout) == n;
}

int XOBRA_CSocketConnection::ConnectHttpProxy(const XOBRA_CString& destination, const XOBRA_CString& user,
                                              const XOBRA_CString& password) {
  XOBRA_CString host;
  std::uint16_t port = 80;
  if (!XOBRA_ParseHostAddress(destination.GetString(), host, &port, nullptr) || host.IsEmpty()) return -1;
  // The host never breaks the request line.
  for (char16_t c : host.View())
    if (c <= 0x20 || c == 0x7F) return -1;
  std::string request = "CONNECT " + Ansi(host) + ":" + std::to_string(port) +
                        " HTTP/1.1\r\nConnection: Keep-Alive\r\nUser-agent: Mozilla/4.0\r\n";
  if (!user.IsEmpty()) request += "Proxy-Authorization: Basic " + Ansi(XOBRA_MakeBasicAuth(user, password)) + "\r\n";
  request += "\r\n";
  if (Send(request.data(), static_cast<int>(request.size())) < 1) return -1;
  char reply[4096];
  // The proxy's header block must be read to its blank line before OnConnected, or its remainder
  // would be taken for the destination's first bytes.
  int n = ReceiveUntil(reply, 4095, "\r\n\r\n", 4, m_proxyHandshakeTimeout);
  if (n < 1) return -1;
  XOBRA_CString text = FromAnsi(std::string_view(reply, static_cast<std::size_t>(n)));
  // The second field of the text split at " ".
  std::u16string_view t = text.View();
  std::size_t first = t.find(u' ');
  if (first == std::u16string_view::npos) return -1;
  std::u16string_view rest = t.substr(first + 1);
  // "HTTP/1.1 200 OK" yields "200"; a 407 or any other code fails the handshake.
  if (rest.substr(0, rest.find(u' ')) != u"200") return -1;
  return OnConnected() == 0 ? 0 : -1;
}

int XOBRA_CSocketConnection::ConnectSocks4(const XOBRA_CString& destination, const XOBRA_CString&,
                                           const XOBRA_CString&) {
  XOBRA_CString host;
  std::uint16_t port = 80;
  bool dotted = false;
  if (!XOBRA_ParseHostAddress(destination.GetString(), host, &port, &dotted)) return -1;
  std::vector<std::uint8_t> request{0x04, 0x01};
  platform::bytes::AppendBE16(request, port);
  std::uint8_t address[4] = {0, 0, 0, 1};
  if (dotted && !Ipv4Bytes(host, address)) return -1;
  request.insert(request.end(), address, address + 4);
  request.push_back(0x00);  // the empty user id
  if (!dotted) {
    std::string name = Ansi(host);
    // The name ends at a zero byte on the wire, so one inside it would cut it short.
    if (name.empty() || name.find('\0') != std::string::npos) return -1;
    request.insert(request.end(), name.begin(), name.end());
    request.push_back(0x00);
  }
  if (Send(request.data(), static_cast<int>(request.size())) < 1) return -1;
  std::uint8_t reply[8];
  if (!ReceiveExactly(reply, 8)) return -1;
  // The second byte holds the verdict, and 0x5a means the request was granted.
  if (reply[1] != 0x5a) return -1;
  return OnConnected() == 0 ? 0 : -1;
}

int XOBRA_CSocketConnection::ConnectSocks5(const XOBRA_CString& destination, const XOBRA_CString& user,
                                           const XOBRA_CString& password) {
  XOBRA_CString host;
  std::uint16_t port = 80;
  bool dotted = false;
  if (!XOBRA_ParseHostAddress(destination.GetString(), host, &port, &dotted)) return -1;
  const std::string userBytes = Ansi(user);
  const std::string passwordBytes = Ansi(password);
  const std::string name = Ansi(host);
  // One-byte length fields: longer texts cannot be sent.
  if (userBytes.size() > 255 || passwordBytes.size() > 255 || (!dotted && (name.empty() || name.size() > 255)))
    return -1;

  // Offers "no authentication" alone when there is no user, and user/password as well when there
  // is one.
  std::vector<std::uint8_t> greeting = user.IsEmpty() ? std::vector<std::uint8_t>{0x05, 0x01, 0x00}
                                                      : std::vector<std::uint8_t>{0x05, 0x02, 0x00, 0x02};
  if (Send(greeting.data(), static_cast<int>(greeting.size())) < 1) return -1;
  std::uint8_t choice[2];
  if (!ReceiveExactly(choice, 2) || choice[0] != 0x05) return -1;
  // A proxy that picks user/password without having been offered it falls to the branch below and
  // is refused, as is 0xFF, "no acceptable method".
  if (choice[1] == 0x02 && !user.IsEmpty()) {
    // Version 1 of the login exchange, then each text after its length byte: "ab" and "c" go out
    // as 01 02 61 62 01 63.
    std::vector<std::uint8_t> auth{0x01, static_cast<std::uint8_t>(userBytes.size())};
    auth.insert(auth.end(), userBytes.begin(), userBytes.end());
    auth.push_back(static_cast<std::uint8_t>(passwordBytes.size()));
    auth.insert(auth.end(), passwordBytes.begin(), passwordBytes.end());
    if (Send(auth.data(), static_cast<int>(auth.size())) < 1) return -1;
    std::uint8_t status[2];
    if (!ReceiveExactly(status, 2) || status[1] != 0x00) return -1;
  } else if (choice[1] != 0x00) {
    return -1;
  }

  // Version, CONNECT, reserved, address type, at most 1 + 255 name bytes,
  // port: reserved whole, so the appends below never reallocate.
  std::vector<std::uint8_t> request;
  request.reserve(4 + 1 + 255 + 2);
  request.assign({0x05, 0x01, 0x00});
  std::uint8_t address[4];
  if (dotted) {
    if (!Ipv4Bytes(host, address)) return -1;
    request.push_back(0x01);
    request.insert(request.end(), address, address + 4);
  } else {
    request.push_back(0x03);
    request.push_back(static_cast<std::uint8_t>(name.size()));
    request.insert(request.end(), name.begin(), name.end());
  }
  platform::bytes::AppendBE16(request, port);
  if (Send(request.data(), static_cast<int>(request.size())) < 1) return -1;

  // The fifth byte is already the start of the address, or the length when the address is a name,
  // so one read is enough to tell how much follows.
  std::uint8_t head[5];
  if (!ReceiveExactly(head, 5)) return -1;
  int more = 0;
  switch (head[3]) {
    case 0x01:
      // Three address bytes are left plus two for the port. Likewise an IPv6 address leaves 15 + 2
      // = 17, and a name its full length + 2.
      more = 5;
      break;
    case 0x03:
      more = head[4] + 2;
      break;
    case 0x04:
      more = 17;
      break;
    default:
      return -1;
  }
  // Fits the longest case, a 255-byte name and the port. The tail is read only to clear it from
  // the stream before OnConnected starts; its content is not used.
  std::uint8_t tail[257];
  if (!ReceiveExactly(tail, more)) return -1;
  if (head[1] != 0x00) return -1;
  return OnConnected() == 0 ? 0 : -1;
}
