/*
 * Carries one HTTP exchange for a piece of file data and turns its outcome into a result object or
 * a coded exception. SendChunkAsync and DownloadChunkAsync hand a lambda to ft::FsRunOperation,
 * and that lambda calls RunUploadPiece or RunDownloadPiece. Those store token, mode and body in
 * the loader before they call Execute, because the overrides for sending and status checking read
 * these fields. SendRequest leaves its reason in m_failCode, which the piece methods pass to
 * ThrowCode once Execute has failed.
 */
#include "core/ft/http_async_file_loader.h"

#include <utility>

#include "core/ft/fs_errors.h"
#include "core/ft/fs_operations.h"
#include "core/net/address.h"
#include "platform/core/exception.h"
#include "platform/text/code_page.h"
#include "platform/threading/thread_pool.h"

namespace {

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// The default covers kFsConnectionFailed and any code without a case of its own.
const char* MessageOf(int code) {
  switch (code) {
    case ft::kFsHeaderFailed: return "Failed to create request header";
    case ft::kFsSendFailed: return "Failed to send data chunk into existing connection";
    case ft::kFsWrongHttpCode: return "Wrong http code returned";
    default: return "Connection failed";
  }
}

}  // namespace

XOBRA_CHttpAsyncFileLoader::XOBRA_CHttpAsyncFileLoader(const XOBRA_CString& url, const XOBRA_ProxyInfo& proxy,
                                                       int method, bool relativeTarget)
    : XOBRA_CHttpDataLoader(url, proxy, method, ft::FsIsHttps(url)),
      m_cancelEvent(platform::sync::Event::Create(true, false)),
      m_relativeTarget(relativeTarget) {}

XOBRA_CHttpAsyncFileLoader::~XOBRA_CHttpAsyncFileLoader() { m_token.deregister_callback(m_tokenRegistration); }

void XOBRA_CHttpAsyncFileLoader::ThrowCode(int code) const {
  throw platform::COMException(ft::FsError(code), MessageOf(code));
}

// Call this once per loader: a second call would replace the one stored registration, which the
// destructor deregisters.
void XOBRA_CHttpAsyncFileLoader::KeepToken(const platform::cancellation_token& token) {
  m_token = token;
  // The callback captures a copy of the event handle instead of this, so it does not touch the
  // loader's memory.
  XOBRA_EVENT cancel = m_cancelEvent;
  m_tokenRegistration = m_token.register_callback([cancel] { cancel->Set(); });
}

// The same status can pass in one mode and fail in another: "206" is true for a range and false
// for an upload.
bool XOBRA_CHttpAsyncFileLoader::IsStatusOk(const XOBRA_CString& status) const {
  if (status == u"200") return true;
  if (m_mode == kModeRange) return status == u"206";
  if (m_mode == kModeUpload) return status == u"201";
  return false;
}

// On false, out is left as it was, since it is first assigned after the address checks and inside
// the branch of a supported method.
bool XOBRA_CHttpAsyncFileLoader::BuildRequestHeader(const XOBRA_CString& url, std::string& out) {
  if (url.GetLength() < 2) return false;
  XOBRA_CString host;
  if (!XOBRA_GetHostFromUrl(url.GetString(), host) || host.IsEmpty()) return false;
  XOBRA_CString path;
  if (!XOBRA_GetPathFromUrl(url.GetString(), path)) return false;
  // An address never breaks the request line or adds header lines.
  for (char16_t c : url.View())
    if (c < 0x20 || c == u' ' || c == 0x7F) return false;

  // Rebuilt from the caller's headers each time, so a repeated call does not carry over Host or
  // proxy credentials from the last one.
  m_headers.clear();
  for (const auto& [name, value] : m_callerHeaders) {
    // A bad header is dropped and the rest still go out. A value such as "a\r\nX: b" would
    // otherwise end up as two header lines.
    if (value.Find(u'\r') >= 0 || value.Find(u'\n') >= 0 || name.find_first_of(u"\r\n:") != std::u16string::npos)
      continue;
    m_headers.emplace(name, value);
  }
  m_headers.emplace(u"Host", host);

  // Inside a CONNECT tunnel (HTTPS) the target is the path, as to a server.
  const bool plainThroughHttpProxy = m_proxy.type == XOBRA_PROXY_HTTP && !m_https;
  std::string target = plainThroughHttpProxy && !m_relativeTarget ? Utf8(url.View()) : Utf8(path.View());
  if (m_method == kPost) {
    out = "POST " + target + "?" + GetParamsString() + " HTTP/1.0\r\n";
  } else if (m_method == kGet || m_method == kHead) {
    // With no parameters "/a" stays "/a"; with the parameter string "x=1" it becomes "/a?x=1".
    if (!m_params.empty()) target += "?" + GetParamsString();
    // Inside a tunnel this header would travel on to the destination server, so HTTPS is left out
    // through plainThroughHttpProxy.
    if (plainThroughHttpProxy && m_proxy.auth != 0) {
      XOBRA_CString credentials = u"Basic ";
      credentials += XOBRA_MakeBasicAuth(m_proxy.GetUser(), m_proxy.GetPassword());
      m_headers.emplace(u"Proxy-Authorization", credentials);
    }
    out = std::string(m_method == kGet ? "GET " : "HEAD ") + target + " HTTP/1.0\r\n";
  } else {
    return false;
  }
  // Written after the method branches, because the GET and HEAD branch may still add a header.
  for (const auto& [name, value] : m_headers) out += Utf8(name) + ": " + Utf8(value.View()) + "\r\n";
  out += "\r\n";
  return true;
}

