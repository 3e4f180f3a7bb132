// libFuzzer target: RTF from outside (a message's rich text, a pasted
// document) read into the rich edit box's runs, then written again and read
// back. The input bytes are taken as 8-bit units, or (first byte odd) as
// UTF-16 units.
// links: platform_xaml
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/exception.h"
#include "platform/xaml/text/rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  std::u16string text;
  if ((data[0] & 1) != 0) {
    for (std::size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  } else {
    for (std::size_t i = 1; i < size; ++i) text.push_back(static_cast<char16_t>(data[i]));
  }
  try {
    const auto runs = platform::ui::text::ReadRtf(text);
    const auto again = platform::ui::text::ReadRtf(platform::ui::text::WriteRtf(runs).View());
    (void)again;
  } catch (const platform::InvalidArgumentException&) {
  }
  return 0;
}
