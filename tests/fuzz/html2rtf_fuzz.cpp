// libFuzzer target: message bodies from the network (UTF-16 text taken from
// the input bytes) converted to RTF with the default analyser, wrapped and
// as they are, with the plain text rebuilt afterwards.
// links: core_model
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/model/html2rtf/html2rtf_converter.h"
#include "core/model/html2rtf/html_lexical_analyser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const bool wrap = (data[0] & 1) != 0;
  std::u16string text;
  for (std::size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  CHTMLDefaultAnalyser analyser;
  CHTML2RTFConverter converter;
  converter.SetAnalyser(&analyser);
  converter.SetText(XOBRA_CString(text), 0, wrap);
  converter.Convert();
  (void)converter.GetRtf();
  (void)converter.GetPlainText();
  return 0;
}
