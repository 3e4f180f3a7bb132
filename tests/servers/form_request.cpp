/*
 * Splits the query of a received request into ordered name and value pairs and recomputes the
 * HMAC-SHA256 signature expected over them. Read fills the record first; the other methods work on
 * its result. Names and values stay exactly as sent, still percent-encoded, because the signature
 * covers that text.
 */
#include "tests/servers/form_request.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>

namespace velkin_test {

// Splits each pair at its first "=", so "x=1=2" gives the value "1=2". For "a=1&&b" the result is
// a=1, an empty pair, and b with an empty value; a trailing "&" adds nothing.
FormParams SplitFormParams(const std::string& text) {
  FormParams out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('&', pos);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(pos, end - pos);
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos)
      out.emplace_back(pair, "");
    else
      out.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    pos = end + 1;
  }
  return out;
}

std::string FormDecode(const std::string& text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Encodes byte by byte with upper-case hex, so a space becomes "%20" and never "+". The case
// matters, as the result is both signed and compared as text.
std::string PercentEncode(const std::string& bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (std::isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string HmacSha256Base64(const std::string& data, const std::string& key) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), mac, &mac_len);
  // A 32-byte digest makes 44 characters; the extra byte holds the terminating NUL that
  // EVP_EncodeBlock writes, and the resize below drops it.
  std::string out(4 * ((mac_len + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), mac, static_cast<int>(mac_len));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Returns the first match. A missing name and an empty value look alike here; HasParam tells them
// apart.
std::string FormRequestRecord::Param(const std::string& name) const {
  for (const auto& [n, v] : params)
    if (n == name) return v;
  return std::string();
}

bool FormRequestRecord::HasParam(const std::string& name) const {
  for (const auto& [n, v] : params)
    if (n == name) return true;
  return false;
}

std::vector<std::string> FormRequestRecord::ParamNames() const {
  std::vector<std::string> names;
  for (const auto& [n, v] : params) names.push_back(n);
  return names;
}

void FormRequestRecord::Read(bool isSecure, const HttpRequestRecord& request) {
  secure = isSecure;
  http = request;
  const std::size_t q = request.target.find('?');
  path = request.target.substr(0, q);
  if (q != std::string::npos) params = SplitFormParams(request.target.substr(q + 1));
}

bool FormRequestRecord::HasSignature() const { return !params.empty() && params.back().first == "sig_sha256"; }

// Leaves out the last parameter, where the signature belongs. Equal names next to each other count
// as sorted.
bool FormRequestRecord::SignedParamsSorted() const {
  if (params.empty()) return true;
  return std::is_sorted(params.begin(), params.end() - 1,
                        [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Signs method, URL and query joined by "&", without the last parameter. For a=1 and b=2 the query
// part reads "a%3D1%26b%3D2"; a value already sent as "%20" becomes "%2520".
std::string FormRequestRecord::ExpectedSignature(const std::string& method, const std::string& host,
                                                 const std::string& key) const {
  std::string query;
  for (std::size_t i = 0; i + 1 < params.size(); ++i)
    query += (query.empty() ? "" : "&") + params[i].first + "=" + params[i].second;
  const std::string url = std::string(secure ? "https://" : "http://") + host + path;
  return PercentEncode(HmacSha256Base64(method + "&" + PercentEncode(url) + "&" + PercentEncode(query), key));
}

}  // namespace velkin_test
