// Base64 encoding and the lenient decoding, against RFC 4648 and OpenSSL.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "core/runtime/crypto/base64.h"

namespace {

// Sizes the buffer for exactly four characters per started group of three bytes, for example 4 *
// ((4 + 2) / 3) = 8 for four bytes, and checks that the encoder reports the same number.
std::string Encode(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3), '\0');
  int n = XOBRA_Base64Encode(in.data(), static_cast<int>(in.size()), out.data());
  EXPECT_EQ(n, static_cast<int>(out.size()));
  return out;
}

// Gives the decoder three bytes per whole group of four characters, then cuts the result to the
// reported count. For "Zg==" that is a buffer of 3 and a result of 1. The 0x7F filler makes bytes
// that were not written stand out from zeros.
std::string Decode(const std::string& in, int* produced = nullptr) {
  std::string out(3 * (in.size() / 4), '\x7F');
  int n = XOBRA_Base64Decode(in.data(), static_cast<int>(in.size()), out.data());
  if (produced) *produced = n;
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

TEST(XobraBase64Test, Rfc4648Vectors) {
  struct Case {
    std::string plain;
    std::string encoded;
  };
  const Case cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
      {std::string(1, '\0'), "AA=="}, {"\xFF\xFE\xFD", "//79"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.plain), c.encoded);
    int n = -1;
    EXPECT_EQ(Decode(c.encoded, &n), c.plain);
    EXPECT_EQ(n, static_cast<int>(c.plain.size()));
  }
  int n = -1;
  Decode("AA==", &n);
  EXPECT_EQ(n, 1);
}

// The # filler shows that nothing is written after the four characters, so callers must add their
// own terminator or use the returned length.
TEST(XobraBase64Test, EncodeWritesNoTerminator) {
  char out[8];
  std::fill(out, out + 8, '#');
  EXPECT_EQ(XOBRA_Base64Encode("ab", 2, out), 4);
  EXPECT_EQ(std::string(out, 8), "YWI=####");
  EXPECT_EQ(XOBRA_Base64Encode("ab", 0, out), 0);
}

TEST(XobraBase64Test, LenientDecoding) {
  // Only whole groups: the rest is ignored.
  int n = -1;
  // Six characters hold one whole group; the trailing "ZA" is dropped without an error.
  EXPECT_EQ(Decode("YWJjZA", &n), "abc");
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Decode("YWJ", &n), "");
  EXPECT_EQ(n, 0);
  // Each "=" counts once wherever it stands; every group writes 3 bytes.
  std::string out(6, '\x7F');
  // Two groups write 6 bytes and four "=" signs are subtracted, giving 2. The second f stays at
  // index 3, since output is not packed together after padding inside the text.
  EXPECT_EQ(XOBRA_Base64Decode("Zg==Zg==", 8, out.data()), 2);
  EXPECT_EQ(out[0], 'f');
  EXPECT_EQ(out[3], 'f');
  // No error for characters outside the alphabet; every byte value is safe.
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string sink(3 * (all.size() / 4), '\0');
  // The 256 characters make 64 groups, or 192 bytes, and the single "=" among them takes one off:
  // 191.
  EXPECT_EQ(XOBRA_Base64Decode(all.data(), static_cast<int>(all.size()), sink.data()), 3 * 64 - 1);
  // All padding never gives a negative count.
  EXPECT_EQ(Decode("====", &n), "");
  // One group minus four signs would be -1, so the count has to be held at 0.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(XOBRA_Base64Decode(nullptr, 4, sink.data()), 0);
}

TEST(XobraBase64Test, RandomInputsMatchOpenSsl) {
  std::mt19937 rng(5);
  for (int round = 0; round < 500; ++round) {
    std::string data(rng() % 200, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    std::string ours = Encode(data);
    // The extra byte is for the terminating zero that EVP_EncodeBlock writes and leaves out of its
    // returned length.
    std::vector<unsigned char> theirs(4 * ((data.size() + 2) / 3) + 1);
    int len = EVP_EncodeBlock(theirs.data(), reinterpret_cast<const unsigned char*>(data.data()),
                              static_cast<int>(data.size()));
    EXPECT_EQ(ours, std::string(reinterpret_cast<char*>(theirs.data()), static_cast<std::size_t>(len)));
    EXPECT_EQ(Decode(ours), data);
    EXPECT_EQ(XOBRA_Base64EncodeToString(data.data(), data.size()), ours);
    std::vector<unsigned char> bytes = XOBRA_Base64DecodeToBytes(ours.data(), ours.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data);
  }
}

}  // namespace
