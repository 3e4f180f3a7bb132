/*
 * Sends HTTP requests through the platform's WebRequest and reports each answer as a
 * ResultOperation holding text or raw data. GetAsync, Get, PostAsync and PostStreamAsync only
 * prepare headers and body; Send starts the request and installs the completion handler. That
 * handler converts the body, stores status and cookies in the shared state under its lock, and
 * then completes the operation. The getters copy from that state, so their values belong to an
 * answer only once its operation has completed.
 */
#include "core/net/web_http_request.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "platform/core/exception.h"
#include "platform/net/web_request.h"

namespace Web {

namespace {

constexpr int kTextChunk = 4093;

// The header map as the request's name/value list.
std::vector<std::pair<XOBRA_CString, XOBRA_CString>> HeaderList(const Web::HeaderMap& headers) {
  std::vector<std::pair<XOBRA_CString, XOBRA_CString>> list;
  list.reserve(headers.size());
  for (const auto& [name, value] : headers) list.emplace_back(XOBRA_CString(std::u16string_view(name)), value);
  return list;
}

// A continuation byte (0x80 to 0xBF) also yields 2, so the caller must check for a real lead byte
// itself.
std::size_t Utf8SequenceLength(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

// The read function returns the number of bytes it gave, 0 at the end and a negative value on
// failure. On failure the output text is left untouched.
bool ReadUtf8StringFromStream(const std::function<int(std::uint8_t* out, int n)>& read, XOBRA_CString* text) {
  std::u16string accumulated;
  // A chunk of 4093 bytes plus up to 3 that finish its last character;
  // a shorter read that ends inside a character keeps that character's
  // first bytes for the next chunk, so no character is ever split.
  std::uint8_t chunk[kTextChunk + 3 + 3];
  int carried = 0;
  for (;;) {
    // At most 3 bytes are carried over, so 3 + 4093 and up to 3 more from the second read just
    // fill the 4099-byte buffer.
    int got = read(chunk + carried, kTextChunk);
    if (got < 0) return false;
    if (got == 0) break;
    got += carried;
    carried = 0;
    // Steps back over continuation bytes to where the last character starts, by three bytes at
    // most, since a UTF-8 character has no more than four.
    int lead = got - 1;
    while (lead > 0 && (chunk[lead] & 0xC0) == 0x80 && got - lead < 4) --lead;
    const int end = lead + static_cast<int>(Utf8SequenceLength(chunk[lead]));
    // If the chunk ends in E2 82, the first two bytes of the euro sign, lead is got - 2, the
    // length is 3 and end is got + 1, so one byte is missing. Stray continuation bytes without a
    // lead do not ask for more.
    if (end > got && chunk[lead] >= 0xC0) {
      const int missing = std::min(end - got, 3);
      int more = read(chunk + got, missing);
      if (more < 0) return false;
      got += more;
      if (got < end) {
        // Still incomplete: keep the character's bytes for the next read.
        carried = got - lead;
        got = lead;
      }
    }
    accumulated += platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(got)));
    // Done after the conversion, because it overwrites the start of the chunk. The kept bytes
    // begin at got, which was set back to lead; memmove is needed as the two ranges can overlap in
    // a short chunk.
    if (carried > 0) std::memmove(chunk, chunk + got, static_cast<std::size_t>(carried));
  }
  // The stream ended inside a character, so its first bytes are converted as they are instead of
  // being dropped.
  if (carried > 0)
    accumulated += platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(carried)));
  if (text) *text = XOBRA_CString(std::u16string_view(accumulated));
  return true;
}

