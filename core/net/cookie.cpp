/*
 * Fills a CCookie from a Set-Cookie text or from a platform cookie record. The text parser cuts
 * its input at each ';' into views, takes name and value from the first field and attributes from
 * the rest. The two sources store the expiry in different units, so their values must not be
 * compared with each other.
 */
#include "core/net/cookie.h"

#include <string_view>
#include <vector>

#include "core/runtime/helpers/date_time.h"

namespace {

// Strips spaces only; tabs stay.
std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

}  // namespace

XOBRA_CString CCookie::GetNameValue() const {
  XOBRA_CString out = m_name;
  out += u"=";
  out += m_value;
  return out;
}

void CCookie::FromPlatformCookie(const platform::net::WebCookie& record) {
  m_name = XOBRA_CString(record.Name.View());
  m_value = XOBRA_CString(record.Value.View());
  m_domain.Empty();
  m_path = XOBRA_CString(record.Url.View());
  if (record.Expiry != 0) {
    // A second has 10000000 ticks of 100 ns: 25000000 becomes 20000000.
    m_expiry = record.Expiry - record.Expiry % 10000000;
    m_session = 0;
  } else {
    m_expiry = 0;
    m_session = 1;
  }
}

// Attributes missing from the text leave their fields as they were, so pass a fresh cookie; old
// values would count in the result.
bool XOBRA_ParseCookie(CCookie& cookie, const char16_t* value) {
  if (!value) return false;
  std::u16string_view text(value);
  std::vector<std::u16string_view> fields;
  for (;;) {
    std::size_t semi = text.find(u';');
    fields.push_back(text.substr(0, semi));
    if (semi == std::u16string_view::npos) break;
    text = text.substr(semi + 1);
  }
  if (fields.empty() || fields[0].empty()) return false;
  std::size_t eq = fields[0].find(u'=');
  cookie.m_name = XOBRA_CString(fields[0].substr(0, eq));
  // "a=b=c" gives the value "b=c"; without '=' the whole field is the name and the value is empty.
  cookie.m_value = eq == std::u16string_view::npos ? XOBRA_CString() : XOBRA_CString(fields[0].substr(eq + 1));
  for (std::size_t i = 1; i < fields.size() && !fields[i].empty(); ++i) {
    std::size_t at = fields[i].find(u'=');
    std::u16string_view key = Trim(fields[i].substr(0, at));
    std::u16string_view attr = at == std::u16string_view::npos ? std::u16string_view() : Trim(fields[i].substr(at + 1));
    if (key == u"expires") {
      std::int32_t seconds = 0;
      // A date that can't be parsed gives 0, which makes the final result false just like a
      // missing one.
      cookie.m_expiry = XOBRA_ParseHttpDate(XOBRA_CString(attr), &seconds, nullptr, nullptr) ? seconds : 0;
    } else if (key == u"path") {
      cookie.m_path = XOBRA_CString(attr);
    } else if (key == u"domain") {
      cookie.m_domain = XOBRA_CString(attr);
    }
  }
  return cookie.m_expiry != 0 && !cookie.m_domain.IsEmpty() && !cookie.m_path.IsEmpty();
}
