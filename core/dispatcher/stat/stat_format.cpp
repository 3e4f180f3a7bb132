/*
 * Turns field bytes into numbers and text for the statistics records, and builds the small
 * elements of the XML report. On loading, a payload is taken out once and views into it go to the
 * ReadTlv functions here. On reporting, AppendValueElement finds the document through
 * OwnerDocumentOf and makes its element with CreateIdElement. Nothing is kept between calls.
 */
#include "core/dispatcher/stat/stat_format.h"

#include <string>

#include "core/runtime/containers/tlv_object.h"
#include "core/runtime/containers/tlv_reader.h"

namespace IMStat {

std::vector<std::uint8_t> TakeTlvPayload(const std::shared_ptr<CTLV_Object>& record) {
  return xobra_tlv::TakeRecordValue(record);
}

bool ReadTlvInt32(ByteView value, std::int32_t& out) {
  // The size must be tested first, as ReadUInt32 gets a bare pointer. Bytes after the fourth are
  // ignored.
  if (value.size() < 4) return false;
  out = static_cast<std::int32_t>(xobra_tlv::ReadUInt32(value.data()));
  return true;
}

bool ReadTlvInt64(ByteView value, std::int64_t& out) {
  if (value.size() < 8) return false;
  out = static_cast<std::int64_t>(xobra_tlv::ReadUInt64(value.data()));
  return true;
}

XOBRA_CString ReadTlvText(ByteView value) { return XOBRA_CString(std::u16string_view(xobra_tlv::ReadUtf16(value))); }

XOBRA_CString DecimalText(std::int64_t value) {
  // The digits and a minus sign are ASCII, so widening each char to one UTF-16 unit is exact.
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
  // This also covers a null parent, so AppendChild below has a node to work on.
  if (!document) return;
  XmlElementRef element = CreateIdElement(document, u"p", id);
  element->InnerText(text.ToPlatformString());
  parent->AppendChild(element);
}

}  // namespace IMStat
