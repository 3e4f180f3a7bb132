// The web request front end: one HTTP(S) request through the platform web
// request, delivered as a Web::HttpRequestResult (the body as text decoded
// from UTF-8, or as bytes). The Web::HttpRequest keeps the answer's status
// code and text and the cookies the platform holds for the URL; the caller
// reads them after the operation has completed.
//
// Every public operation is cancellable: cancelled before it starts it sends
// nothing; cancelled in flight it aborts the request. Either way it ends as
// cancelled, never failed. An HTTP error status (404, 500) is a success;
// only transport and platform errors fail, with their HRESULT. A request
// that fails or is cancelled leaves status code, text and cookies as they
// were. One Web::HttpRequest serves one request and must outlive it.
#pragma once

#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/containers/reader_writer.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/object.h"
#include "platform/net/web_cookie.h"
#include "platform/threading/async_operation.h"

namespace platform::net {
class WebRequest;
}

namespace Web {

// Header names in ordinal UTF-16 order (unsigned code units, case-sensitive).
using HeaderMap = std::map<std::u16string, XOBRA_CString>;
using Body = std::shared_ptr<XOBRA_CReaderWriter>;

class HttpRequestResult final : public platform::Object {
 public:
  XOBRA_CString GetText() const { return m_text; }
  void SetText(const XOBRA_CString& text) { m_text = text; }
  Body GetData() const { return m_data; }
  void SetData(Body data) { m_data = std::move(data); }
  platform::String GetRuntimeClassName() const override { return platform::String(u"Web.HttpRequestResult"); }

 private:
  XOBRA_CString m_text;
  Body m_data;
};

using ResultOperation = platform::AsyncOperation<platform::Ref<HttpRequestResult>>;

// The UTF-8 text of a body read in chunks of 4093 bytes, each completed by
// up to 3 more bytes so that no character is split between two chunks.
// `read` fills up to n bytes and answers the count (0 at the end, -1 on
// failure); a failure ends the reading with what was decoded so far
// dropped: the result is then false.
bool ReadUtf8StringFromStream(const std::function<int(std::uint8_t* out, int n)>& read, XOBRA_CString* text);

class HttpRequest {
 public:
  HttpRequest() = default;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // GET with the header map; the body as bytes.
  platform::Ref<ResultOperation> GetAsync(const XOBRA_CString& uri, const HeaderMap& headers);
  // The same GET run on the calling thread (platform::net::WebRequest::Send)
  // for a caller that would only wait for it: the operation returned has
  // ended. `stop` is asked while the request waits, true ends it as
  // cancelled; `timeoutMs` (-1: none) bounds it, past it the request fails
  // with the platform's time-out error.
  platform::Ref<ResultOperation> Get(const XOBRA_CString& uri, const HeaderMap& headers, std::function<bool()> stop,
                                     std::int32_t timeoutMs);
  // POST of the form text in UTF-8 with "Content-Type" set to
  // "application/x-www-form-urlencoded" (also for an empty text); the body
  // as text.
  platform::Ref<ResultOperation> PostAsync(const XOBRA_CString& uri, const XOBRA_CString& form);
  // POST of `length` bytes of the stream's unread bytes with the header map
  // (the caller sets its own "Content-Type"); the body as bytes.
  platform::Ref<ResultOperation> PostStreamAsync(const XOBRA_CString& uri, const HeaderMap& headers,
                                                 const Body& stream, std::uint64_t length);

  // Bound of the answer's body for the next request (0: none); a longer
  // body fails the request.
  void SetMaxBodyBytes(std::uint64_t bytes) { m_maxBodyBytes = bytes; }

  std::int32_t GetStatusCode() const;
  XOBRA_CString GetStatusText() const;
  std::map<std::u16string, platform::net::WebCookie> GetCookieMap() const;

 private:
  // On the calling thread, with the caller's stop and bound.
  struct Here {
    std::function<bool()> stop;
    std::int32_t timeoutMs = -1;
  };
  // Runs the request (on a transfer thread, or on this one for `here`);
  // `asText` picks the result form.
  platform::Ref<ResultOperation> Send(const char16_t* method, const XOBRA_CString& uri,
                                      const std::vector<std::pair<XOBRA_CString, XOBRA_CString>>& headers,
                                      std::vector<std::uint8_t> body, bool asText, Here* here = nullptr);

  // What the answer writes; shared with the running operation, so a late
  // completion never touches a request object that is gone.
  struct State {
    std::mutex lock;
    std::int32_t statusCode = 200;
    XOBRA_CString statusText;
    std::map<std::u16string, platform::net::WebCookie> cookies;
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
  std::uint64_t m_maxBodyBytes = 0;
};

}  // namespace Web
