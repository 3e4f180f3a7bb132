/*
 * Runs an HTTP request by one of two routes, chosen in Execute. Without a proxy the work goes to
 * the platform's request object, and AwaitPlatformRequest waits for its end. With a proxy the
 * loader connects itself: OnConnected sends a hand-built HTTP/1.0 request and ReadResponseHeader
 * reads the answer. A redirect seen there is left in m_location for ConnectTo, which checks it and
 * connects again. Both routes leave their outcome in m_status, m_body and m_errorCode.
 */
#include "core/net/http_data_loader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/dispatcher/settings/settings_logins.h"
#include "core/net/address.h"
#include "core/runtime/helpers/date_time.h"
#include "platform/net/redirect_policy.h"
#include "platform/net/web_request.h"
#include "platform/text/code_page.h"

namespace {

XOBRA_ProxyInfo ProxyFromSettings() {
  if (std::shared_ptr<XOBRA_ILoginSettings> settings = XOBRA_GetLoginSettings()) return settings->GetProxySettings();
  return XOBRA_ProxyInfo();
}

std::string Utf8(const XOBRA_CString& text) { return platform::Utf16ToUtf8(text.View()); }

// Folds ASCII letters only, which is enough for header names and URL schemes.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

bool IsHttpsUrl(const XOBRA_CString& url) {
  std::u16string_view t = url.View();
  return t.size() >= 8 && EqualsNoCase(t.substr(0, 8), u"https://");
}

// The port is not part of the result, so two URLs on different ports of one machine count as the
// same host.
XOBRA_CString HostOf(const XOBRA_CString& url) {
  XOBRA_CString host;
  XOBRA_GetHostFromUrl(url.GetString(), host);
  return host;
}

// Headers a caller may set that carry credentials for the first host only.
bool IsCredentialHeader(std::u16string_view name) {
  return EqualsNoCase(name, u"Authorization") || EqualsNoCase(name, u"Proxy-Authorization") ||
         EqualsNoCase(name, u"Cookie");
}

}  // namespace

XOBRA_CHttpDataLoader::XOBRA_CHttpDataLoader(const XOBRA_CString& url, int method, bool https)
    : XOBRA_CHttpDataLoader(url, ProxyFromSettings(), method, https) {}

XOBRA_CHttpDataLoader::XOBRA_CHttpDataLoader(const XOBRA_CString& url, const XOBRA_ProxyInfo& proxy, int method,
                                             bool https)
    : XOBRA_CSocketDataLoader(0, 0, 0, 0, url, proxy, nullptr), m_method(method), m_https(https) {
  // m_url changes with each redirect; these two keep the starting point, against which redirects
  // and the use of credentials are judged.
  m_firstUrl = url;
  m_firstHost = HostOf(url);
}

XOBRA_CHttpDataLoader::~XOBRA_CHttpDataLoader() = default;

// Names and values are joined as stored, for example "a=1&b=2", so callers must have
// percent-encoded them before AddParam.
std::string XOBRA_CHttpDataLoader::GetParamsString() const {
  std::string out;
  for (const auto& [name, value] : m_params) {
    if (!out.empty()) out += '&';
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

XOBRA_CString XOBRA_CHttpDataLoader::GetParamsText() const {
  std::u16string out;
  for (const auto& [name, value] : m_params) {
    if (!out.empty()) out += u'&';
    out += platform::Utf8ToUtf16(name);
    out += u'=';
    out += platform::Utf8ToUtf16(value);
  }
  return XOBRA_CString(std::u16string_view(out));
}

// Line breaks are not checked here; BuildRequestHeader leaves out such headers when it copies
// them.
void XOBRA_CHttpDataLoader::SetHeader(const XOBRA_CString& name, const XOBRA_CString& value) {
  if (name.IsEmpty()) return;
  m_callerHeaders.emplace(std::u16string(name.View()), value);
}

// The result points into m_body's buffer, so it must not be kept across a later request, which can
// replace the body.
std::string_view XOBRA_CHttpDataLoader::GetResponseBytes() const {
  const int size = m_body->GetUnreadSize();
  if (size <= 0) return {};
  // Moving the read position back by nothing answers it.
  const std::uint8_t* data = m_body->PutBack(0);
  return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)};
}

