// libFuzzer target: a Qaro answer body read by the messaging requests (the
// message answer with its SMS information, and the typing answer), from
// arbitrary bytes as UTF-8.
// links: core_tazu core_ft
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/tazu/requests/qaro_messaging.h"
#include "platform/core/string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const XOBRA_CString body(std::u16string_view(
      platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size))));
  auto login = std::make_shared<XOBRA_CTazuLogin>();
  CQaroStartSessionResult session(nullptr);
  {
    CQaroSendIM request(nullptr, login, &session, u"+100", u"text", true);
    (void)request.ParseResponse(body);
    if (const CQaroSendImResult* result = request.GetResult()) {
      (void)result->GetErrorCode();
      (void)result->GetRemainingCount();
      (void)result->GetMaxUnicodeLength();
    }
    (void)request.GetErrorText();
    (void)request.GetLastError();
  }
  {
    CQaroSetTyping request(nullptr, login, &session, u"bob", u"typing");
    (void)request.ParseResponse(body);
  }
  return 0;
}
