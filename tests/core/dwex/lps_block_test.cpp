// Packed string blocks: bytes written out by hand, the read rules (fewer
// requested than declared, tolerance, empty blocks, Base64) and the refusal
// of counts chosen by the peer.
#include "core/dwex/lps_block.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/core/dwex/dwex_test_bytes.h"

namespace {

using velkin_test::Bytes;
using velkin_test::Hex;

// Checks the block writers and readers against exact bytes. A block is a 32-bit little-endian
// length, then a count, then the items, each with a length prefix of its own. Items travel in
// reader-writer streams that already hold prefix and bytes, so the writer joins them and the
// reader splits them apart again. The fixed form works on an array of streams supplied by the
// caller, the list form on a container it fills itself. Written() and Unread() expose the stream
// contents for comparison.
std::vector<std::uint8_t> Written(XOBRA_CBufferOutputStream& out) {
  return std::vector<std::uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// Copies from the current read position without moving it, so looking at a stream does not consume
// it.
std::vector<std::uint8_t> Unread(XOBRA_CReaderWriter& rw) {
  const std::uint8_t* p = rw.GetData() + rw.GetReadPosition();
  return std::vector<std::uint8_t>(p, p + rw.GetUnreadSize());
}

// Stores the bytes as given and adds no length, so a caller that wants a well-formed item must
// include the four prefix bytes.
std::shared_ptr<XOBRA_CReaderWriter> Item(const std::vector<std::uint8_t>& bytes) {
  auto rw = std::make_shared<XOBRA_CReaderWriter>();
  rw->Write(bytes.data(), static_cast<int>(bytes.size()));
  return rw;
}

TEST(LpsBlockTest, WritesCountThenItemsInsideOneLps) {
  auto a = XOBRA_MakeLpsItemW(XOBRA_CString(u"ab"));
  auto b = XOBRA_MakeLpsItemA(XOBRA_CString(u"x"), CP_ACP);
  XOBRA_CBufferOutputStream out;
  // The array borrows raw pointers; a and b keep the streams alive through the call.
  std::array<XOBRA_CReaderWriter*, 2> items{a.get(), b.get()};
  ASSERT_TRUE(XOBRA_WriteLpsBlock(out, 0, 2, items));
  // The outer length 0x11 is 17: 4 for the count, 4 + 4 for the wide "ab" and 4 + 1 for "x". Item
  // lengths count bytes, not characters, so "ab" has length 4.
  EXPECT_EQ(Written(out), Hex("11 00 00 00  02 00 00 00  04 00 00 00 61 00 62 00  01 00 00 00 78"));
}

TEST(LpsBlockTest, GeoBlockOfTheLogin) {
  auto geo = XOBRA_MakeLpsItemA(XOBRA_CString(u"geo-list"), CP_ACP);
  XOBRA_CBufferOutputStream out;
  std::array<XOBRA_CReaderWriter*, 1> items{geo.get()};
  ASSERT_TRUE(XOBRA_WriteLpsBlock(out, 0, 1, items));
  // The outer length 0x10 is 16: 4 for the count, 4 for the item's length and 8 for its text.
  EXPECT_EQ(Written(out), Hex("10 00 00 00 01 00 00 00 08 00 00 00 67 65 6F 2D 6C 69 73 74"));
}

TEST(LpsBlockTest, Flag4WritesTheContentAsBase64) {
  auto a = Item(Hex("01 00 00 00 61"));
  auto b = Item(Hex("01 00 00 00 62"));
  XOBRA_CBufferOutputStream out;
  ASSERT_TRUE(XOBRA_WriteLpsBlockList(out, XOBRA_LPSBLOCK_ENCODE_BASE64, {a, b}));
  // content 02000000 01000000 61 01000000 62 -> "AgAAAAEAAABhAQAAAGI="
  EXPECT_EQ(Written(out), Bytes().Lps("AgAAAAEAAABhAQAAAGI=").Get());

  // Read back with flag 1: the same items.
  DwexInputStream in(out.GetData(), static_cast<std::size_t>(out.GetSize()));
  XOBRA_LpsBlockItems back;
  ASSERT_TRUE(XOBRA_ReadLpsBlockList(in, XOBRA_LPSBLOCK_DECODE_BASE64, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(Unread(*back[0]), Hex("01 00 00 00 61"));
  EXPECT_EQ(Unread(*back[1]), Hex("01 00 00 00 62"));
  EXPECT_TRUE(in.AtEnd());

  // The first stream stands at its end, so the fixed form needs a new one over the same bytes. The
  // flags are bits and can be combined.
  DwexInputStream again(out.GetData(), static_cast<std::size_t>(out.GetSize()));
  XOBRA_CReaderWriter x, y;
  std::array<XOBRA_CReaderWriter*, 2> outs{&x, &y};
  int count = 2;
  ASSERT_TRUE(XOBRA_ReadLpsBlock(again, XOBRA_LPSBLOCK_DECODE_BASE64 | XOBRA_LPSBLOCK_TOLERANT, &count, outs));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Unread(y), Hex("01 00 00 00 62"));
}

TEST(LpsBlockTest, WriterRefusesBadCountsAndMissingStreams) {
  auto a = Item(Hex("00 00 00 00"));
  std::array<XOBRA_CReaderWriter*, 1> one{a.get()};
  std::array<XOBRA_CReaderWriter*, 1> none{nullptr};
  struct Case {
    // Kept apart from the span's size because the two must be able to disagree, as in a count of 2
    // with one stream.
    int count;
    std::span<XOBRA_CReaderWriter* const> items;
  };
  // A count of 0 is refused here, although the reader accepts an empty block when no items are
  // wanted.
  const Case cases[] = {{-1, one}, {1001, one}, {1, none}, {2, one}, {0, {}}};
  for (const Case& c : cases) {
    XOBRA_CBufferOutputStream out;
    EXPECT_FALSE(XOBRA_WriteLpsBlock(out, 0, c.count, c.items)) << c.count;
    // Refusal comes before any output, so the caller's stream is not left with part of a block.
    EXPECT_EQ(out.GetSize(), 0);
  }
  XOBRA_CBufferOutputStream out;
  // The valid first item is not written either, so the null in second place is noticed before
  // output starts.
  EXPECT_FALSE(XOBRA_WriteLpsBlockList(out, 0, {a, nullptr}));
  EXPECT_EQ(out.GetSize(), 0);
}

// One table for XOBRA_ReadLpsBlock: the block, flags, the requested count;
// the result, the count reported and the items copied.
struct ReadCase {
  const char* name;
  std::vector<std::uint8_t> block;
  int flags;
  int requested;
  bool ok;
  // The count argument after the call. On success it is the number the block declares, 3 even when
  // 2 were requested; on failure it keeps the requested number.
  int reported;
  int copied;
};

// The last item is an empty string, which still takes four length bytes and counts as an item.
std::vector<std::uint8_t> ThreeItems() {
  Bytes content;
  content.U32(3).Lps("a").Lps("bc").Lps("");
  return Bytes().Lps(content.Get()).Get();
}

std::vector<std::uint8_t> OneItem() {
  Bytes content;
  content.U32(1).Lps("a");
  return Bytes().Lps(content.Get()).Get();
}

TEST(LpsBlockTest, ReadTable) {
  // Tolerance forgives a shortage of items and nothing else: asking for 2 of 1 then succeeds and
  // reports 1. Negative or huge counts and an outer length of 9 with 4 bytes left fail despite the
  // flag. The declared count is checked against the content even when fewer items are wanted, so
  // declaring 3 and holding 1 fails a request for 1.
  const std::vector<ReadCase> cases = {
      {"fewer requested than declared", ThreeItems(), 0, 2, true, 3, 2},
      {"all declared", ThreeItems(), 0, 3, true, 3, 3},
      {"more requested, strict", OneItem(), 0, 2, false, 2, 0},
      {"more requested, tolerant", OneItem(), XOBRA_LPSBLOCK_TOLERANT, 2, true, 1, 1},
      {"empty block, tolerant", Hex("00 00 00 00"), XOBRA_LPSBLOCK_TOLERANT, 1, true, 0, 0},
      {"empty block, strict, one wanted", Hex("00 00 00 00"), 0, 1, false, 1, 0},
      {"empty block, none wanted", Hex("00 00 00 00"), 0, 0, true, 0, 0},
      {"negative count", Bytes().Lps(Bytes().U32(0xFFFFFFFFu).Lps("a").Get()).Get(), XOBRA_LPSBLOCK_TOLERANT, 1,
       false, 1, 0},
      {"huge count", Bytes().Lps(Bytes().U32(0x7FFFFFFFu).Lps("a").Get()).Get(), XOBRA_LPSBLOCK_TOLERANT, 1,
       false, 1, 0},
      {"count beyond the content", Bytes().Lps(Bytes().U32(3).Lps("a").Get()).Get(), 0, 1, false, 1, 0},
      {"truncated item", Bytes().Lps(Bytes().U32(1).U32(9).Raw("ab").Get()).Get(), 0, 1, false, 1, 0},
      {"no count", Bytes().Lps("ab").Get(), 0, 1, false, 1, 0},
      {"outer longer than the input", Hex("09 00 00 00 01 00 00 00"), XOBRA_LPSBLOCK_TOLERANT, 1, false, 1, 0},
      {"bad base64", Bytes().Lps("====").Get(), XOBRA_LPSBLOCK_DECODE_BASE64, 1, false, 1, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    DwexInputStream in(c.block.data(), c.block.size());
    XOBRA_CReaderWriter s0, s1, s2;
    // There may be more streams than items requested; the surplus must stay empty, which the
    // copied total below checks.
    std::array<XOBRA_CReaderWriter*, 3> outs{&s0, &s1, &s2};
    int count = c.requested;
    EXPECT_EQ(XOBRA_ReadLpsBlock(in, c.flags, &count, outs), c.ok);
    EXPECT_EQ(count, c.reported);
    int copied = 0;
    // A copied item has at least its four length bytes, so an empty string counts too. For failed
    // reads the expected 0 means that no partial result is handed out.
    for (auto* s : outs) copied += s->GetUnreadSize() > 0 ? 1 : 0;
    EXPECT_EQ(copied, c.copied);
  }
}

TEST(LpsBlockTest, ReadCopiesItemsWithTheirLengths) {
  const std::vector<std::uint8_t> block = ThreeItems();
  DwexInputStream in(block.data(), block.size());
  XOBRA_CReaderWriter s0, s1;
  std::array<XOBRA_CReaderWriter*, 2> outs{&s0, &s1};
  int count = 2;
  ASSERT_TRUE(XOBRA_ReadLpsBlock(in, 0, &count, outs));
  // The length prefix is copied along with the text, so "a" arrives as five bytes and can be
  // written into another block as it is.
  EXPECT_EQ(Unread(s0), Hex("01 00 00 00 61"));
  EXPECT_EQ(Unread(s1), Hex("02 00 00 00 62 63"));
  EXPECT_TRUE(in.AtEnd());  // the whole block is consumed
}

TEST(LpsBlockTest, ReaderRefusesItsArgumentsWithoutReading) {
  const std::vector<std::uint8_t> block = OneItem();
  XOBRA_CReaderWriter s0;
  std::array<XOBRA_CReaderWriter*, 1> one{&s0};
  std::array<XOBRA_CReaderWriter*, 1> none{nullptr};
  // The count is passed by pointer, since the reader also reports through it, so the values need
  // variables.
  int minus = -1, big = 1001, two = 2, ok = 1;
  struct Case {
    int* count;
    std::span<XOBRA_CReaderWriter* const> outs;
  };
  const Case cases[] = {{nullptr, one}, {&minus, one}, {&big, one}, {&ok, none}, {&two, one}};
  for (const Case& c : cases) {
    DwexInputStream in(block.data(), block.size());
    EXPECT_FALSE(XOBRA_ReadLpsBlock(in, 0, c.count, c.outs));
    // Bad arguments are found before any input is consumed, so the stream can still be read from
    // the start.
    EXPECT_EQ(in.Position(), 0u);
  }
}

TEST(LpsBlockTest, ListReadsEveryDeclaredItemAndRefusesBadCounts) {
  {
    const std::vector<std::uint8_t> block = ThreeItems();
    DwexInputStream in(block.data(), block.size());
    XOBRA_LpsBlockItems items;
    ASSERT_TRUE(XOBRA_ReadLpsBlockList(in, 0, items));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(Unread(*items[2]), Hex("00 00 00 00"));
  }
  {
    const std::vector<std::uint8_t> empty = Hex("00 00 00 00");
    DwexInputStream in(empty.data(), empty.size());
    // Starts with an item in the list, so the empty result proves that the reader discards old
    // contents.
    XOBRA_LpsBlockItems items{Item({1})};
    ASSERT_TRUE(XOBRA_ReadLpsBlockList(in, XOBRA_LPSBLOCK_TOLERANT, items));
    EXPECT_TRUE(items.empty());
  }
  // The first two values are negative as signed 32-bit integers, the third is the largest positive
  // one, and 2 is just one more than the block holds. The list form has no requested count to
  // limit it, so the declared one must match the content, tolerant or not.
  for (std::uint32_t declared : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 2u}) {
    const std::vector<std::uint8_t> block = Bytes().Lps(Bytes().U32(declared).Lps("a").Get()).Get();
    DwexInputStream in(block.data(), block.size());
    XOBRA_LpsBlockItems items;
    EXPECT_FALSE(XOBRA_ReadLpsBlockList(in, XOBRA_LPSBLOCK_TOLERANT, items)) << declared;
  }
}

}  // namespace