platform::Ref<ResultOperation> HttpRequest::Send(const char16_t* method, const XOBRA_CString& uri,
                                                 const std::vector<std::pair<XOBRA_CString, XOBRA_CString>>& headers,
                                                 std::vector<std::uint8_t> body, bool asText, Here* here) {
  auto op = ResultOperation::Create();
  platform::Ref<platform::net::WebRequest> request;
  platform::Ref<platform::AsyncOperation<platform::Ref<platform::net::WebResponse>>> sent;
  try {
    request = platform::make<platform::net::WebRequest>();
    request->Open(platform::String(method), uri.ToPlatformString());
    request->SetMaxBodyBytes(m_maxBodyBytes);
    for (const auto& [name, value] : headers) request->SetRequestHeader(name.ToPlatformString(), value.ToPlatformString());
    // `here` is used only during this call, and its stop function is moved out, so the caller may
    // pass a local.
    sent = here ? request->Send(std::move(body), std::move(here->stop), here->timeoutMs)
                : request->SendAsync(std::move(body));
  } catch (const platform::Exception& e) {
    // A failure while setting up or starting the request comes back as a failed operation, so
    // callers have one place to look for errors.
    op->Fail(e.HResult());
    return op;
  }
  // Cancelling the operation aborts the request; the request's own report
  // then finds the operation ended and is dropped.
  op->OnCancel([request] { request->Abort(); });
  const XOBRA_CString url = uri;
  // The handler may run after Send has returned, so it holds its own copies. It captures m_state
  // and not `this`, and so never goes through the HttpRequest object.
  sent->Completed([state = m_state, op, request, url, asText](
                      const platform::Ref<platform::AsyncOperation<platform::Ref<platform::net::WebResponse>>>& s,
                      platform::AsyncStatus status) {
    // Tested before the failure branch, so a request aborted by a cancel is reported as cancelled
    // even if it ends with an error status.
    if (status == platform::AsyncStatus::Canceled || op->IsCancellationRequested()) {
      op->ReportCanceled();
      return;
    }
    if (status != platform::AsyncStatus::Completed) {
      op->Fail(s->ErrorCode());
      return;
    }
    platform::Ref<platform::net::WebResponse> response = s->GetResults();
    auto result = platform::make<HttpRequestResult>();
    if (asText) {
      std::size_t at = 0;
      const auto& bytes = response->Body;
      XOBRA_CString text;
      ReadUtf8StringFromStream(
          [&](std::uint8_t* out, int n) {
            // A body of 5000 ASCII bytes is handed out as 4093, then 907, then 0, which ends the
            // reading. The count is never negative, so the result of the call needs no check.
            int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), bytes.size() - at));
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count), out);
            at += static_cast<std::size_t>(count);
            return count;
          },
          &text);
      result->SetText(text);
    } else {
      auto data = std::make_shared<XOBRA_CReaderWriter>();
      // An empty body still gives a result with an empty data object, not a null one.
      if (!response->Body.empty()) data->Write(response->Body.data(), static_cast<int>(response->Body.size()));
      result->SetData(data);
    }
    // The request's state, written before the operation reports, so the
    // caller reads it after seeing the completion.
    {
      std::lock_guard<std::mutex> g(state->lock);
      // Status and reason are overwritten by each answer, while cookies are added to those the
      // state already holds.
      state->statusCode = response->Status;
      state->statusText = XOBRA_CString(response->Reason.View());
      for (const platform::net::WebCookie& cookie : request->GetCookies(url.ToPlatformString())) {
        if (cookie.Name.IsEmpty()) continue;
        state->cookies.emplace(std::u16string(cookie.Name.View()), cookie);  // the first of a name stays
      }
    }
    // The lock is released by now, so a completion handler can call the getters without blocking
    // on it.
    op->Complete(result);
  });
  return op;
}

std::int32_t HttpRequest::GetStatusCode() const {
  std::lock_guard<std::mutex> g(m_state->lock);
  return m_state->statusCode;
}

XOBRA_CString HttpRequest::GetStatusText() const {
  std::lock_guard<std::mutex> g(m_state->lock);
  return m_state->statusText;
}

// Returns a copy, so the caller can walk the map without holding the lock.
std::map<std::u16string, platform::net::WebCookie> HttpRequest::GetCookieMap() const {
  std::lock_guard<std::mutex> g(m_state->lock);
  return m_state->cookies;
}

platform::Ref<ResultOperation> HttpRequest::GetAsync(const XOBRA_CString& uri, const HeaderMap& headers) {
  const std::vector<std::pair<XOBRA_CString, XOBRA_CString>> list = HeaderList(headers);
  return Send(u"GET", uri, list, {}, false);
}

platform::Ref<ResultOperation> HttpRequest::Get(const XOBRA_CString& uri, const HeaderMap& headers,
                                                std::function<bool()> stop, std::int32_t timeoutMs) {
  const std::vector<std::pair<XOBRA_CString, XOBRA_CString>> list = HeaderList(headers);
  Here here{std::move(stop), timeoutMs};
  return Send(u"GET", uri, list, {}, false, &here);
}

// The form text goes out as UTF-8 exactly as given, so names and values must already be escaped.
// This is the one call here that asks for its answer as text.
platform::Ref<ResultOperation> HttpRequest::PostAsync(const XOBRA_CString& uri, const XOBRA_CString& form) {
  std::string utf8 = platform::Utf16ToUtf8(form.View());
  std::vector<std::pair<XOBRA_CString, XOBRA_CString>> list{
      {XOBRA_CString(u"Content-Type"), XOBRA_CString(u"application/x-www-form-urlencoded")}};
  return Send(u"POST", uri, list, std::vector<std::uint8_t>(utf8.begin(), utf8.end()), true);
}

platform::Ref<ResultOperation> HttpRequest::PostStreamAsync(const XOBRA_CString& uri, const HeaderMap& headers,
                                                            const Body& stream, std::uint64_t length) {
  const std::vector<std::pair<XOBRA_CString, XOBRA_CString>> list = HeaderList(headers);
  std::vector<std::uint8_t> body;
  if (stream) {
    // A negative unread size counts as 0. The smaller number wins: a length of 1000 with 300 bytes
    // unread sends 300.
    const std::uint64_t available = static_cast<std::uint64_t>(std::max(0, stream->GetUnreadSize()));
    const std::uint64_t n = std::min(length, available);
    const std::uint8_t* data = stream->TakeBytes(static_cast<int>(n));
    // The bytes are copied into the request's own body, so the stream is no longer needed once
    // this returns. A null stream sends an empty body.
    if (data && n > 0) body.assign(data, data + n);
  }
  return Send(u"POST", uri, list, std::move(body), false);
}

}  // namespace Web
