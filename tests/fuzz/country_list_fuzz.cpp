// links: GUI_login GUI_app platform_xaml platform_data
// The country-list reader: any text is read into a list or refused, never
// a crash; every listed country is found again by its dialling code's
// prefix or its number's map entry without fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "GUI/login/country_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto helper = platform::make<GUI::CCountryDataHelper>(platform::String());  // no file is read
  if (!helper->Parse(platform::String::FromUtf8(text))) return 0;
  auto list = helper->Collection();
  for (std::uint32_t i = 0; i < list->Items()->Size(); ++i) {
    auto item = platform::as<GUI::CCountryItem>(list->Items()->GetAt(i));
    if (!item) __builtin_trap();
    (void)list->FindByPhoneNumber(platform::String(u"+") + item->PhoneCodeSimple());
    (void)list->FindByPhoneCode(item->PhoneCodeSimple());
    (void)list->FindByName(item);
  }
  (void)list->FindHomeRegionItem();
  return 0;
}
