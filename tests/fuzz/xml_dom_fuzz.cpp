// libFuzzer target: XML documents from the network (UTF-8 bytes) loaded into
// the DOM, searched, and written back. The text written must load again and
// write the same text.
// links: platform_data
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/data/xml_dom.h"

using platform::String;
using platform::data::XmlDocument;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 18)) return 0;
  const String text = String::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  platform::Ref<XmlDocument> doc;
  if (!XmlDocument::TryParse(text, &doc)) return 0;
  if (auto root = doc->DocumentElement()) {
    (void)root->InnerText();
    (void)root->SelectNodes(String(u"//*"));
    for (const auto& node : root->ChildNodes()->Items()) (void)node->NodeValue();
  }
  const String once = doc->GetXml();
  platform::Ref<XmlDocument> again;
  if (!XmlDocument::TryParse(once, &again)) __builtin_trap();
  if (again->GetXml().View() != once.View()) __builtin_trap();
  return 0;
}
