// MD5, HMAC and Blowfish against the published test vectors and against
// OpenSSL's own implementations on random inputs.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/runtime/crypto/base64.h"
#include "core/runtime/crypto/blowfish.h"
#include "core/runtime/crypto/hashes.h"
#include "platform/core/exception.h"
#include "tests/support/hex_bytes.h"
#include "tests/support/require_tool.h"

namespace {

using velkin_test::Bytes;
using velkin_test::ToHex;
using velkin_test::Hex;


// Takes the low byte of one generator draw per element. The generator is passed by reference, so
// successive calls continue one sequence, and the fixed seeds in the tests make a failure
// repeatable.
Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<unsigned char>(rng());
  return b;
}

// Hashes the bytes in one call and returns the digest as 32 hex digits, the form in which the
// published values are written.
std::string Md5Hex(const std::string& s) {
  unsigned char digest[16];
  MD5Digest(s.data(), s.size(), digest);
  return ToHex(digest, 16);
}

// --- MD5 ---

TEST(XobraMd5Test, Rfc1321Suite) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Runs each vector through the byte function and the string function. The inputs are plain
  // ASCII, so their UTF-8 form is the same bytes and both must give the same digest.
  for (const Case& c : cases) {
    EXPECT_EQ(Md5Hex(c.input), c.digest) << c.input;
    XOBRA_CString text(platform::Utf8ToUtf16(c.input));
    EXPECT_EQ(std::string(XOBRA_MD5HexOfString(text).GetMultiByte(CP_UTF8)), c.digest) << c.input;
  }
  unsigned char digest[16];
  // A null pointer with length 0 is accepted and gives the digest of the empty message.
  MD5Digest(nullptr, 0, digest);
  EXPECT_EQ(ToHex(digest, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(XobraMd5Test, HexOfStringUsesUtf8) {
  // "Ж" is D0 96 in UTF-8.
  EXPECT_EQ(std::string(XOBRA_MD5HexOfString(XOBRA_CString(u"\u0416")).GetMultiByte(CP_UTF8)), Md5Hex("\xD0\x96"));
}

TEST(XobraMd5Test, IncrementalUpdatesAndRandomInputsMatchOpenSsl) {
  std::mt19937 rng(42);
  for (int round = 0; round < 300; ++round) {
    // Lengths from 0 to 299 fall on both sides of MD5's 64-byte block and of the 56-byte point
    // where padding spills into a further block.
    std::size_t n = rng() % 300;
    Bytes data = RandomBytes(rng, n);
    unsigned char ours[16];
    MD5Digest(data.data(), data.size(), ours);
    unsigned char theirs[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ASSERT_EQ(EVP_Digest(data.data(), data.size(), theirs, &len, EVP_md5(), nullptr), 1);
    ASSERT_EQ(len, 16u);
    EXPECT_EQ(ToHex(ours, 16), ToHex(theirs, 16)) << n;
    // The same bytes fed in random pieces.
    MD5Context context;
    MD5Init(&context);
    std::size_t offset = 0;
    while (offset < n) {
      // A piece has 0 to 69 bytes, cut to what is left, so updates may be empty, partly fill a
      // block or run across a block boundary. An empty piece leaves the offset alone and the loop
      // draws again.
      std::size_t piece = std::min<std::size_t>(n - offset, rng() % 70);
      MD5Update(&context, data.data() + offset, piece);
      offset += piece;
    }
    // MD5Final leaves its result in the context's digest field, so it has to run before that field
    // is read.
    MD5Final(&context);
    EXPECT_EQ(ToHex(context.digest, 16), ToHex(theirs, 16));
  }
}

// --- HMAC ---

TEST(XobraHmacTest, AlgorithmNames) {
  // Numbers 0 to 4 each name an algorithm; the two outside that range, 7 and -1, both give the
  // SHA-256 name.
  EXPECT_EQ(XOBRA_HmacAlgorithmName(0), u"HMAC_MD5");
  EXPECT_EQ(XOBRA_HmacAlgorithmName(1), u"HMAC_SHA1");
  EXPECT_EQ(XOBRA_HmacAlgorithmName(2), u"HMAC_SHA256");
  EXPECT_EQ(XOBRA_HmacAlgorithmName(3), u"HMAC_SHA384");
  EXPECT_EQ(XOBRA_HmacAlgorithmName(4), u"HMAC_SHA512");
  EXPECT_EQ(XOBRA_HmacAlgorithmName(7), u"HMAC_SHA256");
  EXPECT_EQ(XOBRA_HmacAlgorithmName(-1), u"HMAC_SHA256");
}

// XOBRA_ComputeHmac returns base64 text, so the text is decoded to raw bytes and printed as hex to
// compare with the RFC values and with OpenSSL.
std::string HmacHex(const XOBRA_CString& data, const XOBRA_CString& key, int algorithm) {
  XOBRA_CString b64 = XOBRA_ComputeHmac(data, key, algorithm);
  std::string text(b64.GetMultiByte(CP_UTF8));
  return ToHex(XOBRA_Base64DecodeToBytes(text.data(), text.size()));
}

TEST(XobraHmacTest, Rfc2202AndRfc4231Vectors) {
  // The character 0x0B is ASCII, so each one becomes a single byte in UTF-8 and the keys are
  // exactly the 16 and 20 bytes the RFC cases call for.
  XOBRA_CString key16(std::u16string(16, u'\x0b'));
  XOBRA_CString key20(std::u16string(20, u'\x0b'));
  XOBRA_CString hiThere(u"Hi There");
  XOBRA_CString jefe(u"Jefe");
  XOBRA_CString what(u"what do ya want for nothing?");
  struct Case {
    const XOBRA_CString* data;
    const XOBRA_CString* key;
    int algorithm;
    const char* mac;
  };
  const Case cases[] = {
      // RFC 2202
      {&hiThere, &key16, 0, "9294727a3638bb1c13f48ef8158bfc9d"},
      {&what, &jefe, 0, "750c783e6ab0b503eaa86e310a5db738"},
      {&hiThere, &key20, 1, "b617318655057264e28bc0b6fb378c8ef146be00"},
      {&what, &jefe, 1, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      // RFC 4231
      {&hiThere, &key20, 2, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {&what, &jefe, 2, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {&hiThere, &key20, 3,
       "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
      {&what, &jefe, 3,
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
      {&hiThere, &key20, 4,
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4"
       "be9d914eeb61f1702e696c203a126854"},
      {&what, &jefe, 4,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
       "caeab1a34d4a6b4b636e070a38bce737"},
      {&what, &jefe, 9, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
  };
  // The last case passes algorithm 9 and expects the same MAC as algorithm 2, so the fallback to
  // SHA-256 holds for the calculation as well as for the name.
  for (const Case& c : cases) {
    EXPECT_EQ(HmacHex(*c.data, *c.key, c.algorithm), c.mac) << c.algorithm;
  }
  // The result is base64 text with "=" padding.
  EXPECT_EQ(std::string(XOBRA_ComputeHmac(what, jefe, 2).GetMultiByte(CP_UTF8)),
            "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
}

TEST(XobraHmacTest, RandomTextsMatchOpenSsl) {
  std::mt19937 rng(7);
  // The position in this table is the algorithm number passed to XOBRA_ComputeHmac, so the order
  // must stay in step with that numbering.
  const EVP_MD* mds[] = {EVP_md5(), EVP_sha1(), EVP_sha256(), EVP_sha384(), EVP_sha512()};
  for (int round = 0; round < 100; ++round) {
    std::u16string data;
    std::u16string key;
    std::size_t nd = rng() % 200;
    std::size_t nk = rng() % 150;  // keys longer than a block are hashed first
    // Characters run from 0x20 to 0x51F. This stays clear of surrogates, so the text always
    // converts to valid UTF-8, with one or two bytes per character.
    for (std::size_t i = 0; i < nd; ++i) data.push_back(static_cast<char16_t>(0x20 + rng() % 0x500));
    for (std::size_t i = 0; i < nk; ++i) key.push_back(static_cast<char16_t>(0x20 + rng() % 0x500));
    int algorithm = static_cast<int>(rng() % 5);
    // OpenSSL is given the UTF-8 bytes, while the function under test gets the UTF-16 text and has
    // to make the same conversion itself.
    std::string d8 = platform::Utf16ToUtf8(data);
    std::string k8 = platform::Utf16ToUtf8(key);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Gives HMAC a real address to point at when a text is empty; with length 0 the byte is not
    // read.
    static const unsigned char kNothing = 0;
    ASSERT_NE(HMAC(mds[algorithm], k8.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(k8.data()),
                   static_cast<int>(k8.size()),
                   d8.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(d8.data()), d8.size(), mac, &len),
              nullptr);
    EXPECT_EQ(HmacHex(XOBRA_CString(data), XOBRA_CString(key), algorithm), ToHex(mac, len));
  }
}

// --- Blowfish ---

class OpenSslLegacy {
 public:
  // Blowfish is in OpenSSL 3's legacy provider. Loading a provider explicitly stops the automatic
  // loading of the default one, so the default is loaded here too; otherwise ordinary algorithms
  // such as MD5 could no longer be found.
  OpenSslLegacy() {
    legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
    default_ = OSSL_PROVIDER_load(nullptr, "default");
  }
  // Each handle is unloaded only if its load succeeded. Ciphers fetched from the providers should
  // be freed before this runs.
  ~OpenSslLegacy() {
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    if (default_) OSSL_PROVIDER_unload(default_);
  }
  // Tells a test whether it can compare with OpenSSL's Blowfish or has to be skipped.
  bool Available() const { return legacy_ != nullptr; }

 private:
  OSSL_PROVIDER* legacy_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
};

// Builds a new cipher for each call, so no state passes between comparisons. An empty iv becomes a
// null pointer. The output has the size of the input, as no padding is added, so data must be a
// non-empty multiple of 8 bytes.
Bytes Encipher(const Bytes& key, const Bytes& iv, const Bytes& data, int mode) {
  XOBRA_CBlowfish cipher(key.data(), static_cast<int>(key.size()), iv.empty() ? nullptr : iv.data());
  Bytes out(data.size());
  cipher.Encrypt(data.data(), out.data(), static_cast<int>(data.size()), mode);
  return out;
}

// The chaining value is read as two little-endian words; the published
// vectors and OpenSSL write it as two big-endian words.
Bytes IvFromBigEndian(const Bytes& iv) {
  // Reverses the bytes inside each 4-byte half: fedcba98 76543210 becomes 98badcfe 10325476. Needs
  // 8 bytes of input, and applying it twice gives the original back.
  return Bytes{iv[3], iv[2], iv[1], iv[0], iv[7], iv[6], iv[5], iv[4]};
}

TEST(XobraBlowfishTest, PublishedEcbVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
  };
  // ECB uses no chaining value, so the iv is left empty and each vector is a single 8-byte block.
  for (const Case& c : cases) {
    EXPECT_EQ(ToHex(Encipher(Hex(c.key), {}, Hex(c.plain), XOBRA_CBlowfish::ECB)), c.cipher) << c.key;
  }
  // Variable key lengths (prefixes of one key).
  const Bytes longKey = Hex("f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677");
  const char* byLength[] = {"f9ad597c49db005e", "e91d21c1d961a6d6", "e9c2b70a1bc65cf3", "be1e639408640f05",
                            "b39e44481bdb1e6e", "9457aa83b1928c0d", "8bb77032f960629d", "e87a244e2cc85e82"};
  // The first n bytes of the long key form the key, and the expected text is at index n - 1.
  // Lengths below 4 bytes are covered here, while the OpenSSL comparison starts at 4.
  for (std::size_t n = 1; n <= 8; ++n) {
    Bytes key(longKey.begin(), longKey.begin() + static_cast<long>(n));
    EXPECT_EQ(ToHex(Encipher(key, {}, Hex("fedcba9876543210"), 0)), byLength[n - 1]) << n;
  }
  // The full 24-byte key closes the series with the same plain block.
  EXPECT_EQ(ToHex(Encipher(longKey, {}, Hex("fedcba9876543210"), 0)), "05044b62fa52d080");
}

TEST(XobraBlowfishTest, PublishedChainingVectors) {
  const Bytes key = Hex("0123456789abcdeff0e1d2c3b4a59687");
  const Bytes iv = IvFromBigEndian(Hex("fedcba9876543210"));
  std::string text = "7654321 Now is the time for ";
  Bytes data(text.begin(), text.end());
  // The text has 28 characters, so four zero bytes bring it to 32, which is four whole blocks.
  data.resize(32, 0);  // the terminating zero and padding
  EXPECT_EQ(ToHex(Encipher(key, iv, data, XOBRA_CBlowfish::CBC)),
            "6b77b4d63006dee605b156e27403979358deb9e7154616d959f1652bd5ff92cc");
  Bytes cfb = Encipher(key, iv, data, XOBRA_CBlowfish::CFB);
  // The 58 hex digits are 29 bytes: the 28 characters and their terminating zero. The last three
  // bytes come from padding added for the block size and are not compared.
  EXPECT_EQ(ToHex(cfb).substr(0, 58), "e73214a2822139caf26ecf6d2eb9e76e3da3de04d1517200519d57a6c3");
}

TEST(XobraBlowfishTest, ModesAndRestartFromInitialVector) {
  const Bytes key = Hex("00112233445566778899");
  const Bytes zeroIv(8, 0);
  std::mt19937 rng(3);
  Bytes data = RandomBytes(rng, 64);
  // CBC with an all-zero chaining value enciphers the first block like ECB.
  Bytes ecb = Encipher(key, zeroIv, data, XOBRA_CBlowfish::ECB);
  // CBC mixes the chaining value into the first block with XOR, and XOR with zero changes nothing,
  // so the first 8 bytes match ECB. Later blocks take in the previous cipher block, so the whole
  // outputs differ.
  Bytes cbc = Encipher(key, zeroIv, data, XOBRA_CBlowfish::CBC);
  EXPECT_EQ(ToHex(Bytes(ecb.begin(), ecb.begin() + 8)), ToHex(Bytes(cbc.begin(), cbc.begin() + 8)));
  EXPECT_NE(ToHex(ecb), ToHex(cbc));
  // Any other mode number is ECB.
  EXPECT_EQ(ToHex(Encipher(key, zeroIv, data, 7)), ToHex(ecb));
  // Every call starts from the constructor's chaining value; in place works.
  XOBRA_CBlowfish cipher(key.data(), static_cast<int>(key.size()), Hex("0102030405060708").data());
  Bytes first(64), second(64);
  // Two calls on the same object must agree. If the cipher kept its last block as the next
  // chaining value, the second result would differ.
  cipher.Encrypt(data.data(), first.data(), 64, XOBRA_CBlowfish::CBC);
  cipher.Encrypt(data.data(), second.data(), 64, XOBRA_CBlowfish::CBC);
  EXPECT_EQ(first, second);
  Bytes inPlace = data;
  // Input and output are the same buffer here, so each plain block has to be read before its
  // cipher block is written over it.
  cipher.Encrypt(inPlace.data(), inPlace.data(), 64, XOBRA_CBlowfish::CBC);
  EXPECT_EQ(inPlace, first);
  cipher.Encrypt(data.data(), first.data(), 64, XOBRA_CBlowfish::CFB);
  cipher.Encrypt(data.data(), second.data(), 64, XOBRA_CBlowfish::CFB);
  EXPECT_EQ(first, second);
}

TEST(XobraBlowfishTest, KeyAndBufferLengthErrors) {
  const Bytes key(60, 0x5A);
  // Turns the outcome into text, either the exception's message or "no exception", so one
  // comparison checks both that a call throws and what it says.
  auto message = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no exception";
  };
  // A zero length, a negative length and a null key share one message.
  EXPECT_EQ(message([&] { XOBRA_CBlowfish c(key.data(), 0, nullptr); }), "Incorrect key length");
  EXPECT_EQ(message([&] { XOBRA_CBlowfish c(key.data(), -3, nullptr); }), "Incorrect key length");
  EXPECT_EQ(message([&] { XOBRA_CBlowfish c(nullptr, 8, nullptr); }), "Incorrect key length");
  XOBRA_CBlowfish cipher(key.data(), 8, nullptr);
  unsigned char buffer[16] = {};
  // 12 is not a multiple of the 8-byte block. 0 and -8 are multiples and are still refused, so the
  // length must also be positive.
  EXPECT_EQ(message([&] { cipher.Encrypt(buffer, buffer, 12, 0); }), "Incorrect buffer length");
  EXPECT_EQ(message([&] { cipher.Encrypt(buffer, buffer, 0, 0); }), "Incorrect buffer length");
  EXPECT_EQ(message([&] { cipher.Encrypt(buffer, buffer, -8, 0); }), "Incorrect buffer length");
  // The cipher was built with a null chaining value, and CBC still accepts a valid length.
  EXPECT_EQ(message([&] { cipher.Encrypt(buffer, buffer, 16, 1); }), "no exception");
  // A key of 60 bytes is its first 56.
  std::mt19937 rng(9);
  Bytes key60 = RandomBytes(rng, 60);
  Bytes key56(key60.begin(), key60.begin() + 56);
  Bytes block(8, 0x42);
  // Bytes 57 to 60 make no difference to the result.
  EXPECT_EQ(Encipher(key60, {}, block, 0), Encipher(key56, {}, block, 0));
  Bytes key55(key60.begin(), key60.begin() + 55);
  // Shows that byte 56 does count. Without this check, a cipher that cut keys off at 55 bytes
  // would pass the comparison above.
  EXPECT_NE(Encipher(key55, {}, block, 0), Encipher(key56, {}, block, 0));
}

// Encrypts with OpenSSL as the reference result. An empty return means some step failed; the
// caller's data is never empty, so a failure shows up as a mismatch.
Bytes OpenSslBlowfish(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& ivBigEndian, const Bytes& data) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(data.size() + 16);
  int n1 = 0;
  int n2 = 0;
  // The order matters: the cipher is chosen first without a key, then the key length is set, and
  // only then is the key given, since it is read at that length. Padding is off so the output is
  // as long as the data. The chain stops at the first step that fails.
  bool ok = EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), ivBigEndian.data()) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_EncryptUpdate(ctx, out.data(), &n1, data.data(), static_cast<int>(data.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2) == 1;
  // Freed before the result is checked, so the failure path releases the context too.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

TEST(XobraBlowfishTest, RandomInputsMatchOpenSslLegacyProvider) {
  // Declared before the ciphers are fetched and destroyed when the test returns, so the providers
  // stay loaded while the ciphers are in use.
  OpenSslLegacy providers;
  VELKIN_SKIP_UNLESS_AVAILABLE(providers.Available(), "OpenSSL legacy provider not installed");
  // A fetch returns a reference the caller owns, which is why the three frees stand at the end.
  EVP_CIPHER* ecb = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
  EVP_CIPHER* cbc = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
  EVP_CIPHER* cfb = EVP_CIPHER_fetch(nullptr, "BF-CFB", nullptr);
  ASSERT_TRUE(ecb && cbc && cfb);
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    Bytes key = RandomBytes(rng, 4 + rng() % 53);  // OpenSSL's EVP takes 4..56 bytes
    Bytes ivBe = RandomBytes(rng, 8);
    // 1 to 12 blocks, so 8 to 96 bytes: always whole blocks, as both sides run without padding.
    Bytes data = RandomBytes(rng, 8 * (1 + rng() % 12));
    // Both sides get the same chaining value, each in its own byte order: iv goes to the class and
    // ivBe to OpenSSL.
    Bytes iv = IvFromBigEndian(ivBe);
    // ECB ignores the chaining value, so passing one must not change the result.
    EXPECT_EQ(ToHex(Encipher(key, iv, data, 0)), ToHex(OpenSslBlowfish(ecb, key, ivBe, data))) << round;
    EXPECT_EQ(ToHex(Encipher(key, iv, data, 1)), ToHex(OpenSslBlowfish(cbc, key, ivBe, data))) << round;
    EXPECT_EQ(ToHex(Encipher(key, iv, data, 2)), ToHex(OpenSslBlowfish(cfb, key, ivBe, data))) << round;
  }
  EVP_CIPHER_free(ecb);
  EVP_CIPHER_free(cbc);
  EVP_CIPHER_free(cfb);
}

}  // namespace
