// links: platform_xaml
// The address a web page reports when its script notifies: whatever it is,
// the allowed-address rules answer without fault, allow only the exact
// allowed origin or a true subdomain of the wildcard entry, and never an
// address with user information.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/xaml/controls/primitives.h"

namespace {

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  static auto web = [] {
    auto w = make<xaml::controls::WebView>();
    w->AllowedScriptNotifyUris().push_back(u"http://127.0.0.1:8080/start");
    w->AllowedScriptNotifyUris().push_back(u"https://*.example.com");
    return w;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const String uri = String::FromUtf8(text);
  if (!web->IsScriptNotifyAllowed(uri) || uri.IsEmpty()) return 0;
  const std::string lower = Lower(uri.ToUtf8());
  const auto scheme_end = lower.find("://");
  if (scheme_end == std::string::npos) __builtin_trap();
  const std::string scheme = lower.substr(0, scheme_end);
  const std::string rest = lower.substr(scheme_end + 3);
  const std::string authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (authority.find('@') != std::string::npos) __builtin_trap();
  if (scheme == "http") {
    if (authority != "127.0.0.1:8080") __builtin_trap();
  } else if (scheme == "https") {
    std::string host = authority;
    if (EndsWith(host, ":443")) host.resize(host.size() - 4);
    // A subdomain: something, a dot, then the entry's host.
    if (!EndsWith(host, ".example.com") || host.size() <= 12 || host[host.size() - 13] == '.') __builtin_trap();
  } else {
    __builtin_trap();
  }
  return 0;
}
