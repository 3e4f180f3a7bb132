#include "core/dispatcher/stat/stat_format.h"

#include <string>

#include "core/runtime/containers/tlv_object.h"
#include "platform/storage/data_writer.h"

namespace IMStat {

namespace {
constexpr std::size_t kHeaderSize = 6;  // tag (2) and length (4)
}  // namespace

std::vector<std::uint8_t> TakeTlvPayload(const std::shared_ptr<CTLV_Object>& record) {
  if (!record) return {};
  platform::storage::DataWriter writer;
  record->WriteTo(writer);
  std::vector<std::uint8_t> bytes = writer.DetachBuffer();
  if (bytes.size() <= kHeaderSize) return {};
  bytes.erase(bytes.begin(), bytes.begin() + kHeaderSize);
  return bytes;
}

bool TlvFieldReader::Next(Field& field) {
  if (cut_ || rest_.empty()) return false;
  if (rest_.size() < kHeaderSize) {
    cut_ = true;
    return false;
  }
  const auto tag = static_cast<std::int16_t>((rest_[0] << 8) | rest_[1]);
  const std::uint32_t length = (static_cast<std::uint32_t>(rest_[2]) << 24) |
                               (static_cast<std::uint32_t>(rest_[3]) << 16) |
                               (static_cast<std::uint32_t>(rest_[4]) << 8) | static_cast<std::uint32_t>(rest_[5]);
  if (length > rest_.size() - kHeaderSize) {
    cut_ = true;
    return false;
  }
  field.tag = tag;
  field.value = rest_.subspan(kHeaderSize, length);
  rest_ = rest_.subspan(kHeaderSize + length);
  return true;
}

bool ReadTlvInt32(ByteView value, std::int32_t& out) {
  if (value.size() < 4) return false;
  const std::uint32_t bits = (static_cast<std::uint32_t>(value[0]) << 24) |
                             (static_cast<std::uint32_t>(value[1]) << 16) |
                             (static_cast<std::uint32_t>(value[2]) << 8) | static_cast<std::uint32_t>(value[3]);
  out = static_cast<std::int32_t>(bits);
  return true;
}

bool ReadTlvInt64(ByteView value, std::int64_t& out) {
  if (value.size() < 8) return false;
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits = (bits << 8) | value[i];
  out = static_cast<std::int64_t>(bits);
  return true;
}

XOBRA_CString ReadTlvText(ByteView value) {
  std::u16string units(value.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(value[2 * i] | (value[2 * i + 1] << 8));
  return XOBRA_CString(std::u16string_view(units));
}

XOBRA_CString DecimalText(std::int64_t value) {
  const std::string digits = std::to_string(value);
  return XOBRA_CString(std::u16string_view(std::u16string(digits.begin(), digits.end())));
}

XOBRA_CString DecimalTextUnsigned(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  return XOBRA_CString(std::u16string_view(std::u16string(digits.begin(), digits.end())));
}

platform::Ref<platform::data::XmlDocument> OwnerDocumentOf(const XmlNodeRef& node) {
  if (!node) return nullptr;
  if (auto document = platform::as<platform::data::XmlDocument>(node)) return document;
  return node->OwnerDocument();
}

XmlElementRef CreateIdElement(const platform::Ref<platform::data::XmlDocument>& document, const char16_t* name,
                              const XOBRA_CString& id) {
  XmlElementRef element = document->CreateElement(platform::String(name));
  element->SetAttribute(platform::String(u"id"), id.ToPlatformString());
  return element;
}

void AppendValueElement(const XmlNodeRef& parent, const XOBRA_CString& id, const XOBRA_CString& text) {
  platform::Ref<platform::data::XmlDocument> document = OwnerDocumentOf(parent);
  if (!document) return;
  XmlElementRef element = CreateIdElement(document, u"p", id);
  element->InnerText(text.ToPlatformString());
  parent->AppendChild(element);
}

}  // namespace IMStat
