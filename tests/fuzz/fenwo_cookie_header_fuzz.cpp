// libFuzzer target: the web-login answer's header block as the cookie loader
// scans it for the "Fenwo" cookie (socket path), from arbitrary UTF-8 text.
// links: core_velkin
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/velkin/fenwo_cookie_loader.h"
#include "platform/core/string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CFENWOCookieLoader loader(u"http://127.0.0.1/");
  loader.ParseSetCookie(XOBRA_CString(platform::Utf8ToUtf16(text).c_str()));
  if (loader.GetCookie()) loader.GetCookie()->GetNameValue();
  return 0;
}
