/*
 * Turns collected statistics into the text of an upload, in stages that the caller chains.
 * BuildReport stores two device values in the collector and writes it out as XML, EncipherReport
 * encrypts that text under a key from MakeReportKey, and PercentEncodeBytes makes the bytes plain
 * ASCII. An empty device identifier passes through as an empty key, an empty byte vector and an
 * empty string, so emptiness means there is nothing to send.
 */
#include "core/dispatcher/stat/stat_report.h"

#include "core/dispatcher/stat/stat.h"
#include "core/runtime/crypto/blowfish.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "platform/data/xml_dom.h"

namespace IMStat {

XOBRA_CString MakeReportKey(const XOBRA_CString& deviceId) {
  XOBRA_CString key;
  // An empty identifier would never fill the key: no key at all.
  if (deviceId.IsEmpty()) return key;
  while (key.GetLength() + deviceId.GetLength() <= kReportKeyLength) key += deviceId;
  // Tops the key up with the start of the identifier: 20 characters give two whole copies (40) and
  // then 16 more. An identifier longer than 56 skips the loop and is cut here.
  key += deviceId.Left(kReportKeyLength - key.GetLength());
  return key;
}

std::vector<std::uint8_t> EncipherReport(const XOBRA_CString& key, const XOBRA_CString& report) {
  std::vector<std::uint8_t> out;
  const std::string keyBytes = platform::Utf16ToUtf8(key.View());
  if (keyBytes.empty()) return out;
  const std::string text = platform::Utf16ToUtf8(report.View());
  out.assign(text.begin(), text.end());
  // Blowfish works on 8-byte blocks. 13 bytes get 3 spaces and 16 get a full 8, so even an empty
  // report gives 8 bytes, unlike the empty result for a missing key.
  out.insert(out.end(), 8 - out.size() % 8, 0x20);
  XOBRA_CBlowfish cipher(keyBytes.data(), static_cast<int>(keyBytes.size()), nullptr);
  cipher.Encrypt(out.data(), out.data(), static_cast<int>(out.size()), XOBRA_CBlowfish::ECB);
  return out;
}

std::string PercentEncodeBytes(const std::vector<std::uint8_t>& bytes) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::uint8_t b : bytes) {
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back('%');
      // High half first: 0x2F becomes "%2F".
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    }
  }
  return out;
}

XOBRA_CString XOBRA_GetAppVersion() {
  XOBRA_CString version(u"v");
  version += XOBRA_CString(XOBRA_GetPackageVersionText().View());
  return version;
}

XOBRA_CString ReportClientName() {
  XOBRA_CString name(u"VelkinWin8 ");
  name += XOBRA_GetAppVersion();
  return name;
}

XOBRA_CString BuildReport(Stat& stat, const XOBRA_CString& language) {
  // Both are set before WriteReportXml runs below, so that this report already carries them.
  stat.SetString(nullptr, XOBRA_CString(u"44"), XOBRA_CString(XOBRA_GetDeviceId().View()));
  stat.SetString(nullptr, XOBRA_CString(u"68"), XOBRA_CString(XOBRA_GetProcessorArchitectureText().View()));
  auto document = platform::make<platform::data::XmlDocument>();
  auto stats = document->CreateElement(platform::String(u"stats"));
  document->AppendChild(stats);
  auto useragent = document->CreateElement(platform::String(u"useragent"));
  useragent->SetAttribute(platform::String(u"name"), ReportClientName().ToPlatformString());
  useragent->SetAttribute(platform::String(u"lang"), language.ToPlatformString());
  useragent->SetAttribute(platform::String(u"platform"), platform::String(u"Win8"));
  stats->AppendChild(useragent);
  stat.WriteReportXml(stats);
  return XOBRA_CString(document->GetXml().View());
}

}  // namespace IMStat