XOBRA_CString XOBRA_CHttpDataLoader::GetResponseString() const {
  const std::string_view bytes = GetResponseBytes();
  if (bytes.empty()) return XOBRA_CString();
  return XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(bytes)));
}

// Rebuilds m_headers from scratch for each request, so nothing is left over from the one before a
// redirect. Execute also calls it on the platform route, where the text is thrown away and only
// the URL check and m_headers matter. A refused URL returns before m_headers is touched.
bool XOBRA_CHttpDataLoader::BuildRequestHeader(const XOBRA_CString& url, std::string& out) {
  XOBRA_CString host;
  XOBRA_CString path;
  if (!XOBRA_GetHostFromUrl(url.GetString(), host) || host.IsEmpty()) return false;
  if (!XOBRA_GetPathFromUrl(url.GetString(), path)) return false;
  // A URL never breaks the request line or adds header lines.
  for (char16_t c : url.View())
    if (c < 0x20 || c == u' ' || c == 0x7F) return false;

  // The caller's headers first: they win over the defaults below. After a
  // redirect to another host the caller's credentials stay behind.
  m_headers.clear();
  for (const auto& [name, value] : m_callerHeaders) {
    // Host is dropped along with the credentials, so that the default below names the new server
    // rather than the old one.
    if (m_crossHost && (IsCredentialHeader(name) || EqualsNoCase(name, u"Host"))) continue;
    // Header values never carry line breaks into the request.
    if (value.Find(u'\r') >= 0 || value.Find(u'\n') >= 0 || name.find_first_of(u"\r\n:") != std::u16string::npos)
      continue;
    m_headers.emplace(name, value);
  }
  // emplace leaves an existing entry alone, which is what lets the caller's headers win.
  auto set = [this](const char16_t* name, const XOBRA_CString& value) { m_headers.emplace(name, value); };
  set(u"Host", host);

  const bool plainThroughHttpProxy = m_proxy.type == XOBRA_PROXY_HTTP && !m_https;
  std::string target = plainThroughHttpProxy ? Utf8(url) : Utf8(path);
  std::string body;
  std::string methodWord;
  if (m_method == kPost) {
    set(u"Content-Type", XOBRA_CString(u"application/x-www-form-urlencoded"));
    // Built before the header text because Content-Length must give its size in bytes.
    body = GetParamsString();
    set(u"Content-Length", XOBRA_CString(std::to_string(body.size()).c_str()));
    methodWord = "POST";
  } else {
    // GET and HEAD have no body here, so the parameters go into the request target.
    if (!m_params.empty()) {
      target += '?';
      target += GetParamsString();
    }
    methodWord = m_method == kHead ? "HEAD" : "GET";
  }
  // The proxy's credentials only on a request the proxy itself answers,
  // never inside a tunnel to the server.
  if (plainThroughHttpProxy && m_proxy.auth != 0) {
    XOBRA_CString credentials = u"Basic ";
    credentials += XOBRA_MakeBasicAuth(m_proxy.GetUser(), m_proxy.GetPassword());
    set(u"Proxy-Authorization", credentials);
  }
  // HTTP/1.0 keeps servers from answering in chunks, which ReadResponseHeader does not decode; it
  // relies on Content-Length or on the end of the data.
  out = methodWord + " " + target + " HTTP/1.0\r\n";
  for (const auto& [name, value] : m_headers) out += platform::Utf16ToUtf8(name) + ": " + Utf8(value) + "\r\n";
  out += "\r\n";
  out += body;
  return true;
}

