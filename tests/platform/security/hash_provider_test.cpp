// Hash and MAC providers by the platform's algorithm names.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/exception.h"
#include "platform/security/cryptographic_buffer.h"
#include "platform/security/hash_provider.h"

namespace {

using platform::security::Bytes;
using platform::security::CryptographicBuffer;
using platform::security::CryptographicEngine;
using platform::security::HashAlgorithmProvider;
using platform::security::MacAlgorithmProvider;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::u16string Hex(const Bytes& b) { return CryptographicBuffer::EncodeToHexString(b).Str(); }

TEST(HashAlgorithmProviderTest, KnownDigests) {
  // The length is in bytes and the digest of "abc" in lowercase hex, so each digest has twice as
  // many digits as its length: 16 for MD5 means 32 digits.
  struct Case {
    const char16_t* name;
    std::uint32_t length;
    const char16_t* abc;
  };
  const Case cases[] = {
      {u"MD5", 16, u"900150983cd24fb0d6963f7d28e17f72"},
      {u"SHA1", 20, u"a9993e364706816aba3e25717850c26c9cd0d89d"},
      {u"SHA256", 32, u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {u"SHA384", 48,
       u"cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {u"SHA512", 64,
       u"ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       u"454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const Case& c : cases) {
    HashAlgorithmProvider provider = HashAlgorithmProvider::OpenAlgorithm(c.name);
    EXPECT_EQ(provider.AlgorithmName(), c.name);
    EXPECT_EQ(provider.HashLength(), c.length);
    EXPECT_EQ(Hex(provider.HashData(B("abc"))), c.abc);
  }
  // The lowercase name shows that algorithm names are matched without regard to case. Empty input
  // is valid and has a digest of its own.
  EXPECT_EQ(Hex(HashAlgorithmProvider::OpenAlgorithm(u"md5").HashData(Bytes())), u"d41d8cd98f00b204e9800998ecf8427e");
  try {
    HashAlgorithmProvider::OpenAlgorithm(u"MD4");
    // Reached only if the unsupported name was accepted, so a missing exception fails the test
    // instead of passing unnoticed.
    ADD_FAILURE();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.HResult(), platform::E_INVALIDARG);
  }
}

TEST(MacAlgorithmProviderTest, SignAndVerify) {
  // RFC 4231 test case 6: a key longer than the block.
  MacAlgorithmProvider provider = MacAlgorithmProvider::OpenAlgorithm(u"HMAC_SHA256");
  EXPECT_EQ(provider.MacLength(), 32u);
  // SHA-256 works on 64-byte blocks. HMAC first hashes a key longer than that, so 131 bytes take a
  // path that the shorter keys below do not.
  auto key = provider.CreateKey(Bytes(131, 0xAA));
  Bytes data = B("Test Using Larger Than Block-Size Key - Hash Key First");
  Bytes mac = CryptographicEngine::Sign(key, data);
  EXPECT_EQ(Hex(mac), u"60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  EXPECT_TRUE(CryptographicEngine::VerifySignature(key, data, mac));
  // Flipping one bit in a single byte of the MAC must be enough to make verification fail.
  mac[5] ^= 1;
  EXPECT_FALSE(CryptographicEngine::VerifySignature(key, data, mac));
  // A MAC one byte short is answered with false, not with an exception, so callers need handle
  // only one kind of refusal for a wrong signature.
  EXPECT_FALSE(CryptographicEngine::VerifySignature(key, data, Bytes(31, 0)));
  // RFC 4231 test case 4: binary key and data.
  Bytes key4;
  // The key is the 25 bytes 0x01 to 0x19. It starts from an empty vector, so the loop alone fixes
  // both content and length.
  for (int i = 1; i <= 25; ++i) key4.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(Hex(CryptographicEngine::Sign(provider.CreateKey(key4), Bytes(50, 0xCD))),
            u"82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b");
  // RFC 2202 HMAC-MD5 test case 3.
  auto md5 = MacAlgorithmProvider::OpenAlgorithm(u"HMAC_MD5");
  // This key is shorter than MD5's 64-byte block, so HMAC fills it up with zeros instead of
  // hashing it first.
  EXPECT_EQ(Hex(CryptographicEngine::Sign(md5.CreateKey(Bytes(16, 0xAA)), Bytes(50, 0xDD))),
            u"56be34521d144c88dbb8c733f0e8b3f6");
  // An empty key is allowed.
  EXPECT_EQ(CryptographicEngine::Sign(provider.CreateKey(Bytes()), Bytes()).size(), 32u);
  try {
    // Unknown MAC names are refused on opening, before any key can be created.
    MacAlgorithmProvider::OpenAlgorithm(u"HMAC_SHA3");
    ADD_FAILURE();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.HResult(), platform::E_INVALIDARG);
  }
}

}  // namespace
