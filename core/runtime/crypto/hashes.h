// Hashes of the core: HMAC for signing web requests and MD5 as hexadecimal
// text (both through platform::security), and the core's own MD5 over raw
// bytes (RFC 1321) used by the login packet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/runtime/text/xobra_string.h"
#include "platform/core/string.h"

// 0 "HMAC_MD5", 1 "HMAC_SHA1", 2 "HMAC_SHA256", 3 "HMAC_SHA384",
// 4 "HMAC_SHA512"; any other number "HMAC_SHA256".
platform::String XOBRA_HmacAlgorithmName(int algorithm);
// HMAC of the UTF-8 bytes of `data` under the UTF-8 bytes of `key`, as base64
// text. Throws platform::InvalidArgumentException when the MAC has the wrong
// length or fails its own verification.
XOBRA_CString XOBRA_ComputeHmac(const XOBRA_CString& data, const XOBRA_CString& key, int algorithm);
// MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
XOBRA_CString XOBRA_MD5HexOfString(const XOBRA_CString& text);

// MD5 (RFC 1321).
struct MD5Context {
  std::uint32_t state[4];
  std::uint32_t count[2];  // bit count, low word first
  unsigned char buffer[64];
  unsigned char digest[16];
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const void* data, std::size_t length);
// Pads, appends the bit count and leaves the digest in context->digest.
void MD5Final(MD5Context* context);
// The 64-byte block function.
void MD5Transform(std::uint32_t state[4], const unsigned char block[64]);
// MD5 of `length` bytes into `digest` (16 bytes).
void MD5Digest(const void* data, std::size_t length, unsigned char digest[16]);
