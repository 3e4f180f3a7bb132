#include "core/tazu/qarotype/qaro_object.h"

#include <algorithm>
#include <climits>
#include <string>

#include "core/runtime/text/text_functions.h"
#include "core/tazu/qaro/qaro_encoding.h"

namespace {

// The value of a numeric reference body ("#65", "#x41"), or 0 when it is
// not a Unicode scalar value.
char32_t NumericReference(std::u16string_view body) {
  if (body.size() < 2 || body[0] != u'#') return 0;
  std::size_t pos = 1;
  unsigned base = 10;
  if (body[1] == u'x' || body[1] == u'X') {
    base = 16;
    pos = 2;
  }
  if (pos >= body.size()) return 0;
  char32_t value = 0;
  for (; pos < body.size(); ++pos) {
    const char16_t c = body[pos];
    unsigned digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      return 0;
    }
    value = value * base + digit;
    if (value > 0x10FFFF) return 0;  // checked each step: no overflow
  }
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  return value;
}

char16_t NamedReference(std::u16string_view body) {
  if (body == u"lt") return u'<';
  if (body == u"gt") return u'>';
  if (body == u"amp") return u'&';
  if (body == u"apos") return u'\'';
  if (body == u"quot") return u'"';
  return 0;
}

}  // namespace

XOBRA_CString QaroDecodeText(std::u16string_view in) {
  std::size_t amp = in.find(u'&');
  // Without a reference, or too long for a string (which the string's own
  // check then refuses), the text is taken as it is.
  if (amp == std::u16string_view::npos || in.size() > static_cast<std::size_t>(INT_MAX)) return XOBRA_CString(in);
  // A reference is never shorter than what it stands for (a surrogate pair
  // comes from at least "&#65536;"), so the text's length is room enough.
  XOBRA_CString result;
  char16_t* const first = result.GetBuffer(static_cast<int>(in.size()));
  char16_t* out = first;
  auto append = [&out](std::u16string_view part) {
    std::copy(part.begin(), part.end(), out);
    out += part.size();
  };
  std::size_t pos = 0;
  while (amp != std::u16string_view::npos) {
    append(in.substr(pos, amp - pos));
    const std::size_t semi = in.find(u';', amp + 1);
    if (semi == std::u16string_view::npos) {
      pos = amp;
      break;
    }
    const std::u16string_view body = in.substr(amp + 1, semi - amp - 1);
    if (const char16_t named = NamedReference(body)) {
      *out++ = named;
      pos = semi + 1;
    } else if (const char32_t code = NumericReference(body)) {
      if (code > 0xFFFF) {
        const char32_t v = code - 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (v >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
      } else {
        *out++ = static_cast<char16_t>(code);
      }
      pos = semi + 1;
    } else {
      *out++ = u'&';
      pos = amp + 1;
    }
    amp = in.find(u'&', pos);
  }
  append(in.substr(pos));
  result.ReleaseBuffer(static_cast<int>(out - first));
  return result;
}

XOBRA_CString QaroText(const XMLTag* element) {
  if (element == nullptr) return XOBRA_CString();
  return QaroDecodeText(element->RawValueView());
}

XMLTag* QaroFind(XMLTag* element, const char16_t* name) {
  if (element == nullptr) return nullptr;
  return element->FindChildTag(std::u16string_view(name));
}

std::u16string_view QaroTextView(const XMLTag* element, XOBRA_CString& decoded) {
  if (element == nullptr) return {};
  const std::u16string_view raw = element->RawValueView();
  if (raw.find(u'&') == std::u16string_view::npos) return raw;
  decoded = QaroDecodeText(raw);
  return decoded.View();
}

void QaroReadValue(XOBRA_CString& field, XMLTag* child) { field = QaroText(child); }

void QaroReadValue(std::int32_t& field, XMLTag* child) {
  XOBRA_CString decoded;
  field = QaroParseInt32(QaroTextView(child, decoded));
}

void QaroReadValue(std::int64_t& field, XMLTag* child) {
  XOBRA_CString decoded;
  field = QaroParseInt64(QaroTextView(child, decoded));
}

void QaroReadValue(bool& field, XMLTag* child) {
  // The usual flags need no string of their own.
  const std::u16string_view raw = child->RawValueView();
  if (raw == u"1" || raw == u"0") {
    field = raw[0] == u'1';
    return;
  }
  field = XOBRA_StringToBool(QaroText(child));
}

void QaroReadValue(std::vector<XOBRA_CString>& field, XMLTag* child) {
  for (XMLTag* item : child->GetChildTags()) field.push_back(QaroText(item));
}
