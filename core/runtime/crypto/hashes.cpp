/*
 * Computes keyed and plain digests of text through the platform's providers and returns them as
 * printable text. Both hashing paths first turn the UTF-16 text into UTF-8 bytes, so the results
 * agree with a peer that hashes the UTF-8 form. Nothing is kept between calls.
 */
#include "core/runtime/crypto/hashes.h"

#include "platform/core/exception.h"
#include "platform/security/cryptographic_buffer.h"
#include "platform/security/hash_provider.h"

namespace {

// Text made of ASCII characters gives one byte per character; other characters take two to four,
// so the byte count can exceed the text length.
platform::security::Bytes Utf8Bytes(const XOBRA_CString& text) {
  std::string utf8 = platform::Utf16ToUtf8(text.View());
  return platform::security::Bytes(utf8.begin(), utf8.end());
}

}  // namespace

platform::String XOBRA_HmacAlgorithmName(int algorithm) {
  switch (algorithm) {
    case 0: return platform::String(u"HMAC_MD5");
    case 1: return platform::String(u"HMAC_SHA1");
    case 2: return platform::String(u"HMAC_SHA256");
    case 3: return platform::String(u"HMAC_SHA384");
    case 4: return platform::String(u"HMAC_SHA512");
    default: return platform::String(u"HMAC_SHA256");
  }
}

XOBRA_CString XOBRA_ComputeHmac(const XOBRA_CString& data, const XOBRA_CString& key, int algorithm) {
  using platform::security::CryptographicEngine;
  using platform::security::MacAlgorithmProvider;
  // An unknown number falls back to SHA-256 in the name lookup, so a mistyped algorithm gives a
  // different MAC and not an error.
  MacAlgorithmProvider provider = MacAlgorithmProvider::OpenAlgorithm(XOBRA_HmacAlgorithmName(algorithm).View());
  platform::security::Bytes dataBytes = Utf8Bytes(data);
  platform::security::Bytes keyBytes = Utf8Bytes(key);
  platform::security::CryptographicKey macKey = provider.CreateKey(keyBytes);
  platform::security::Bytes mac = CryptographicEngine::Sign(macKey, dataBytes);
  // Both checks come before the encoding, so a MAC that fails either one never reaches the caller
  // as text.
  if (mac.size() != provider.MacLength()) throw platform::InvalidArgumentException();
  if (!CryptographicEngine::VerifySignature(macKey, dataBytes, mac)) throw platform::InvalidArgumentException();
  return XOBRA_CString(platform::security::CryptographicBuffer::EncodeToBase64String(mac).View());
}

XOBRA_CString XOBRA_MD5HexOfString(const XOBRA_CString& text) {
  auto provider = platform::security::HashAlgorithmProvider::OpenAlgorithm(u"MD5");
  platform::security::Bytes digest = provider.HashData(Utf8Bytes(text));
  return XOBRA_CString(platform::security::CryptographicBuffer::EncodeToHexString(digest).View());
}
