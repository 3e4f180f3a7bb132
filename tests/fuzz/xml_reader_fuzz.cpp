// libFuzzer target: the XML reader on arbitrary bytes; whatever it accepts
// is written back and read again.
// links: core_runtime
#include <cstddef>
#include <cstdint>

#include "core/runtime/xml/xml_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  XMLTag root(nullptr);
  if (!root.ParseBytes(data, static_cast<std::uint32_t>(size))) return 0;
  const XOBRA_CString text = root.ToString();
  XMLTag again(nullptr);
  again.Parse(text);
  for (XMLTag* child : root.GetChildTags()) {
    (void)child->GetValue();
    for (XMLAttribute* attribute : child->GetAttributes()) (void)attribute->GetValue();
  }
  return 0;
}