// When several lines match, the last one wins. The result is empty when there is none.
XOBRA_CString XOBRA_CHttpDataLoader::LastLocation(const XOBRA_CString& header) {
  XOBRA_CString location;
  std::u16string_view text = header.View();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u"\r\n", start);
    std::u16string_view line = text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
    std::size_t at = line.find(u"Location:");
    if (at != std::u16string_view::npos) {
      XOBRA_CString value(line.substr(at + 9));
      value.Trim(u" \r\n");
      location = value;
    }
    if (end == std::u16string_view::npos) break;
    start = end + 2;
  }
  return location;
}

void XOBRA_CHttpDataLoader::GetRedirectLocation(const XOBRA_CString& header) { m_location = LastLocation(header); }

// Works on the bytes alone and touches no member. False means there is no usable status line; a
// missing or unreadable Last-Modified or Content-Length just leaves 0.
bool XOBRA_CHttpDataLoader::ParseAnswerHead(const char* data, int n, std::int64_t maxBodyBytes, AnswerHead* head) {
  if (!data || n <= 0 || !head) return false;
  head->text = XOBRA_CString(std::u16string_view(
      platform::text::ToUtf16(platform::text::CP_ACP, std::string_view(data, static_cast<std::size_t>(n)))));
  std::u16string_view t = head->text.View();
  std::size_t first = t.find(u' ');
  if (first == std::u16string_view::npos) return false;
  std::u16string_view rest = t.substr(first + 1);
  // The status is the word after the first space: "HTTP/1.0 200 OK" gives "200".
  head->status = XOBRA_CString(rest.substr(0, rest.find_first_of(u" \r\n")));
  if (head->status.IsEmpty()) return false;
  head->lastModified = 0;
  XOBRA_CString modified = FindHeader(head->text, u"Last-Modified");
  std::int32_t seconds = 0;
  if (!modified.IsEmpty() && XOBRA_ParseHttpDate(modified, &seconds, nullptr, nullptr)) head->lastModified = seconds;
  head->contentLength = 0;
  head->lengthTooLarge = false;
  XOBRA_CString length = FindHeader(head->text, u"Content-Length");
  for (char16_t c : length.View()) {
    if (c < u'0' || c > u'9') break;
    head->contentLength = head->contentLength * 10 + (c - u'0');
    // Tested after each digit, so a very long number stops early: with a limit of 1000, "123456"
    // is given up at 1234.
    if (head->contentLength > maxBodyBytes) {
      head->lengthTooLarge = true;
      break;
    }
  }
  return true;
}

// Compares names without regard to case and returns the first match. The search ends at the blank
// line, so body text is not taken for a header.
XOBRA_CString XOBRA_CHttpDataLoader::FindHeader(const XOBRA_CString& header, const char16_t* name) {
  std::u16string_view text = header.View();
  std::u16string_view wanted(name);
  std::size_t start = text.find(u"\r\n");  // after the status line
  if (start == std::u16string_view::npos) return XOBRA_CString();
  start += 2;
  while (start < text.size()) {
    std::size_t end = text.find(u"\r\n", start);
    std::u16string_view line = text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
    if (line.empty()) break;
    std::size_t colon = line.find(u':');
    if (colon != std::u16string_view::npos && EqualsNoCase(line.substr(0, colon), wanted)) {
      XOBRA_CString value(line.substr(colon + 1));
      value.Trim(u" \t");
      return value;
    }
    if (end == std::u16string_view::npos) break;
    start = end + 2;
  }
  return XOBRA_CString();
}

bool XOBRA_CHttpDataLoader::SendRequest(const XOBRA_CString& url) {
  std::string request;
  if (!BuildRequestHeader(url, request)) return false;
  return Send(request.data(), static_cast<int>(request.size())) > 0;
}

void XOBRA_CHttpDataLoader::StartAnswerClock() { m_answerStart = XOBRA_GetTickCount(); }

