/*
 * Computes hashes and HMACs with OpenSSL, choosing the algorithm by name from one table.
 * OpenAlgorithm finds the row and keeps its index in the provider, and HashData uses that index to
 * fetch the digest. A MAC provider passes the index on to the key it creates, so Sign needs only
 * the key and the data.
 */
#include "platform/security/hash_provider.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/core/exception.h"

namespace platform::security {

namespace {

struct Algorithm {
  std::u16string_view hashName;
  std::u16string_view macName;
  // OpenSSL's getter for the digest, called at the time of use.
  const EVP_MD* (*md)();
  std::uint32_t length;
};

// Providers and keys refer to a row by its index. The last column is the digest length in bytes
// and must agree with the getter.
const Algorithm kAlgorithms[] = {
    {u"MD5", u"HMAC_MD5", &EVP_md5, 16},
    {u"SHA1", u"HMAC_SHA1", &EVP_sha1, 20},
    {u"SHA256", u"HMAC_SHA256", &EVP_sha256, 32},
    {u"SHA384", u"HMAC_SHA384", &EVP_sha384, 48},
    {u"SHA512", u"HMAC_SHA512", &EVP_sha512, 64},
};

bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only a to z are folded: 'a' is 97, and 97 - 32 = 65 is 'A'.
    char16_t x = a[i] >= u'a' && a[i] <= u'z' ? static_cast<char16_t>(a[i] - 32) : a[i];
    char16_t y = b[i] >= u'a' && b[i] <= u'z' ? static_cast<char16_t>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

HashAlgorithmProvider HashAlgorithmProvider::OpenAlgorithm(std::u16string_view name) {
  for (int i = 0; i < static_cast<int>(std::size(kAlgorithms)); ++i) {
    if (SameIgnoringAsciiCase(name, kAlgorithms[i].hashName)) {
      // The provider takes the table's spelling, so opening "sha256" gives the name "SHA256".
      return HashAlgorithmProvider(String(kAlgorithms[i].hashName), i, kAlgorithms[i].length);
    }
  }
  throw InvalidArgumentException("Unknown hash algorithm.");
}

Bytes HashAlgorithmProvider::HashData(const Bytes& data) const { return HashData(data.data(), data.size()); }

Bytes HashAlgorithmProvider::HashData(const void* data, std::size_t length) const {
  // Stands in for empty input, whose pointer may be null; with length zero the byte is not read.
  static const unsigned char kNothing = 0;
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int written = 0;
  if (EVP_Digest(length > 0 ? data : &kNothing, length, out.data(), &written, kAlgorithms[kind_].md(), nullptr) != 1) {
    throw FailureException("Hashing failed.");
  }
  // The buffer was sized for the longest digest and is cut to what was written, 32 bytes for
  // SHA256.
  out.resize(written);
  return out;
}

MacAlgorithmProvider MacAlgorithmProvider::OpenAlgorithm(std::u16string_view name) {
  for (int i = 0; i < static_cast<int>(std::size(kAlgorithms)); ++i) {
    if (SameIgnoringAsciiCase(name, kAlgorithms[i].macName)) {
      return MacAlgorithmProvider(String(kAlgorithms[i].macName), i, kAlgorithms[i].length);
    }
  }
  throw InvalidArgumentException("Unknown MAC algorithm.");
}

CryptographicKey MacAlgorithmProvider::CreateKey(const Bytes& keyMaterial) const {
  return CryptographicKey(name_, kind_, length_, keyMaterial);
}

Bytes CryptographicEngine::Sign(const CryptographicKey& key, const Bytes& data) {
  static const unsigned char kNothing = 0;
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int written = 0;
  // An empty key or empty data is passed as a valid pointer with length zero.
  const unsigned char* k = key.material_.empty() ? &kNothing : key.material_.data();
  const unsigned char* d = data.empty() ? &kNothing : data.data();
  if (HMAC(kAlgorithms[key.kind_].md(), k, static_cast<int>(key.material_.size()), d, data.size(), out.data(),
           &written) == nullptr) {
    throw FailureException("MAC computation failed.");
  }
  out.resize(written);
  return out;
}

bool CryptographicEngine::VerifySignature(const CryptographicKey& key, const Bytes& data, const Bytes& signature) {
  Bytes expected = Sign(key, data);
  // The sizes must match first, since CRYPTO_memcmp reads the same count from both; a truncated
  // signature is therefore refused.
  return expected.size() == signature.size() &&
         CRYPTO_memcmp(expected.data(), signature.data(), expected.size()) == 0;
}

}  // namespace platform::security
