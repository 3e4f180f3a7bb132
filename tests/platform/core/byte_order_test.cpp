/*
 * Checks fixed-order loads and appends, and a reader that walks a byte buffer with a cursor. A
 * read that doesn't fit returns false and leaves the cursor in place, so the caller can go on with
 * a smaller read.
 */
#include "platform/core/byte_order.h"
#include "tests/support/hex_bytes.h"

#include <gtest/gtest.h>

namespace {
using namespace platform::bytes;
using velkin_test::Bytes;

TEST(ByteOrderTest, LoadsReadTheWrittenOrder) {
  const std::uint8_t b[8] = {0xEF, 0xBE, 0xAD, 0xDE, 0x17, 0x00, 0x01, 0x00};
  EXPECT_EQ(LoadLE16(b), 0xBEEFu);
  EXPECT_EQ(LoadLE32(b), 0xDEADBEEFu);
  EXPECT_EQ(LoadLE32(b + 4), 0x00010017u);
  EXPECT_EQ(LoadLE64(b), 0x00010017DEADBEEFull);
  EXPECT_EQ(LoadBE16(b), 0xEFBEu);
  EXPECT_EQ(LoadBE32(b), 0xEFBEADDEu);
  EXPECT_EQ(LoadBE64(b), 0xEFBEADDE17000100ull);
}

TEST(ByteOrderTest, AppendsWriteTheExpectedBytes) {
  // All appends share one buffer, so each must add at the end and keep what is there.
  Bytes out;
  AppendLE32(out, 0xDEADBEEF);
  AppendBE16(out, 0x0102);
  AppendLE16(out, 0x0102);
  AppendBE64(out, 0x0102030405060708ull);
  AppendUtf16LE(out, u"A\u0416");
  EXPECT_EQ(out, (Bytes{0xEF, 0xBE, 0xAD, 0xDE, 0x01, 0x02, 0x02, 0x01, 1, 2, 3, 4, 5, 6, 7, 8,
                        0x41, 0x00, 0x16, 0x04}));
}

TEST(ByteReaderTest, ShortReadsFailAndKeepTheCursor) {
  const Bytes b = {0x01, 0x02, 0x03, 0x41, 0x00};
  ByteReader r(b);
  std::uint16_t v16 = 0;
  ASSERT_TRUE(r.ReadBE16(v16));
  EXPECT_EQ(v16, 0x0102);
  // Three bytes are left and four are needed; the 7 must survive the failed read.
  std::uint32_t v32 = 7;
  EXPECT_FALSE(r.ReadLE32(v32));
  EXPECT_EQ(v32, 7u);
  EXPECT_EQ(r.Position(), 2u);
  std::u16string s;
  EXPECT_FALSE(r.ReadUtf16LE(2, s));
  std::uint8_t u8 = 0;
  // Takes the odd byte 0x03, leaving 41 00, exactly one UTF-16 unit.
  ASSERT_TRUE(r.ReadU8(u8));
  ASSERT_TRUE(r.ReadUtf16LE(1, s));
  EXPECT_EQ(s, u"A");
  EXPECT_TRUE(r.AtEnd());
  EXPECT_FALSE(r.Skip(1));
}

TEST(ByteReaderTest, HugeLengthsAreRefusedWithoutOverflow) {
  const Bytes b = {1, 2, 3, 4};
  ByteReader r(b);
  const std::uint8_t* p = nullptr;
  EXPECT_FALSE(r.ReadSpan(SIZE_MAX, p));
  std::u16string s;
  // Doubled into bytes this count wraps to 0, which would seem to fit.
  EXPECT_FALSE(r.ReadUtf16LE(SIZE_MAX / 2 + 1, s));
  EXPECT_EQ(r.Remaining(), 4u);
}
}  // namespace
