// Encodings, signing and number reading of the Qaro web API.
//
// Parameter lists are (name, value) pairs of 8-bit strings in their final
// wire form; nothing here encodes a value behind the caller's back. A signed
// request sorts its list by name (a stable byte-wise sort), joins it as
// name=value pairs with "&", signs "POST&" or "GET&", the encoded URL, "&"
// and the encoded query with HMAC-SHA256 under the session key, and appends
// "sig_sha256" last.
//
// All functions are pure and thread-safe; none throws except the
// invalid-argument error of a MAC of the wrong length, which the platform's
// HMAC-SHA256 never gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/runtime/text/xobra_string.h"

using QaroParams = std::vector<std::pair<std::string, std::string>>;

// RFC 3986 unreserved bytes (letters, digits, "-", ".", "_", "~") copied,
// every other byte as "%XX" (upper-case hexadecimal).
std::string PercentEncodeUtf8(std::string_view bytes);
std::string PercentEncodeUtf8(const char* data, std::size_t length);
// The same rule over the text's UTF-16LE bytes, zero bytes left out.
XOBRA_CString PercentEncode(const char16_t* text, int count);
// ASCII letters and digits copied, every other byte as "%XX".
XOBRA_CString PercentEncodeAlnum(const std::vector<std::uint8_t>& bytes);

// Base64 of HMAC-SHA256(key, data) over the bytes as given; empty when the
// key or the data is empty.
std::string HmacSha256Base64(std::string_view data, std::string_view key);

// Stable sort by name, names compared as unsigned byte strings (a prefix
// first); values are not compared.
void QaroSortParams(QaroParams& params);
// name=value pairs joined with "&".
std::string QaroJoinParams(const QaroParams& params);
// The signature of a request, already percent-encoded: `url` without query,
// exactly as requested; `query` the sorted, joined parameters.
std::string QaroSignRequest(std::string_view url, std::string_view query, std::string_view key, bool post);

// The UTF-8 form of a text.
std::string QaroUtf8(const XOBRA_CString& text);

// Decimal numbers from the server, read like the C library's conversion
// (leading blanks, an optional sign, the leading digits; no number gives 0)
// but with a defined result on overflow: the value saturates at the type's
// limit.
std::int32_t QaroParseInt32(std::u16string_view text);
std::int64_t QaroParseInt64(std::u16string_view text);