// Milliseconds left of the time allowed for the whole answer: with a limit of 10000 and 9000
// elapsed, 1000. 0 means used up and -1 means no limit. The unsigned subtraction stays right when
// the tick counter wraps around.
int XOBRA_CHttpDataLoader::AnswerTimeLeft() const {
  const int limit = GetReceiveTimeout();
  if (limit < 0) return -1;
  const std::uint32_t elapsed = XOBRA_GetTickCount() - m_answerStart;
  return elapsed >= static_cast<std::uint32_t>(limit) ? 0 : limit - static_cast<int>(elapsed);
}

// The order matters: a stop request can also make a receive fail, so it is tested first, then the
// expired time, and only what remains counts as a lost connection.
void XOBRA_CHttpDataLoader::NoteReceiveFailure() {
  if (XOBRA_EVENT stop = GetStopEvent(); stop && stop->IsSet())
    SetErrorCode(platform::E_ABORT);
  else if (AnswerTimeLeft() == 0)
    SetErrorCode(platform::net::kWebErrorTimeout);
  else
    SetErrorCode(platform::net::kWebErrorConnectionReset);
}

// Each receive gets only what is left of the total, so a server sending one byte at a time can't
// stretch the answer beyond the limit. A result of 0 is passed on without an error code, because
// only the caller knows whether the end was expected.
int XOBRA_CHttpDataLoader::ReceiveAnswer(void* buffer, int length) {
  const int left = AnswerTimeLeft();
  if (left == 0) {
    NoteReceiveFailure();
    return -1;
  }
  const int got = Receive(buffer, length, left);
  if (got < 0) NoteReceiveFailure();
  return got;
}

// Returns the number of body bytes, or -1. For HEAD it returns 1 when Last-Modified is known, else
// -1. The status is filled even on many -1 results, and OnConnected uses that to tell an HTTP
// error from an unreadable answer.
int XOBRA_CHttpDataLoader::ReadResponseHeader(XOBRA_CString& status, XOBRA_CReaderWriter& header,
                                              XOBRA_CReaderWriter& body) {
  status.Empty();
  // Up to the blank line, one byte at a time (nothing of the body is
  // consumed), all within the answer's time.
  char buffer[kMaxHeaderBytes + 1];
  int n = 0;
  for (;;) {
    // Tested before the next byte is read, so the buffer can't overrun and a header that never
    // ends is refused.
    if (n == kMaxHeaderBytes) {
      SetErrorCode(platform::net::kWebErrorInvalidResponse);
      return -1;
    }
    const int got = ReceiveAnswer(buffer + n, 1);
    if (got < 0) return -1;
    if (got == 0) {
      NoteReceiveFailure();  // closed before the header ended
      return -1;
    }
    ++n;
    if (n >= 4 && std::memcmp(buffer + n - 4, "\r\n\r\n", 4) == 0) break;
  }
  header.Write(buffer, n);
  AnswerHead head;
  if (!ParseAnswerHead(buffer, n, m_maxBodyBytes, &head)) {
    SetErrorCode(platform::net::kWebErrorInvalidResponse);
    return -1;
  }
  status = head.status;
  m_lastModified = head.lastModified;
  // An answer to HEAD has no body, so reading on would only wait for data that doesn't come.
  if (m_method == kHead) return m_lastModified != 0 ? 1 : -1;

  ParseSetCookie(head.text);
  // Cleared first, so that a location from an earlier answer isn't followed again.
  m_location.Empty();
  if (status == u"301" || status == u"302") GetRedirectLocation(head.text);
  if (!IsStatusOk(status)) return -1;

  // The announced length is bounded before anything is kept.
  if (head.lengthTooLarge) {
    SetErrorCode(platform::net::kWebErrorBodyTooLarge);
    return -1;
  }
  // The buffer grows with what arrives: a peer that announces much and
  // sends little costs little.
  const std::int64_t length = head.contentLength;
  std::int64_t total = 0;
  std::vector<std::uint8_t> block(length > 0 ? kAnswerBlock : kBodyBlock);
  for (;;) {
    // With an announced length, no more than the remainder is asked for: if 100 bytes are missing
    // and the block is larger, want is 100. Without one, full blocks are read until a short one
    // marks the end.
    const int want = length > 0 ? static_cast<int>(std::min<std::int64_t>(kAnswerBlock, length - total)) : kBodyBlock;
    const int got = ReceiveAnswer(block.data(), want);
    if (got < 0) return -1;
    if (got > 0) body.Write(block.data(), got);
    total += got;
    if (length > 0) {
      if (got < want) {
        NoteReceiveFailure();  // the connection ended before the announced length
        return -1;
      }
      if (total == length) return static_cast<int>(total);
      continue;
    }
    // Reached only when no length was announced; an announced one was already checked against the
    // same limit.
    if (total > m_maxBodyBytes) {
      SetErrorCode(platform::net::kWebErrorBodyTooLarge);
      return -1;
    }
    if (got < kBodyBlock) break;
  }
  return static_cast<int>(total);
}

