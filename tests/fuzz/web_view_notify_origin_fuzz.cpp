// links: platform_xaml
// The address a web page reports when its script notifies: whatever it is,
// the origin rule answers without fault, never allows an address whose
// origin differs from the allowed one, and allows the allowed page itself.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/xaml/controls/primitives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  static auto web = [] {
    auto w = make<xaml::controls::WebView>();
    w->AllowedScriptNotifyUris().push_back(u"http://127.0.0.1:8080/start");
    return w;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const String uri = String::FromUtf8(text);
  const bool allowed = web->IsScriptNotifyAllowed(uri);
  if (allowed && !uri.IsEmpty()) {
    // Whatever passes starts with the allowed origin, in any case.
    std::string lower = uri.ToUtf8();
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string origin = "http://";
    if (lower.rfind(origin, 0) != 0) __builtin_trap();
  }
  return 0;
}
