// libFuzzer target: the markup loader on arbitrary bytes (markup, markup
// extensions, conversions), then every template it holds is built once.
// links: platform_xaml platform_resources
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/xaml/markup/xaml_loader.h"
#include "platform/xaml/style.h"
#include "platform/xaml/ui_element.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  using namespace platform::xaml;
  std::string_view markup(reinterpret_cast<const char*>(data), size);
  try {
    auto root = markup::LoadXaml(markup, u"fuzz.xaml");
    if (auto fe = platform::as<FrameworkElement>(root); fe && fe->HasResources()) {
      auto dict = fe->Resources();
      for (const char16_t* key : {u"T", u"A", u"B"}) {
        if (auto t = platform::as<FrameworkTemplate>(dict->TryLookup(key))) (void)t->LoadContent();
      }
    }
  } catch (const platform::Exception&) {
    // A refused markup: the expected result for most inputs.
  }
  return 0;
}