// Returns 1 when the exchange failed and 0 when an answer was taken. An HTTP error status or a
// redirect also gives 0, so callers must look at the status.
int XOBRA_CHttpDataLoader::OnConnected() {
  if (m_https) {
    XOBRA_CString host = HostOf(m_url);
    if (host.IsEmpty()) return 1;
    // Started once for the TLS handshake and again after the request is sent, so time spent on the
    // handshake and on sending isn't taken from the answer's share.
    StartAnswerClock();
    if (!UpgradeToSsl(host)) {
      if (XOBRA_EVENT stop = GetStopEvent(); stop && stop->IsSet())
        SetErrorCode(platform::E_ABORT);
      else
        SetErrorCode(AnswerTimeLeft() == 0 ? platform::net::kWebErrorTimeout : platform::net::kWebErrorSecureFailure);
      return 1;
    }
  }
  if (!SendRequest(m_url)) {
    SetErrorCode(platform::net::kWebErrorConnectionReset);
    return 1;
  }
  StartAnswerClock();
  XOBRA_CString status;
  XOBRA_CReaderWriter header;
  XOBRA_CReaderWriter body;
  const int count = ReadResponseHeader(status, header, body);
  // No status means the header never arrived whole or made no sense; ReadResponseHeader has
  // already set the error code.
  if (status.IsEmpty()) return 1;
  // A good status whose body could not be read is a failed request, not a
  // "200" with a cut body.
  if (m_method != kHead && IsStatusOk(status) && count < 0) return 1;
  m_status = status;
  // An events-only loader hands the answer to its hook and keeps none of it.
  if (m_eventsOnly == 0) {
    m_header = header;
    m_body = std::make_shared<XOBRA_CReaderWriter>(body);
  }
  // No event is raised for a redirect, since ConnectTo still has to fetch the real answer.
  if (IsRedirect()) return 0;
  const std::int32_t code = status.ToInt();
  if (m_method == kHead) {
    if (count < 0)
      RaiseValueEvent(XOBRA_LOADER_EVENT_ERROR, code);
    else
      RaiseEvent(XOBRA_LOADER_EVENT_HEADERS);
    return 0;
  }
  // An answer without body bytes raises the error event too, with the HTTP status as its value.
  if (count <= 0)
    RaiseValueEvent(XOBRA_LOADER_EVENT_ERROR, code);
  else
    RaiseDataEvent(XOBRA_LOADER_EVENT_COMPLETED, body);
  return 0;
}

