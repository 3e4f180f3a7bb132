// CryptographicBuffer: hex and base64 text, string conversion, random data.
#include <gtest/gtest.h>

#include <set>

#include "platform/core/exception.h"
#include "platform/security/cryptographic_buffer.h"
#include "tests/support/hresult_of.h"

namespace {

using velkin_test::HResultOf;

using platform::security::BinaryStringEncoding;
using platform::security::CryptographicBuffer;
using Bytes = CryptographicBuffer::Bytes;

TEST(CryptographicBufferTest, Hex) {
  // The values 0x00 and 0x0F show that leading zeros are kept, two digits per byte. Encoding
  // writes lowercase, while decoding takes either case.
  Bytes data{0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(CryptographicBuffer::EncodeToHexString(data), u"000fa5ff");
  EXPECT_EQ(CryptographicBuffer::DecodeFromHexString(u"000FA5ff"), data);
  EXPECT_TRUE(CryptographicBuffer::DecodeFromHexString(u"").empty());
  // Three digits do not make whole bytes, and "zz" has the right length but no hex digits. Both
  // are refused instead of being decoded in part.
  EXPECT_EQ(HResultOf([] { CryptographicBuffer::DecodeFromHexString(u"abc"); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([] { CryptographicBuffer::DecodeFromHexString(u"zz"); }), platform::E_INVALIDARG);
}

TEST(CryptographicBufferTest, Base64) {
  struct Case {
    std::string plain;
    const char16_t* encoded;
  };
  // The lengths cover each padding case: one leftover byte gives "==", two give "=", and a
  // multiple of three gives none.
  const Case cases[] = {{"", u""}, {"f", u"Zg=="}, {"fo", u"Zm8="}, {"foo", u"Zm9v"}, {"foobar", u"Zm9vYmFy"}};
  for (const Case& c : cases) {
    Bytes b(c.plain.begin(), c.plain.end());
    EXPECT_EQ(CryptographicBuffer::EncodeToBase64String(b), c.encoded);
    EXPECT_EQ(CryptographicBuffer::DecodeFromBase64String(c.encoded), b);
  }
  // Decoding is strict. This text is not a multiple of four characters long, the next holds a
  // character outside the alphabet, and the last goes on after its padding.
  EXPECT_EQ(HResultOf([] { CryptographicBuffer::DecodeFromBase64String(u"Zg="); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([] { CryptographicBuffer::DecodeFromBase64String(u"Z!=="); }), platform::E_INVALIDARG);
  EXPECT_EQ(HResultOf([] { CryptographicBuffer::DecodeFromBase64String(u"Zg==Zg=="); }), platform::E_INVALIDARG);
}

TEST(CryptographicBufferTest, StringConversion) {
  // U+0416 tells the encodings apart: it takes two bytes in UTF-8 and swaps its bytes between the
  // two UTF-16 forms. The exact results also show that no byte order mark is added.
  Bytes utf8 = CryptographicBuffer::ConvertStringToBinary(u"\u0416a", BinaryStringEncoding::Utf8);
  EXPECT_EQ(utf8, (Bytes{0xD0, 0x96, 'a'}));
  Bytes le = CryptographicBuffer::ConvertStringToBinary(u"\u0416a", BinaryStringEncoding::Utf16LE);
  EXPECT_EQ(le, (Bytes{0x16, 0x04, 'a', 0}));
  Bytes be = CryptographicBuffer::ConvertStringToBinary(u"\u0416a", BinaryStringEncoding::Utf16BE);
  EXPECT_EQ(be, (Bytes{0x04, 0x16, 0, 'a'}));
  EXPECT_EQ(CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding::Utf8, utf8), u"\u0416a");
  EXPECT_EQ(CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding::Utf16LE, le), u"\u0416a");
  EXPECT_EQ(CryptographicBuffer::ConvertBinaryToString(BinaryStringEncoding::Utf16BE, be), u"\u0416a");
}

TEST(CryptographicBufferTest, RandomAndCompare) {
  EXPECT_EQ(CryptographicBuffer::GenerateRandom(0).size(), 0u);
  Bytes a = CryptographicBuffer::GenerateRandom(32);
  Bytes b = CryptographicBuffer::GenerateRandom(32);
  EXPECT_EQ(a.size(), 32u);
  // Two random 32-byte values could be equal, but the chance is 1 in 2^256.
  EXPECT_FALSE(CryptographicBuffer::Compare(a, b));
  EXPECT_TRUE(CryptographicBuffer::Compare(a, a));
  // Different lengths compare as unequal even though the shorter value is a prefix of the other.
  EXPECT_FALSE(CryptographicBuffer::Compare(a, Bytes(a.begin(), a.end() - 1)));
  std::set<std::uint32_t> numbers;
  for (int i = 0; i < 16; ++i) numbers.insert(CryptographicBuffer::GenerateRandomNumber());
  // At least 15 of the 16 numbers must differ. One repeat is allowed, as random 32-bit values may
  // collide now and then.
  EXPECT_GT(numbers.size(), 14u);
}

}  // namespace
