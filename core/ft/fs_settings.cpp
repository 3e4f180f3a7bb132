/*
 * Reads the file service's address, storage domain, source host and developer key from the
 * settings. The last function decides whether an upload address lies in a given domain, checking
 * its text first and then its parsed host.
 */
#include "core/ft/fs_settings.h"

#include "core/net/address.h"
#include "core/net/net_settings.h"
#include "core/tazu/qaro/qaro_settings.h"

namespace ft {

namespace {

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

XOBRA_CString FsServiceBaseUrl() {
  XOBRA_CString url = XOBRA_GetNetSetting(FsSettingsKeys::kServiceUrl, FsSettingsKeys::kServiceUrlDefault);
  if (url.IsEmpty()) url = FsSettingsKeys::kServiceUrlDefault;
  // The default has replaced an empty value by now, so the last index is valid.
  if (url.GetAt(url.GetLength() - 1) != u'/') url += u"/";
  return url;
}

XOBRA_CString FsStorageDomain() {
  XOBRA_CString domain = XOBRA_GetNetSetting(FsSettingsKeys::kStorageDomain, FsSettingsKeys::kStorageDomainDefault);
  return domain.IsEmpty() ? XOBRA_CString(FsSettingsKeys::kStorageDomainDefault) : domain;
}

XOBRA_CString FsSourceHost() {
  XOBRA_CString host;
  XOBRA_CString web = QaroWebUrl();
  XOBRA_GetHostFromUrl(web.GetString(), host);
  return host;
}

XOBRA_CString FsDeveloperKey() { return QaroDeveloperKey(); }

bool FsIsTrustedStorageAddress(const XOBRA_CString& address, const XOBRA_CString& domain) {
  std::u16string_view a = address.View();
  std::u16string_view d = domain.View();
  // The scheme takes 8 characters, so 9 is the least that leaves any host; an empty domain matches
  // nothing.
  if (d.empty() || a.size() < 9 || !EqualsNoCase(a.substr(0, 8), u"https://")) return false;
  for (char16_t c : a)
    if (c <= 0x20 || c == 0x7F) return false;
  XOBRA_CString host;
  if (!XOBRA_GetHostFromUrl(address.GetString(), host) || host.IsEmpty()) return false;
  std::u16string_view h = host.View();
  // No user part ("https://velkin.net@elsewhere/") may hide the real host.
  if (a.substr(8).find(u'@') != std::u16string_view::npos) {
    std::u16string_view rest = a.substr(8);
    std::size_t at = rest.find(u'@');
    std::size_t slash = rest.find(u'/');
    if (slash == std::u16string_view::npos || at < slash) return false;
  }
  if (EqualsNoCase(h, d)) return true;
  // The character before the suffix must be a dot. For "velkin.net", "a.velkin.net" passes with
  // its dot at index 1, while "myvelkin.net" has "y" there and is refused.
  return h.size() > d.size() + 1 && h[h.size() - d.size() - 1] == u'.' && EqualsNoCase(h.substr(h.size() - d.size()), d);
}

}  // namespace ft
