// libFuzzer target: the redirect rule on arbitrary redirect targets (the
// "Location" text of an answer), after a plain and a secure origin, and the
// scope of arbitrary host texts.
// links: platform_net
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/redirect_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::net::CheckRedirect("http://127.0.0.1:8080/a", "http://127.0.0.1:8080/a", text);
  platform::net::CheckRedirect("https://files.velkin.net/", "https://files.velkin.net/x", text);
  platform::net::CheckRedirect(text, text, "http://10.0.0.1/");
  platform::net::UrlHost parts;
  platform::net::SplitUrlHost(text, &parts);
  platform::net::ScopeOfHost(text);
  return 0;
}
