// Helpers shared by the statistics records: bounded reading of a record's
// nested records, and the elements of the XML report.
//
// The statistics file comes from disk, so nothing read from it is trusted: a
// record's payload is taken out once and walked with TlvFieldReader, which
// never reads past the bytes it was given and tells a clean end apart from a
// nested record that does not fit (a cut or damaged record).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/runtime/containers/tlv_reader.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/object.h"
#include "platform/data/xml_dom.h"

class CTLV_Object;

namespace IMStat {

using ByteView = std::span<const std::uint8_t>;
using XmlNodeRef = platform::Ref<platform::data::IXmlNode>;
using XmlElementRef = platform::Ref<platform::data::XmlElement>;

// The payload of `record` (the bytes after its tag and length), moved out of
// it; empty for an empty pointer or a record without content.
std::vector<std::uint8_t> TakeTlvPayload(const std::shared_ptr<CTLV_Object>& record);

// Walks the nested records of one payload: a big-endian 16-bit tag, a
// big-endian 32-bit length and that many bytes, one after another.
// (The runtime's one TLV walker, xobra_tlv::Reader, under the statistics'
// names.)
class TlvFieldReader {
 public:
  struct Field {
    std::int16_t tag = 0;
    ByteView value;
  };

  explicit TlvFieldReader(ByteView payload) : reader_(payload) {}

  // The next nested record; false at the end of the payload, or when the
  // bytes left do not hold a whole record (Cut() is then true and nothing
  // further is read).
  bool Next(Field& field) {
    xobra_tlv::Item item;
    if (reader_.Next(item) != xobra_tlv::Reader::Result::kItem) return false;
    field.tag = item.tag;
    field.value = item.value();
    return true;
  }
  // True when the walk stopped at a record that did not fit.
  bool Cut() const { return reader_.Damaged(); }

 private:
  xobra_tlv::Reader reader_;
};

// Field values. A number field is read from its first 4 (8) bytes and is
// absent (false, `value` untouched) when shorter; a text field is every byte
// taken as UTF-16LE units (an odd last byte is ignored).
bool ReadTlvInt32(ByteView value, std::int32_t& out);
bool ReadTlvInt64(ByteView value, std::int64_t& out);
XOBRA_CString ReadTlvText(ByteView value);

// Decimal texts.
XOBRA_CString DecimalText(std::int64_t value);
XOBRA_CString DecimalTextUnsigned(std::uint64_t value);

// The document that owns `node` (the node itself when it is the document).
platform::Ref<platform::data::XmlDocument> OwnerDocumentOf(const XmlNodeRef& node);
// A new element `name` of `document` with the attribute "id" = `id`.
XmlElementRef CreateIdElement(const platform::Ref<platform::data::XmlDocument>& document, const char16_t* name,
                              const XOBRA_CString& id);
// Appends to `parent` the element "p" with "id" = `id` and `text` as its
// inner text (no text node for the empty text).
void AppendValueElement(const XmlNodeRef& parent, const XOBRA_CString& id, const XOBRA_CString& text);

}  // namespace IMStat
