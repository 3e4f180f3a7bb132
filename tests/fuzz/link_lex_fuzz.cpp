// libFuzzer target: the address of a link in a peer's message, checked
// before it may become a hyperlink. Nothing is thrown; the answer is empty
// or an http, https or mailto address that parses again to itself.
// links: GUI_app
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "GUI/model/text_lex.h"
#include "platform/core/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::String text =
      platform::String::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const platform::String target = GUI::CLinkLex::SafeNavigationTarget(text);
  if (target.IsEmpty()) return 0;
  platform::Uri again(target);
  const platform::String scheme = again.SchemeName();
  if (!(scheme == u"http" || scheme == u"https" || scheme == u"mailto")) __builtin_trap();
  if (!(again.AbsoluteUri() == target)) __builtin_trap();
  return 0;
}
