/*
 * Turns request parameters into query text and a signature, and reads numbers out of answers. A
 * caller fills a QaroParams list, orders it with QaroSortParams, joins it with QaroJoinParams and
 * passes the result to QaroSignRequest, which escapes it, runs it through HmacSha256Base64 and
 * escapes the outcome again. The functions share no changing state.
 */
#include "core/tazu/qaro/qaro_encoding.h"

#include <algorithm>
#include <limits>

#include "platform/core/exception.h"
#include "platform/core/string.h"
#include "platform/security/cryptographic_buffer.h"
#include "platform/security/hash_provider.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsAsciiAlnum(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsUnreserved(std::uint8_t c) { return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

void AppendEscaped(std::string& out, std::uint8_t c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

// Skips leading whitespace, takes one optional sign and stops at the first character that is not a
// digit, so "12ab" gives 12 and text without digits gives 0. Values out of range are clamped, not
// wrapped.
template <class Int>
Int ParseSaturating(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  using Wide = std::uint64_t;
  const Wide limit = negative ? static_cast<Wide>(std::numeric_limits<Int>::max()) + 1
                              : static_cast<Wide>(std::numeric_limits<Int>::max());
  Wide value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (saturated) continue;
    const Wide digit = static_cast<Wide>(text[i] - u'0');
    // Tests before multiplying, so value never exceeds limit. For a 32-bit "2147483648" the last
    // digit compares 214748364 with (2147483647 - 8) / 10 = 214748363 and saturates; a last digit
    // of 7 still fits.
    if (value > (limit - digit) / 10) {
      saturated = true;
      value = limit;
    } else {
      value = value * 10 + digit;
    }
  }
  if (negative) {
    // The magnitude of the minimum does not fit in a positive Int, so it cannot go through the
    // negation below.
    if (value == static_cast<Wide>(std::numeric_limits<Int>::max()) + 1) return std::numeric_limits<Int>::min();
    return static_cast<Int>(-static_cast<Int>(value));
  }
  return static_cast<Int>(value);
}

}  // namespace

std::string PercentEncodeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto c = static_cast<std::uint8_t>(ch);
    // "%" is escaped as well, so encoding twice is not the same as once: "/" becomes "%2F", then
    // "%252F".
    if (IsUnreserved(c))
      out += ch;
    else
      AppendEscaped(out, c);
  }
  return out;
}

std::string PercentEncodeUtf8(const char* data, std::size_t length) {
  if (data == nullptr) return std::string();
  return PercentEncodeUtf8(std::string_view(data, length));
}

// Works on the two bytes of each UTF-16 unit, low byte first, and not on UTF-8. Zero bytes are
// skipped, so ASCII yields one byte per character: U+00E9 gives "%E9", U+0416 gives "%16%04".
XOBRA_CString PercentEncode(const char16_t* text, int count) {
  std::string out;
  if (text != nullptr) {
    for (int i = 0; i < count; ++i) {
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(text[i] & 0xFF),
                                     static_cast<std::uint8_t>(text[i] >> 8)};
      for (std::uint8_t c : bytes) {
        if (c == 0) continue;
        if (IsUnreserved(c))
          out += static_cast<char>(c);
        else
          AppendEscaped(out, c);
      }
    }
  }
  return XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(out)));
}

XOBRA_CString PercentEncodeAlnum(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::uint8_t c : bytes) {
    // Stricter than PercentEncodeUtf8: "-", ".", "_" and "~" are escaped too, so "-" becomes
    // "%2D".
    if (IsAsciiAlnum(c))
      out += static_cast<char>(c);
    else
      AppendEscaped(out, c);
  }
  return XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(out)));
}

std::string HmacSha256Base64(std::string_view data, std::string_view key) {
  if (data.empty() || key.empty()) return std::string();
  using namespace platform::security;
  const MacAlgorithmProvider provider = MacAlgorithmProvider::OpenAlgorithm(u"HMAC_SHA256");
  const CryptographicKey macKey = provider.CreateKey(Bytes(key.begin(), key.end()));
  const Bytes mac = CryptographicEngine::Sign(macKey, Bytes(data.begin(), data.end()));
  if (mac.size() != provider.MacLength()) throw platform::InvalidArgumentException();
  return platform::Utf16ToUtf8(CryptographicBuffer::EncodeToBase64String(mac).View());
}

void QaroSortParams(QaroParams& params) {
  // The sort is stable and looks at names only, so parameters with equal names keep the order in
  // which they were added.
  std::stable_sort(params.begin(), params.end(), [](const auto& a, const auto& b) {
    // std::string compares as char; compare as unsigned bytes.
    return std::lexicographical_compare(
        a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
}

// Nothing is escaped here, so a value containing "&" must arrive encoded, as the destination does
// in MakeClientToWebLoginUrl.
std::string QaroJoinParams(const QaroParams& params) {
  std::string out;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i != 0) out += '&';
    out += params[i].first;
    out += '=';
    out += params[i].second;
  }
  return out;
}

std::string QaroSignRequest(std::string_view url, std::string_view query, std::string_view key, bool post) {
  std::string base = post ? "POST&" : "GET&";
  base += PercentEncodeUtf8(url);
  base += '&';
  base += PercentEncodeUtf8(query);
  // Base64 can contain "+", "/" and "=", which have to be escaped before the signature can stand
  // as a query value.
  return PercentEncodeUtf8(HmacSha256Base64(base, key));
}

std::string QaroUtf8(const XOBRA_CString& text) { return platform::Utf16ToUtf8(text.View()); }

std::int32_t QaroParseInt32(std::u16string_view text) { return ParseSaturating<std::int32_t>(text); }
std::int64_t QaroParseInt64(std::u16string_view text) { return ParseSaturating<std::int64_t>(text); }