bool XOBRA_CHttpDataLoader::ConnectTo(XOBRA_ProxyInfo proxy, const XOBRA_CString& address, int directTimeoutMs,
                                      int proxyTimeoutMs, bool skipPortMemory) {
  XOBRA_CString target = address;
  // One pass per request. The first uses the given address, and later ones the location the
  // previous answer left behind.
  for (int attempt = 1;; ++attempt) {
    if (!m_location.IsEmpty()) {
      // The same rule as the platform path's redirects.
      if (platform::net::CheckRedirect(Utf8(m_firstUrl), Utf8(m_url), Utf8(m_location)) !=
          platform::net::RedirectVerdict::Allowed) {
        SetErrorCode(platform::net::kWebErrorRedirectFailed);
        return false;
      }
      // URL, target and https flag must change together before connecting, because OnConnected
      // reads m_url and m_https.
      m_url = m_location;
      target = m_location;
      m_https = IsHttpsUrl(m_location);
      // Not reset in this loop: after a redirect from host A to B and back to A, the credentials
      // still stay out of the request.
      if (HostOf(m_location) != m_firstHost) m_crossHost = true;
    }
    m_location.Empty();
    const bool ok = XOBRA_CSocketConnection::ConnectTo(proxy, target, directTimeoutMs, proxyTimeoutMs, skipPortMemory);
    if (!ok) return false;
    if (!IsRedirect()) return true;
    // attempt counts the first request as well, so a redirect in answer to request number
    // kMaxRequests fails instead of being followed.
    if (attempt >= kMaxRequests) {
      SetErrorCode(platform::net::kWebErrorRedirectFailed);
      return false;
    }
  }
}

bool XOBRA_CHttpDataLoader::ConnectVia(const XOBRA_ProxyInfo& proxy, const XOBRA_CString& address,
                                       int directTimeoutMs, int proxyTimeoutMs, int* result) {
  // Only the HTTP proxy differs from a plain connection: an unreachable proxy
  // fails this port, not the whole request, and plain HTTP goes through the
  // proxy as it is, without a tunnel.
  if (proxy.type != XOBRA_PROXY_HTTP)
    return XOBRA_CSocketConnection::ConnectVia(proxy, address, directTimeoutMs, proxyTimeoutMs, result);
  int r = -1;
  if (Connect(ProxyAddress(proxy, true).GetString(), proxyTimeoutMs) != 0) {
    if (result) *result = -1;
    return MayContinue();
  }
  // Only https needs a tunnel to the server. For plain HTTP the exchange runs right here on the
  // proxy connection, and OnConnected's 1 for failure becomes -1.
  if (m_https)
    r = ConnectHttpProxy(address, proxy.GetUser(), proxy.GetPassword());
  else
    r = OnConnected() == 0 ? 0 : -1;
  if (result) *result = r;
  return r == 0 || MayContinue();
}

// Returns 0 on success and -1 on failure. On the platform route only GET and POST are run; HEAD
// without a proxy gives -1.
int XOBRA_CHttpDataLoader::Execute(XOBRA_EVENT stopEvent) {
  m_errorCode = 0;
  if (m_proxy.type == XOBRA_PROXY_NONE) {
    std::string scratch;
    if (!BuildRequestHeader(m_url, scratch)) return -1;
    if (m_method == kPost) return SendPost(stopEvent);
    if (m_method == kGet) return SendGet(stopEvent);
    return -1;
  }
  if (!Open(1, std::move(stopEvent))) return -1;
  if (ConnectTo(m_proxy, m_url, kConnectTimeoutMs, kConnectTimeoutMs, true)) {
    // An attempt that failed earlier may have left a code behind although a later one succeeded.
    m_errorCode = 0;
    return 0;
  }
  // Nothing more precise was seen: the proxy or the server could not be reached.
  if (XOBRA_EVENT stop = GetStopEvent(); stop && stop->IsSet()) SetErrorCode(platform::E_ABORT);
  SetErrorCode(platform::net::kWebErrorCannotConnect);
  return -1;
}

int XOBRA_CHttpDataLoader::SendGet(XOBRA_EVENT stopEvent) {
  if (m_method != kGet) return -1;
  return RunPlatformRequest(std::move(stopEvent), false);
}

int XOBRA_CHttpDataLoader::SendPost(XOBRA_EVENT stopEvent) {
  if (m_method != kPost) return -1;
  return RunPlatformRequest(std::move(stopEvent), true);
}