bool XOBRA_CHttpAsyncFileLoader::SendRequest(const XOBRA_CString& url) {
  // m_failCode stays 0 here, so the piece methods report a cancel at this point as
  // kFsConnectionFailed.
  if (m_token.is_canceled()) return false;
  std::string request;
  if (!BuildRequestHeader(url, request)) {
    m_failCode = ft::kFsHeaderFailed;
    return false;
  }
  if (m_sendData) request.append(reinterpret_cast<const char*>(m_sendData->data()), m_sendData->size());
  const int sent = Send(request.data(), static_cast<int>(request.size()));
  // The count covers head and body together: with a 200-byte head and a 1000-byte piece, 1100 sent
  // is less than 1200 and fails.
  if (sent < static_cast<int>(request.size())) {
    m_failCode = ft::kFsSendFailed;
    return false;
  }
  return true;
}

// Needs a stop event that exists and is not yet set. Failures come back as -1 without touching
// m_failCode, platform exceptions included.
int XOBRA_CHttpAsyncFileLoader::SendPost(XOBRA_EVENT stopEvent) {
  if (m_method != kPost) return -1;
  if (!stopEvent || stopEvent->IsSet() || m_token.is_canceled()) return -1;
  try {
    auto request = std::make_shared<Web::HttpRequest>();
    request->SetMaxBodyBytes(static_cast<std::uint64_t>(m_maxBodyBytes));
    XOBRA_CString uri = m_url;
    if (!m_params.empty()) {
      uri += u"?";
      uri += GetParamsText();
    }
    auto stream = std::make_shared<XOBRA_CReaderWriter>();
    const std::size_t size = m_sendData ? m_sendData->size() : 0;
    // A short write ends the attempt, since the request below announces the full size as its body
    // length.
    if (size > 0 && stream->Write(m_sendData->data(), static_cast<int>(size)) != static_cast<int>(size)) return -1;
    platform::Ref<Web::ResultOperation> op = request->PostStreamAsync(uri, m_headers, stream, size);
    // m_cancelEvent is the event that KeepToken's callback sets, so a cancelled operation reaches
    // this wait alongside the stop event.
    return AwaitPlatformRequest(*request, op, stopEvent, m_cancelEvent);
  } catch (const platform::Exception&) {
    return -1;
  }
}

platform::Ref<FileUploadResult> XOBRA_CHttpAsyncFileLoader::RunUploadPiece(XOBRA_EVENT stopEvent, Buffer buffer,
                                                                            platform::cancellation_token token) {
  if (token.is_canceled()) throw platform::OperationCanceledException();
  KeepToken(token);
  m_sendData = std::move(buffer);
  m_mode = kModeUpload;
  m_failCode = 0;
  // A specific reason left by SendRequest wins; a code of 0 falls back to kFsConnectionFailed.
  if (Execute(std::move(stopEvent)) != 0) ThrowCode(m_failCode != 0 ? m_failCode : ft::kFsConnectionFailed);
  // Null here means success without an answer, so callers must test the result before reading
  // m_answer.
  if (m_status == u"201") return nullptr;
  if (!(m_status == u"200")) ThrowCode(ft::kFsWrongHttpCode);
  auto result = platform::make<FileUploadResult>();
  result->m_answer = GetResponseString();
  return result;
}

platform::Ref<FileDownloadResult> XOBRA_CHttpAsyncFileLoader::RunDownloadPiece(XOBRA_EVENT stopEvent,
                                                                                platform::cancellation_token token) {
  if (token.is_canceled()) throw platform::OperationCanceledException();
  KeepToken(token);
  m_mode = kModeRange;
  m_failCode = 0;
  if (Execute(std::move(stopEvent)) != 0) ThrowCode(m_failCode != 0 ? m_failCode : ft::kFsConnectionFailed);
  // A "200" means the server ignored the range and sent the whole content. No status is put in the
  // result here, so a caller has to judge by the data.
  if (!(m_status == u"200") && !(m_status == u"206")) ThrowCode(ft::kFsWrongHttpCode);
  auto result = platform::make<FileDownloadResult>();
  // The body's bytes are copied into the result's own buffer, which later changes to m_body do not
  // affect.
  result->m_url = m_url;
  *result->m_data = *m_body;
  return result;
}

platform::Ref<XOBRA_CHttpAsyncFileLoader::UploadOperation> XOBRA_CHttpAsyncFileLoader::SendChunkAsync(
    XOBRA_EVENT stopEvent, Buffer buffer, std::shared_ptr<XOBRA_CHttpAsyncFileLoader> loader) {
  if (!loader || !buffer || buffer->empty()) return nullptr;
  // Set before the operation starts, so GetMode is already right when the caller gets the
  // operation back.
  loader->m_mode = kModeUpload;
  auto op = UploadOperation::Create();
  // The captured shared pointers keep loader, buffer and stop event alive for as long as the
  // lambda exists, even if the caller drops its own.
  ft::FsRunOperation(op, [stopEvent, buffer, loader](platform::cancellation_token token) {
    return loader->RunUploadPiece(stopEvent, buffer, token);
  });
  return op;
}

platform::Ref<XOBRA_CHttpAsyncFileLoader::DownloadOperation> XOBRA_CHttpAsyncFileLoader::DownloadChunkAsync(
    XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CHttpAsyncFileLoader> loader) {
  // An empty loader gives null instead of a failed operation, so callers must check before they
  // wait on it.
  if (!loader) return nullptr;
  loader->m_mode = kModeRange;
  auto op = DownloadOperation::Create();
  ft::FsRunOperation(op, [stopEvent, loader](platform::cancellation_token token) {
    return loader->RunDownloadPiece(stopEvent, token);
  });
  return op;
}
