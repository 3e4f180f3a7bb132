/*
 * Keeps the name and value of a node as views (pointer and size) and makes string objects for them
 * only when a caller asks. Setters store the string first and then point the view into it, while
 * getters copy viewed units into the string on first use. Values are held in escaped form:
 * SetValue escapes on the way in and GetValue decodes on the way out, whereas the raw calls pass
 * the text through as it is.
 */
#include "core/runtime/xml/xml_object.h"

#include <string>
#include <string_view>

#include "platform/text/wcrt.h"

namespace {

// Makes `text` hold the viewed units (unless it already does) and points the
// view at them.
const XOBRA_CString& Materialize(XOBRA_CString& text, const char16_t*& data, std::uint32_t& size) {
  if (data != text.GetString() || size != static_cast<std::uint32_t>(text.GetLength())) {
    // The temporary is built before the assignment drops the old block, so `data` may point into
    // `text` itself.
    text = XOBRA_CString(std::u16string_view(data, size));
    // With the view moved onto the string, the next call finds both equal and copies nothing.
    data = text.GetString();
    size = static_cast<std::uint32_t>(text.GetLength());
  }
  return text;
}

XOBRA_CString Digits(long long value) {
  const std::string digits = std::to_string(value);
  return XOBRA_CString(std::u16string_view(std::u16string(digits.begin(), digits.end())));
}

}  // namespace

void XMLObject::operator delete(XMLObject* node, std::destroying_delete_t) {
  // The keep-alive is released only after the node is fully destroyed.
  std::shared_ptr<void> keep = node->DetachKeepAlive();
  // Read now, because the node's members are gone once its destructor has run.
  const bool fromArena = node->arena_owner_ != nullptr;
  node->~XMLObject();
  // A node from an arena lies inside one of the arena's blocks and is freed with that block.
  if (!fromArena) ::operator delete(node);
}

XMLObject::~XMLObject() {
  // Strings taken from an arena are destroyed by the arena.
  if (arena_owner_ == nullptr) delete strings_;
}

// Creates the strings on first use even in a const node, so reading through Name() or RawValue()
// can modify the node.
XMLStrings& XMLObject::Strings() const {
  if (strings_ == nullptr) strings_ = arena_owner_ ? XMLArenaNewStrings(arena_owner_) : new XMLStrings();
  return *strings_;
}

void XMLObject::SetName(const XOBRA_CString& name) {
  XMLStrings& strings = Strings();
  strings.name = name;
  name_data_ = strings.name.GetString();
  name_size_ = static_cast<std::uint32_t>(strings.name.GetLength());
}

const XOBRA_CString& XMLObject::Name() const { return Materialize(Strings().name, name_data_, name_size_); }

const XOBRA_CString& XMLObject::RawValue() const { return Materialize(Strings().value, value_data_, value_size_); }

void XMLObject::SetRawValue(const XOBRA_CString& value) {
  XMLStrings& strings = Strings();
  strings.value = value;
  value_data_ = strings.value.GetString();
  value_size_ = static_cast<std::uint32_t>(strings.value.GetLength());
}

void XMLObject::SetValueInt(int value) { SetRawValue(Digits(value)); }

void XMLObject::SetValue(const XOBRA_CString& value) {
  // The copy shares the caller's block; Escape replaces only the copy.
  XOBRA_CString escaped = value;
  Escape(escaped);
  SetRawValue(escaped);
}

XOBRA_CString XMLObject::GetValue() const {
  const std::u16string_view value = RawValueView();
  if (value.find(u'&') == std::u16string_view::npos) return RawValue();
  return Unescape(value);
}

// Not idempotent: "&amp;" becomes "&amp;amp;", so pass plain text only.
void XMLObject::Escape(XOBRA_CString& text) {
  const std::u16string_view in = text.View();
  std::size_t first = 0;
  while (first < in.size()) {
    const char16_t c = in[first];
    if (c == u'&' || c == u'<' || c == u'>' || c == u'\'' || c == u'"' || c == u'\n' || c == u'\r' || c == u'\t')
      break;
    ++first;
  }
  if (first == in.size()) return;  // nothing to escape: the block stays shared
  std::u16string out(in.substr(0, first));
  out.reserve(in.size() + 16);
  for (std::size_t i = first; i < in.size(); ++i) {
    switch (in[i]) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'\'': out += u"&apos;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\n': out += u"&#10;"; break;
      case u'\r': out += u"&#13;"; break;
      case u'\t': out += u"&#9;"; break;
      default: out += in[i]; break;
    }
  }
  // `in` views the block of `text`, so the assignment has to come last.
  text = XOBRA_CString(std::u16string_view(out));
}

namespace {

// The character an entity name (the text between "&" and ";") stands for,
// or 0 when it is not one that is decoded.
char16_t DecodeEntity(std::u16string_view name) {
  if (name.size() < 2 || name.size() > 4) return 0;
  if (name[0] == u'#') {
    // At most three digits are copied, which leaves the last zero as terminator.
    char16_t digits[4] = {};
    name.substr(1).copy(digits, 3);
    return static_cast<char16_t>(platform::text::_wtoi(digits));
  }
  if (name == u"lt") return u'<';
  if (name == u"gt") return u'>';
  if (name == u"amp") return u'&';
  if (name == u"apos") return u'\'';
  if (name == u"quot") return u'"';
  return 0;
}

}  // namespace

XOBRA_CString XMLObject::Unescape(const XOBRA_CString& text) {
  if (text.View().find(u'&') == std::u16string_view::npos) return text;  // shares the block
  return Unescape(text.View());
}

XOBRA_CString XMLObject::Unescape(std::u16string_view in) {
  std::size_t amp = in.find(u'&');
  if (amp == std::u16string_view::npos) return XOBRA_CString(in);
  std::u16string out;
  // Decoding never lengthens the text, so this reservation suffices.
  out.reserve(in.size());
  std::size_t pos = 0;
  while (amp != std::u16string_view::npos) {
    const std::size_t semi = in.find(u';', amp + 1);
    if (semi == std::u16string_view::npos) break;
    out.append(in.substr(pos, amp - pos));
    const char16_t c = DecodeEntity(in.substr(amp + 1, semi - amp - 1));
    if (c != 0) {
      out.push_back(c);
      // Resuming after the semicolon decodes once only: "&amp;lt;" gives "&lt;".
      pos = semi + 1;
    } else {
      out.push_back(u'&');
      // Resuming right after the ampersand still finds a later entity: "a&b &lt;c" gives "a&b <c".
      pos = amp + 1;
    }
    amp = in.find(u'&', pos);
  }
  out.append(in.substr(pos));
  return XOBRA_CString(std::u16string_view(out));
}