// The stop event is required, not optional: AwaitPlatformRequest puts it into its wait list
// without a test.
int XOBRA_CHttpDataLoader::RunPlatformRequest(XOBRA_EVENT stopEvent, bool post) {
  // Stopped before the start: nothing is sent.
  if (!stopEvent || stopEvent->IsSet()) return -1;
  auto request = std::make_shared<Web::HttpRequest>();
  request->SetMaxBodyBytes(static_cast<std::uint64_t>(m_maxBodyBytes));
  platform::Ref<Web::ResultOperation> op;
  if (post) {
    // POST sends the parameters as the body and m_url unchanged, whereas GET puts them into the
    // URI through GetRequestUri.
    const std::string form = GetParamsString();
    auto stream = std::make_shared<XOBRA_CReaderWriter>();
    if (!form.empty() && stream->Write(form.data(), static_cast<int>(form.size())) != static_cast<int>(form.size()))
      return -1;
    op = request->PostStreamAsync(m_url, m_headers, stream, form.size());
  } else {
    op = request->GetAsync(GetRequestUri(), m_headers);
  }
  return AwaitPlatformRequest(*request, op, stopEvent, XOBRA_EVENT());
}

XOBRA_CString XOBRA_CHttpDataLoader::GetRequestUri() const {
  XOBRA_CString uri = m_url;
  const XOBRA_CString params = GetParamsText();
  if (!params.IsEmpty()) {
    uri += u"?";
    uri += params;
  }
  return uri;
}

int XOBRA_CHttpDataLoader::AwaitPlatformRequest(const Web::HttpRequest& request,
                                                const platform::Ref<Web::ResultOperation>& op,
                                                const XOBRA_EVENT& stopEvent, const XOBRA_EVENT& cancelEvent) {
  auto finished = platform::sync::Event::Create(true, false);
  auto cancelled = platform::sync::Event::Create(true, false);
  // The handler holds the two events by value, so they stay alive even if it runs after this
  // method has given up waiting.
  op->Completed([finished, cancelled](const platform::Ref<Web::ResultOperation>&, platform::AsyncStatus status) {
    if (status == platform::AsyncStatus::Canceled)
      cancelled->Set();
    else
      finished->Set();
  });
  const std::uint32_t timeout =
      GetReceiveTimeout() < 0 ? XOBRA_INFINITE : static_cast<std::uint32_t>(GetReceiveTimeout());
  // The position in this list gives the wait result: stop is 0, finished is 1 and the optional
  // cancel event is 2. Hence kWaitObject0 + 1 below means finished; keep the order.
  std::vector<platform::sync::WaitObject*> waits{stopEvent.get(), finished.get()};
  if (cancelEvent) waits.push_back(cancelEvent.get());
  const std::uint32_t wait = platform::sync::WaitAny(std::span<platform::sync::WaitObject* const>(waits), timeout);
  if (wait != platform::sync::kWaitObject0 + 1) {
    // Cancelling is asynchronous, so the method waits up to 10 seconds for it to be reported
    // before returning to the caller that holds the request.
    op->Cancel();
    platform::sync::Wait(cancelled, 10000);
    m_errorCode = wait == platform::sync::kWaitTimeout ? platform::net::kWebErrorTimeout : platform::E_ABORT;
    return -1;
  }
  // finished is set for every end other than a cancellation, errors included, so the status has to
  // be looked at.
  if (op->Status() != platform::AsyncStatus::Completed) {
    // A failed request leaves no status behind.
    m_errorCode = op->ErrorCode();
    m_status.Empty();
    return -1;
  }
  m_status = XOBRA_CString(std::to_string(request.GetStatusCode()).c_str());
  TakeResponseCookies(request.GetCookieMap());
  platform::Ref<Web::HttpRequestResult> result = op->GetResults();
  // Without data the call fails, but m_status and the cookies have already been taken over, and
  // m_body keeps its earlier content.
  if (!result || !result->GetData()) return -1;
  m_body = result->GetData();
  return 0;
}
