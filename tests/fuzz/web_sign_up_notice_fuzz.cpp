// libFuzzer target: the web sign-up sites' script notifications (XML text
// from a web page): the Velkin sign-up result and the e-mail sign-up notice.
// Whatever the input, a reader answers false with its output unchanged or
// true with a usable value (a non-empty login for a result); nothing throws
// but memory exhaustion.
// links: GUI_login
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "GUI/login/web_sign_in_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::String text =
      platform::String::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  GUI::web_sign_in::SignUpResult result;
  result.login = u"before";
  if (GUI::web_sign_in::ReadSignUpResult(text, &result)) {
    if (result.login.IsEmpty()) __builtin_trap();
  } else if (!(result.login == u"before")) {
    __builtin_trap();
  }
  GUI::web_sign_in::EmailNotice notice;
  notice.type = u"before";
  if (!GUI::web_sign_in::ReadEmailNotice(text, &notice) && !(notice.type == u"before")) __builtin_trap();
  return 0;
}
