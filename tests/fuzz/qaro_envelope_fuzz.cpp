// libFuzzer target: a Qaro answer body read by the envelope reader of the
// client login (which derives the session key and the clock offset) and of
// the session start (its result record), and the status reading of the
// buddy-list and authorization requests, from arbitrary bytes as UTF-8.
// links: core_tazu core_ft
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/tazu/requests/qaro_authorization.h"
#include "core/tazu/requests/qaro_buddy_list_requests.h"
#include "core/tazu/requests/qaro_client_login.h"
#include "core/tazu/requests/qaro_start_session.h"
#include "platform/core/string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const XOBRA_CString body(std::u16string_view(
      platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size))));
  auto login = std::make_shared<XOBRA_CTazuLogin>();
  login->SetPassword(u"password");
  {
    CQaroClientLogin request(nullptr, login);
    (void)request.ParseResponse(body);
    (void)request.GetErrorText();
  }
  {
    CQaroStartSessionResult result(nullptr);
    CQaroStartSession request(nullptr, login, u"online", &result);
    request.SetDeviceId(u"fuzz-device");
    (void)request.ParseResponse(body);
  }
  {
    CQaroStartSessionResult session(nullptr);
    CQaroRenameGroup rename(nullptr, login, &session, u"new", u"old");
    (void)rename.ParseResponse(body);
    (void)rename.GetErrorText();
    CQaroAuthorizeUser authorize(nullptr, login, &session, u"bob", true);
    (void)authorize.ParseResponse(body);
  }
  return 0;
}
