// The bounded inflation of the packed rich text: the output limit that ten
// doublings from ten times the input reach, exact fits, damaged streams,
// and a decompression bomb refused with its memory held to the limit.
#include "core/dwex/rich_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/runtime/crypto/base64.h"
#include "tests/core/dwex/dwex_test_bytes.h"

namespace {

std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& data) {
  std::vector<Bytef> out(compressBound(data.size()));
  uLongf size = out.size();
  EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 9), Z_OK);
  out.resize(size);
  return out;
}

// A zlib stream of `megabytes` MB of zeros, made without holding them.
std::vector<std::uint8_t> ZeroBomb(std::size_t megabytes) {
  const std::vector<Bytef> zeros(1 << 20, 0);
  std::vector<std::uint8_t> out;
  z_stream s{};
  EXPECT_EQ(deflateInit(&s, 1), Z_OK);
  std::vector<Bytef> chunk(64 * 1024);
  for (std::size_t i = 0; i <= megabytes; ++i) {
    const bool last = i == megabytes;
    s.next_in = const_cast<Bytef*>(zeros.data());
    s.avail_in = last ? 0 : static_cast<uInt>(zeros.size());
    int r;
    do {
      s.next_out = chunk.data();
      s.avail_out = static_cast<uInt>(chunk.size());
      r = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - s.avail_out));
    } while (s.avail_out == 0 || (last && r != Z_STREAM_END));
  }
  deflateEnd(&s);
  return out;
}

TEST(RichTextTest, OutputLimitFollowsTenDoublingsUpTo20MB) {
  struct Case {
    std::size_t compressed;
    std::size_t limit;
  };
  const Case cases[] = {
      {0, 0},
      {1, 5120},                  // 10 * 2^9: ten attempts
      {100, 512000},
      {3906, 19998720},           // 39060 * 2^9 still fits
      {3907, 10001920},           // 39070 * 2^8: the next doubling would pass 20 MB
      {10000, 12800000},
      {2000000, 20000000},
      {2000001, 20000000},        // ten times the input already passes 20 MB
      {50000000, 20000000},
  };
  for (const Case& c : cases) EXPECT_EQ(DwexRichTextOutputLimit(c.compressed), c.limit) << c.compressed;
}

TEST(RichTextTest, InflateFitsExactlyAndRefusesOneByteMore) {
  std::vector<std::uint8_t> data(100000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 300);
  const std::vector<std::uint8_t> z = Compress(data);
  std::vector<std::uint8_t> out;
  EXPECT_EQ(DwexInflateBounded(z.data(), z.size(), data.size(), out), DwexInflateStatus::kOk);
  EXPECT_EQ(out, data);
  EXPECT_EQ(DwexInflateBounded(z.data(), z.size(), data.size() - 1, out), DwexInflateStatus::kTooLarge);
  EXPECT_LE(out.capacity(), data.size() - 1);
}

TEST(RichTextTest, DamagedStreamsAreRefused) {
  const std::vector<std::uint8_t> data(1000, 'x');
  std::vector<std::uint8_t> z = Compress(data);
  std::vector<std::uint8_t> out;
  // Cut anywhere: damaged, never a crash or a partial success.
  for (std::size_t n = 0; n < z.size(); ++n) {
    EXPECT_EQ(DwexInflateBounded(z.data(), n, 1 << 20, out), DwexInflateStatus::kDamaged) << n;
    EXPECT_TRUE(out.empty());
  }
  // Bytes after the end of the stream are ignored.
  std::vector<std::uint8_t> tail = z;
  tail.push_back(0x55);
  EXPECT_EQ(DwexInflateBounded(tail.data(), tail.size(), 1 << 20, out), DwexInflateStatus::kOk);
  EXPECT_EQ(out, data);
  // A flipped check sum is damage.
  z.back() ^= 1;
  EXPECT_EQ(DwexInflateBounded(z.data(), z.size(), 1 << 20, out), DwexInflateStatus::kDamaged);
  const std::vector<std::uint8_t> junk = velkin_test::Hex("01 02 03 04 05");
  EXPECT_EQ(DwexInflateBounded(junk.data(), junk.size(), 1 << 20, out), DwexInflateStatus::kDamaged);
}

TEST(RichTextTest, DecompressionBombIsRefusedWithMemoryHeldToTheLimit) {
  const std::vector<std::uint8_t> bomb = ZeroBomb(40);
  ASSERT_LT(bomb.size(), 1u << 20);
  std::vector<std::uint8_t> out;
  EXPECT_EQ(DwexInflateBounded(bomb.data(), bomb.size(), kDwexRichTextMaxOutput, out), DwexInflateStatus::kTooLarge);
  EXPECT_LE(out.size(), kDwexRichTextMaxOutput);
  EXPECT_LE(out.capacity(), kDwexRichTextMaxOutput);

  // As a received rich-text field it is refused and the reader moves past it.
  const std::string base64 = XOBRA_Base64EncodeToString(bomb.data(), bomb.size());
  const std::vector<std::uint8_t> field = velkin_test::Bytes().Lps(base64).U32(7).Get();
  DwexInputStream in(field.data(), field.size());
  DwexRichText rich;
  EXPECT_FALSE(DwexReadRichText(in, 0x80, rich));
  std::uint32_t next = 0;
  ASSERT_TRUE(in.ReadU32(next));
  EXPECT_EQ(next, 7u);
}

TEST(RichTextTest, PackThenReadGivesTheSameFields) {
  DwexRichText rich;
  rich.rtf = XOBRA_CString(u"{\\rtf1 \u0442}");
  rich.colour = 0xABCDEF;
  rich.alternative = XOBRA_CString(u"\u0442");
  std::string base64;
  ASSERT_TRUE(DwexPackRichText(rich, base64));
  const std::vector<std::uint8_t> field = velkin_test::Bytes().Lps(base64).Get();
  DwexInputStream in(field.data(), field.size());
  DwexRichText back;
  ASSERT_TRUE(DwexReadRichText(in, 0x8000, back));
  EXPECT_EQ(back.rtf, rich.rtf);
  EXPECT_EQ(back.colour, rich.colour);
  EXPECT_EQ(back.alternative, rich.alternative);
}

}  // namespace
