/*
 * Checks the byte streams, the reader-writer that joins them over one buffer, and the
 * length-prefixed strings (LPS) stored in them: a 32-bit little-endian byte count followed by that
 * many bytes. The reader-writer keeps separate read and write positions, so most tests fill it
 * with FromBytes, move a position, and then compare the answer, the positions and the remaining
 * bytes. Failed reads matter as much as good ones, since they may consume input yet must leave the
 * caller's target as specified. Text and blocks handed out by the read calls belong to the caller
 * and are released with std::free.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/runtime/containers/buffer_streams.h"
#include "core/runtime/containers/lps.h"
#include "core/runtime/containers/reader_writer.h"
#include "tests/support/hex_bytes.h"

using velkin_test::Bytes;

namespace {

// Copies the whole buffer, including bytes already read. The qualified GetSize call bypasses the
// override that counts unread bytes only. An empty buffer has no block, so a null pointer gives an
// empty result.
Bytes Contents(XOBRA_CReaderWriter& rw) {
  std::uint8_t* p = rw.GetData();
  return p ? Bytes(p, p + rw.XOBRA_CBufferOutputStream::GetSize()) : Bytes{};
}

XOBRA_CReaderWriter FromBytes(const Bytes& bytes) {
  XOBRA_CReaderWriter rw;
  // Append leaves the write position behind the data and the read position at 0, so the bytes can
  // be read at once and a later write goes to the end.
  rw.Append(bytes.data(), static_cast<int>(bytes.size()));
  return rw;
}

// Size of all data, read or not (the reader-writer's own GetSize answers the
// unread count).
int DataSize(XOBRA_CReaderWriter& rw) { return rw.XOBRA_CBufferOutputStream::GetSize(); }

}  // namespace

TEST(BufferStreamTest, SwapBytes) {
  EXPECT_EQ(XOBRA_SwapBytes32(0x01020304u), 0x04030201u);
  EXPECT_EQ(XOBRA_SwapBytes16(0x0102), 0x0201);
}

TEST(BufferStreamTest, TypedWritesAreLittleEndian) {
  XOBRA_CBufferOutputStream out;
  out.WriteByte(0xAB);
  out.WriteInt16(-2);
  out.WriteInt32(0x01020304);
  out.WriteUInt32(0xFFFFFFFEu);
  out.WriteInt64(0x0102030405060708LL);
  out.WriteUInt64(1);
  const Bytes expected{0xAB, 0xFE, 0xFF, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 8, 7, 6, 5, 4, 3, 2, 1,
                       1,    0,    0,    0, 0, 0, 0, 0};
  ASSERT_EQ(out.GetSize(), static_cast<int>(expected.size()));
  EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetSize()), expected);
}

TEST(BufferStreamTest, WriteAndReserveEdgeRules) {
  XOBRA_CBufferOutputStream out;
  const char data[] = "xyz";
  // Counts of 0 and below are ignored: Write answers 0, Reserve answers null, and the size stays
  // 0.
  EXPECT_EQ(out.Write(data, 0), 0);
  EXPECT_EQ(out.Write(data, -1), 0);
  EXPECT_EQ(out.Reserve(0), nullptr);
  EXPECT_EQ(out.Reserve(-3), nullptr);
  EXPECT_EQ(out.GetSize(), 0);
  EXPECT_EQ(out.Write(data, 3), 3);
  // Reserve adds the bytes to the stream at once and lets the caller fill them in place, so they
  // must be written before the stream is used. Another write could move the buffer and leave this
  // pointer dangling.
  auto* r = static_cast<std::uint8_t*>(out.Reserve(2));
  ASSERT_NE(r, nullptr);
  r[0] = 'a';
  r[1] = 'b';
  EXPECT_EQ(out.GetSize(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.GetData()), 5), "xyzab");
}

TEST(BufferStreamTest, InitialSizeIsFilledByTheFirstWrites) {
  // The eight bytes exist from the start while the write position is 0. Two 32-bit writes replace
  // them without growth, and the ninth byte is the first to enlarge the buffer.
  XOBRA_CBufferOutputStream out(8);
  EXPECT_EQ(out.GetSize(), 8);
  out.WriteUInt32(0x04030201u);
  EXPECT_EQ(out.GetSize(), 8);
  EXPECT_EQ(out.GetWritePosition(), 4);
  out.WriteUInt32(0x08070605u);
  out.WriteByte(9);
  EXPECT_EQ(out.GetSize(), 9);
  EXPECT_EQ(Bytes(out.GetData(), out.GetData() + 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(BufferStreamTest, LpsWriteForms) {
  XOBRA_CBufferOutputStream out;
  out.WriteLPS("ab");
  out.WriteLPSW(u"");
  // The prefix counts bytes, not characters: two UTF-16 units give a length of 4.
  out.WriteLPSW(u"\u0416z");
  out.WriteLPSString(u"q");
  out.WriteLPSData("\x01\x02", 2);
  // A null text is written like an empty one, as a zero length.
  out.WriteLPS(nullptr);
  XOBRA_LPS* block = XOBRA_CLPS::Create("hi");
  out.WriteLPSBuffer(block);
  // The block can be released right after the write because the stream has copied its bytes.
  std::free(block);
  const Bytes expected{2, 0, 0, 0, 'a', 'b',                    //
                       0, 0, 0, 0,                              // empty LPSW: four zero bytes
                       4, 0, 0, 0, 0x16, 0x04, 'z', 0,          //
                       2, 0, 0, 0, 'q', 0,                      //
                       2, 0, 0, 0, 1, 2,                        //
                       0, 0, 0, 0,                              //
                       2, 0, 0, 0, 'h', 'i'};
  EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetSize()), expected);
}

// Typed reads with short data: the bytes there are consumed, fill the low
// end of the value, and the flag says false.
TEST(BufferStreamTest, ShortTypedReads) {
  struct Case {
    Bytes data;
    int width;
    std::uint64_t value;
    XOBRA_BOOL ok;
  };
  const Case cases[] = {
      {{0x34, 0x12}, 4, 0x1234, 0},
      {{1, 2, 3, 4}, 4, 0x04030201, 1},
      {{1, 2, 3, 4, 5}, 4, 0x04030201, 1},
      {{}, 4, 0, 0},
      {{1, 2, 3, 4, 5, 6, 7}, 8, 0x07060504030201, 0},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 8, 0x0807060504030201, 1},
      {{0xFF}, 2, 0xFF, 0},
      {{0xFF, 0xFF}, 2, 0xFFFF, 1},
      {{}, 1, 0, 0},
      {{0x80}, 1, 0x80, 1},
  };
  for (const Case& c : cases) {
    XOBRA_CBufferInputStream in(c.data.data(), static_cast<int>(c.data.size()));
    // Neither 0 nor 1, so a read that forgets to set the flag is noticed.
    XOBRA_BOOL ok = 7;
    std::uint64_t value = 0;
    switch (c.width) {
      case 1: value = in.ReadByte(&ok); break;
      // The cast to 16 bits keeps the sign out of the 64-bit value: 0xFFFF reads as -1 and would
      // otherwise widen to all ones.
      case 2: value = static_cast<std::uint16_t>(in.ReadInt16(&ok)); break;
      case 4: value = in.ReadUInt32(&ok); break;
      default: value = in.ReadUInt64(&ok); break;
    }
    EXPECT_EQ(value, c.value) << c.width << "/" << c.data.size();
    EXPECT_EQ(ok, c.ok) << c.width << "/" << c.data.size();
    // A short read uses up what is there: 5 bytes less a width of 4 leave 1, while 2 bytes less 4
    // leave 0, not -2.
    const int expectedLeft = std::max(static_cast<int>(c.data.size()) - c.width, 0);
    EXPECT_EQ(in.GetAvailable(), expectedLeft);
  }
  // Without a flag a short read silently yields the partial value.
  const Bytes two{0x34, 0x12};
  XOBRA_CBufferInputStream in(two.data(), 2);
  EXPECT_EQ(in.ReadInt32(), 0x1234);
  EXPECT_EQ(in.GetAvailable(), 0);
  // Signed forms.
  const Bytes neg{0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF};
  XOBRA_CBufferInputStream sin(neg.data(), 6);
  EXPECT_EQ(sin.ReadInt32(), -2);
  EXPECT_EQ(sin.ReadInt16(), -2);
}

TEST(BufferStreamTest, ReadCopiesWhatIsThere) {
  const Bytes data{1, 2, 3};
  XOBRA_CBufferInputStream in(data.data(), 3);
  std::uint8_t buf[8] = {};
  EXPECT_EQ(in.Read(buf, -1), 0);
  EXPECT_EQ(in.Read(buf, 2), 2);
  // Asks for 8 with one byte left: the answer is the count actually copied, and that byte lands at
  // the start of buf.
  EXPECT_EQ(in.Read(buf, 8), 1);
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(in.Read(buf, 8), 0);
  // GetData answers the start of the input, however far reading has gone.
  EXPECT_EQ(in.GetData(), data.data());
  // A null pointer makes the stream empty, whatever size is given with it.
  XOBRA_CBufferInputStream empty(nullptr, 5);
  EXPECT_EQ(empty.GetAvailable(), 0);
}

// ReadLPSRaw and every read built on it: what is consumed, what is answered.
TEST(BufferStreamTest, LpsRawRules) {
  struct Case {
    const char* name;
    Bytes data;
    int answer;
    int consumed;
  };
  const Case cases[] = {
      {"complete", {3, 0, 0, 0, 'a', 'b', 'c', 'x'}, 7, 7},
      {"empty", {0, 0, 0, 0}, 4, 4},
      {"short length", {3, 0, 0}, 0, 3},
      {"ten announced nine present", {10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 4},
      {"negative", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, 0, 4},
      {"top bit", {0, 0, 0, 0x80, 1}, 0, 4},
  };
  for (const Case& c : cases) {
    XOBRA_CReaderWriter rw = FromBytes(c.data);
    XOBRA_LPS* block = reinterpret_cast<XOBRA_LPS*>(0x1);  // must stay untouched on failure
    const int answer = rw.ReadLPSRaw(&block);
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(rw.GetReadPosition(), c.consumed) << c.name;
    if (answer) {
      // The answer includes the four length bytes, whereas Length() counts the content alone.
      EXPECT_EQ(static_cast<int>(block->Length()) + 4, answer) << c.name;
      EXPECT_EQ(std::memcmp(block->Bytes(), c.data.data() + 4, block->Length()), 0) << c.name;
      std::free(block);
    } else {
      EXPECT_EQ(block, reinterpret_cast<XOBRA_LPS*>(0x1)) << c.name;
    }
  }
}

TEST(BufferStreamTest, LpsTextReads) {
  // Five-byte LPS whose third byte is zero: ReadLPSAlloc answers 2.
  XOBRA_CReaderWriter rw = FromBytes({5, 0, 0, 0, 'a', 'b', 0, 'c', 'd'});
  char* text = nullptr;
  // The answer is the text length up to the first zero byte, not the announced 5. All nine bytes
  // are consumed all the same.
  EXPECT_EQ(rw.ReadLPSAlloc(&text), 2);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "ab");
  std::free(text);
  EXPECT_EQ(rw.GetAvailable(), 0);

  // An empty LPS is an empty text; ReadLPSString answers 0 and empties.
  XOBRA_CReaderWriter empty = FromBytes({0, 0, 0, 0, 0, 0, 0, 0});
  XOBRA_CString s(u"old");
  // An answer of 0 does not tell an empty string from a failed read. ReadLPSA does: it gives an
  // allocated empty text for the first and null for the second.
  EXPECT_EQ(empty.ReadLPSString(s, CP_UTF8), 0);
  EXPECT_TRUE(s.IsEmpty());
  char* e = empty.ReadLPSA();
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e, "");
  std::free(e);

  // A bad LPS empties the target and answers 0.
  XOBRA_CReaderWriter bad = FromBytes({9, 0, 0, 0, 'a'});
  s = u"old";
  // The old text must not survive a failed read, or the caller could take it for the new value.
  EXPECT_EQ(bad.ReadLPSString(s, CP_UTF8), 0);
  EXPECT_TRUE(s.IsEmpty());
  XOBRA_CReaderWriter bad2 = FromBytes({9, 0, 0, 0, 'a'});
  EXPECT_EQ(bad2.ReadLPSA(), nullptr);
  XOBRA_CReaderWriter bad3 = FromBytes({9, 0, 0, 0, 'a'});
  EXPECT_EQ(bad3.ReadLPSW(), nullptr);
  char16_t* untouched = nullptr;
  XOBRA_CReaderWriter bad4 = FromBytes({1});
  // Unlike the string form, which empties its target, this one leaves the caller's pointer as it
  // was.
  EXPECT_EQ(bad4.ReadLPSWAlloc(&untouched), 0);
  EXPECT_EQ(untouched, nullptr);

  // Code pages: 1251 and UTF-8 into UTF-16, UTF-16 into 1251.
  XOBRA_CReaderWriter cp = FromBytes({2, 0, 0, 0, 0xC0, 0xE1,        //
                                      2, 0, 0, 0, 0xD0, 0x96,        //
                                      4, 0, 0, 0, 0x10, 0x04, 'a', 0,  //
                                      4, 0, 0, 0, 0x10, 0x04, 0x31, 0x04,  //
                                      3, 0, 0, 0, 'a', 0, 'b'});
  // The five strings are read one after another from the same stream, so each call relies on the
  // previous one having consumed exactly its own block.
  char16_t* w = cp.ReadLPSToWide(1251);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::u16string(w), u"\u0410\u0431");
  std::free(w);
  // The answer counts UTF-16 units: the two UTF-8 bytes D0 96 make the single unit U+0416.
  EXPECT_EQ(cp.ReadLPSString(s, CP_UTF8), 1);
  EXPECT_EQ(s, XOBRA_CString(u"\u0416"));
  char* m = cp.ReadLPSWToMultiByte(1251);
  ASSERT_NE(m, nullptr);
  // The literal is split because a hex escape takes in every hex digit that follows, and 'a' is
  // one.
  EXPECT_STREQ(m, "\xC0" "a");
  std::free(m);
  EXPECT_EQ(cp.ReadLPSWString(s), 2);
  EXPECT_EQ(s, XOBRA_CString(u"\u0410\u0431"));
  // An odd byte count: the last byte is dropped from the UTF-16 text.
  char16_t* odd = nullptr;
  EXPECT_EQ(cp.ReadLPSWAlloc(&odd), 1);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(std::u16string(odd), u"a");
  std::free(odd);
}

TEST(BufferStreamTest, LpsBufferAndReadThrough) {
  XOBRA_CReaderWriter rw = FromBytes({2, 0, 0, 0, 'h', 'i', 'G', 'E', 'T', '\r', '\n', 'x'});
  XOBRA_LPS* block = rw.ReadLPSBuffer();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->Length(), 2u);
  std::free(block);
  char dest[16] = {};
  // The match includes the delimiter, so "GET\r\n" needs 5 bytes and a capacity of 4 is refused.
  // Neither this refusal nor a missing delimiter consumes anything, so the caller can try again
  // with more room.
  EXPECT_EQ(rw.ReadThrough(dest, 4, "\r\n", 2), 0);  // does not fit
  EXPECT_EQ(rw.ReadThrough(dest, 16, "zz", 2), 0);   // absent
  EXPECT_EQ(rw.GetAvailable(), 6);
  // A capacity of exactly 5 is enough: the copied bytes get no terminator.
  EXPECT_EQ(rw.ReadThrough(dest, 5, "\r\n", 2), 5);
  EXPECT_EQ(std::string(dest, 5), "GET\r\n");
  EXPECT_EQ(rw.GetAvailable(), 1);
}

// Origin 0 counts from the current position, 1 from the end, and other values such as 2 and 7 from
// the start. The target may lie between 0 and the size, both included: from 2 in six bytes, 3 on
// gives 5, while 5 on would give 7 and is refused. A refused seek leaves the position alone, also
// when the sum would overflow an int.
TEST(ReaderWriterTest, SeekTable) {
  struct Case {
    int start, offset, origin;
    bool ok;
    int position;
  };
  const Case cases[] = {
      {2, 0, 1, true, 6},   {2, 1, 1, false, 2}, {2, -6, 1, true, 0}, {2, -7, 1, false, 2},
      {2, 3, 0, true, 5},   {2, -2, 0, true, 0}, {2, -3, 0, false, 2}, {2, 5, 0, false, 2},
      {2, 6, 2, true, 6},   {2, 1, 7, true, 1},  {2, -1, 2, false, 2}, {2, 0x7FFFFFFF, 0, false, 2},
  };
  for (const Case& c : cases) {
    XOBRA_CReaderWriter rw = FromBytes({1, 2, 3, 4, 5, 6});
    // Puts the read position at the row's start, so that relative moves and refused ones have a
    // known place to work from.
    ASSERT_TRUE(rw.Seek(c.start, 2));
    EXPECT_EQ(rw.Seek(c.offset, c.origin), c.ok) << c.offset << "," << c.origin;
    EXPECT_EQ(rw.GetReadPosition(), c.position) << c.offset << "," << c.origin;
  }
}

TEST(ReaderWriterTest, SeekWriteOverwrites) {
  XOBRA_CReaderWriter rw = FromBytes({1, 2, 3, 4});
  EXPECT_EQ(rw.GetWritePosition(), 4);
  EXPECT_TRUE(rw.SeekWrite(1, 2));
  rw.WriteByte(9);
  EXPECT_EQ(Contents(rw), (Bytes{1, 9, 3, 4}));
  // One before the end is position 3. The two bytes written there replace the 4 and extend the
  // data by one, to a size of 5.
  EXPECT_TRUE(rw.SeekWrite(-1, 1));
  rw.WriteInt16(0x0807);
  EXPECT_EQ(Contents(rw), (Bytes{1, 9, 3, 7, 8}));
  // Positions behind the end or below 0 are refused and the write position stays at 5, so a write
  // cannot leave a gap.
  EXPECT_FALSE(rw.SeekWrite(1, 1));
  EXPECT_FALSE(rw.SeekWrite(-6, 0));
  EXPECT_EQ(rw.GetWritePosition(), 5);
  // Reading starts at the first byte: none of the write seeks moved the read position.
  EXPECT_EQ(rw.ReadInt32(), 0x07030901);
}

TEST(ReaderWriterTest, GetSizeIsTheUnreadCount) {
  XOBRA_CReaderWriter rw = FromBytes({1, 2, 3, 4, 5});
  EXPECT_EQ(rw.GetSize(), 5);
  rw.ReadInt16();
  // Two of the five bytes are read, so GetSize answers 3, while the data itself still holds 5.
  EXPECT_EQ(rw.GetSize(), 3);
  EXPECT_EQ(rw.GetUnreadSize(), 3);
  EXPECT_EQ(DataSize(rw), 5);
  XOBRA_COutputStream& out = rw;
  // The override also applies through the base class reference, so code that sees only an output
  // stream gets the unread count as well.
  EXPECT_EQ(out.GetSize(), 3);
}

TEST(ReaderWriterTest, CompactDropsReadBytes) {
  XOBRA_CReaderWriter rw = FromBytes({1, 2, 3, 4, 5});
  rw.ReadInt16();
  EXPECT_EQ(rw.Compact(), 3);
  EXPECT_EQ(rw.GetReadPosition(), 0);
  // Both positions move down by the two dropped bytes: the write position goes from 5 to 3 and
  // still marks the end, so the next byte is appended.
  EXPECT_EQ(rw.GetWritePosition(), 3);
  EXPECT_EQ(Contents(rw), (Bytes{3, 4, 5}));
  rw.WriteByte(6);
  EXPECT_EQ(Contents(rw), (Bytes{3, 4, 5, 6}));
  // Everything read: an empty buffer, both positions 0, no block.
  rw.ReadInt32();
  EXPECT_EQ(rw.Compact(), 0);
  // Once everything is read the block itself is released, so pointers taken from GetData earlier
  // are no longer valid.
  EXPECT_EQ(rw.GetData(), nullptr);
  EXPECT_EQ(rw.GetReadPosition(), 0);
  EXPECT_EQ(rw.GetWritePosition(), 0);
  EXPECT_EQ(DataSize(rw), 0);
  rw.WriteByte(7);
  EXPECT_EQ(rw.ReadByte(), 7);
  // The write position does not go below 0.
  XOBRA_CReaderWriter w = FromBytes({1, 2, 3, 4});
  w.SeekWrite(1, 2);
  w.Seek(3, 2);
  // The write position is 1 and three bytes are dropped, which would give -2; it stops at 0.
  EXPECT_EQ(w.Compact(), 1);
  EXPECT_EQ(w.GetWritePosition(), 0);
}

// Truncate only shortens. It answers the resulting size, pulls back a position that would lie
// behind the new end, and treats a negative size as 0.
TEST(ReaderWriterTest, TruncateTable) {
  struct Case {
    int size, read, write, truncate;
    int answer, read_after, write_after;
  };
  const Case cases[] = {
      {6, 4, 5, 2, 2, 2, 2},   // below both positions: both pulled back
      {6, 1, 5, 3, 3, 1, 3},   // only the write position
      {6, 4, 5, 6, 6, 4, 5},   // at the size: nothing changes
      {6, 4, 5, 10, 6, 4, 5},  // larger: nothing changes
      {6, 4, 5, 0, 0, 0, 0},
      {6, 4, 5, -3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    XOBRA_CReaderWriter rw = FromBytes(Bytes(c.size, 0xAA));
    // Both positions are set apart from each other, so a row can put the cut below both, between
    // them or above them.
    rw.Seek(c.read, 2);
    rw.SeekWrite(c.write, 2);
    EXPECT_EQ(rw.Truncate(c.truncate), c.answer) << c.truncate;
    EXPECT_EQ(rw.GetReadPosition(), c.read_after) << c.truncate;
    EXPECT_EQ(rw.GetWritePosition(), c.write_after) << c.truncate;
    EXPECT_EQ(DataSize(rw), c.answer);
  }
}

TEST(ReaderWriterTest, TakeBytesAndPutBack) {
  XOBRA_CReaderWriter rw = FromBytes({1, 2, 3, 4, 5});
  // The answer points at the first byte taken, inside the buffer, so it holds only until the
  // buffer is changed.
  std::uint8_t* p = rw.TakeBytes(2);
  EXPECT_EQ(p, rw.GetData());
  EXPECT_EQ(rw.GetReadPosition(), 2);
  // Four bytes are asked for with three unread. The pointer alone does not show the refusal; a
  // caller has to compare the read position or check the unread count first.
  p = rw.TakeBytes(4);  // does not fit: same pointer, no move
  EXPECT_EQ(p, rw.GetData() + 2);
  EXPECT_EQ(rw.GetReadPosition(), 2);
  p = rw.TakeBytes(-1);  // all unread
  EXPECT_EQ(*p, 3);
  EXPECT_EQ(rw.GetReadPosition(), 5);
  // Moves the read position from 5 back to 3 and answers the byte now next in line, which is 4.
  p = rw.PutBack(2);
  EXPECT_EQ(*p, 4);
  EXPECT_EQ(rw.GetReadPosition(), 3);
  p = rw.PutBack(4);  // below 0: refused
  EXPECT_EQ(rw.GetReadPosition(), 3);
  EXPECT_EQ(p, rw.GetData() + 3);
  p = rw.PutBack(-1);  // all read bytes
  EXPECT_EQ(rw.GetReadPosition(), 0);
  EXPECT_EQ(p, rw.GetData());
  EXPECT_EQ(rw.DataAt(4), rw.GetData() + 4);
}

TEST(ReaderWriterTest, GrowAndAllocFilled) {
  XOBRA_CReaderWriter rw = FromBytes({1, 2});
  EXPECT_EQ(rw.Grow(-1), nullptr);
  // Growing by 0 is no failure: it answers the start of the data, unlike a negative count, which
  // gives null.
  EXPECT_EQ(rw.Grow(0), rw.GetData());
  std::uint8_t* p = rw.AllocFilled(3, 0x7F);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, rw.GetData() + 2);
  EXPECT_EQ(Contents(rw), (Bytes{1, 2, 0x7F, 0x7F, 0x7F}));
  // The filler is appended behind the data, but the write position stays in front of it, so the
  // next typed write would replace filler bytes instead of adding to the end.
  EXPECT_EQ(rw.GetWritePosition(), 2);  // unchanged
  EXPECT_EQ(rw.GetAvailable(), 5);
  // Grow answers the first of the new bytes. They lie at offsets 5 and 6, behind the two original
  // bytes and the three filler bytes.
  std::uint8_t* g = rw.Grow(2);
  g[0] = 8;
  g[1] = 9;
  EXPECT_EQ(DataSize(rw), 7);
  EXPECT_EQ(Contents(rw)[6], 9);
}

TEST(ReaderWriterTest, AppendOfItsOwnBytesSurvivesGrowth) {
  XOBRA_CReaderWriter rw;
  const std::string seed(100, 'x');
  rw.Append(seed.data(), 100);
  // The source lies in the buffer that has to grow, so Append must still have the old bytes after
  // a move to a larger block. Six doublings take 100 bytes to 100 * 64 = 6400.
  for (int i = 0; i < 6; ++i) rw.Append(rw.GetData(), DataSize(rw));
  EXPECT_EQ(DataSize(rw), 6400);
  for (std::uint8_t b : Contents(rw)) ASSERT_EQ(b, 'x');
}

TEST(ReaderWriterTest, CopiesCarryBytesAndPositions) {
  XOBRA_CReaderWriter rw = FromBytes({1, 2, 3, 4});
  rw.ReadByte();
  rw.SeekWrite(2, 2);
  XOBRA_CReaderWriter copy(rw);
  // Each copy owns its block: a shared one would let the later write through one object change the
  // other.
  EXPECT_NE(copy.GetData(), rw.GetData());
  EXPECT_EQ(Contents(copy), Contents(rw));
  EXPECT_EQ(copy.GetReadPosition(), 1);
  EXPECT_EQ(copy.GetWritePosition(), 2);
  XOBRA_CReaderWriter assigned;
  assigned = copy;
  // The read position came along through both copies, so reading goes on with the second byte.
  EXPECT_EQ(assigned.ReadByte(), 2);
  copy.WriteByte(9);
  EXPECT_EQ(Contents(rw), (Bytes{1, 2, 3, 4}));
  assigned = XOBRA_CReaderWriter();
  EXPECT_EQ(DataSize(assigned), 0);
  EXPECT_EQ(assigned.GetAvailable(), 0);
}

TEST(ReaderWriterTest, CopyLpsTo) {
  XOBRA_CReaderWriter rw = FromBytes({2, 0, 0, 0, 'h', 'i', 5, 0, 0, 0, 'x'});
  XOBRA_CReaderWriter target;
  // Copies length field and content together, 4 + 2 = 6 bytes. The next string announces 5 bytes
  // with one present, so the answer is 0 and nothing, not even its length, reaches the target.
  EXPECT_EQ(rw.CopyLPSTo(target), 6);
  EXPECT_EQ(Contents(target), (Bytes{2, 0, 0, 0, 'h', 'i'}));
  EXPECT_EQ(rw.CopyLPSTo(target), 0);
  EXPECT_EQ(DataSize(target), 6);
}

// Fixed-size LPSW fields, byte for byte.
TEST(ReaderWriterTest, FixedLpswImages) {
  struct Case {
    std::u16string text;
    int size;
    Bytes image;
    std::u16string read_back;
  };
  const Case cases[] = {
      {u"abcdef", 10, {10, 0, 0, 0, 6, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0}, u"abc"},
      {u"a", 10, {10, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 0, 0, 0, 0}, u"a"},
      {u"", 6, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0}, u""},
      {u"abc", 4, {4, 0, 0, 0, 0, 0, 0, 0}, u""},
      {u"ab", 5, {5, 0, 0, 0, 0, 0, 0, 0, 0}, u""},
  };
  for (const Case& c : cases) {
    XOBRA_CReaderWriter rw;
    rw.WriteFixedLPSW(XOBRA_CString(std::u16string_view(c.text)), c.size);
    EXPECT_EQ(Contents(rw), c.image) << c.size;
    XOBRA_CString got(u"old");
    // The answer is S without the four bytes of the outer length, although these are consumed as
    // well.
    EXPECT_EQ(rw.ReadFixedLPSW(got, c.size), c.size);
    EXPECT_EQ(got, XOBRA_CString(std::u16string_view(c.read_back)));
    EXPECT_EQ(rw.GetAvailable(), 0);
  }
  XOBRA_CReaderWriter none;
  // A size of 0 writes nothing at all, not even a length field.
  none.WriteFixedLPSW(XOBRA_CString(u"abc"), 0);
  EXPECT_EQ(DataSize(none), 0);
}

TEST(ReaderWriterTest, FixedLpswRefusals) {
  XOBRA_CString s(u"keep");
  XOBRA_CReaderWriter zero = FromBytes({10, 0, 0, 0});
  EXPECT_EQ(zero.ReadFixedLPSW(s, 0), 0);
  EXPECT_EQ(zero.GetReadPosition(), 0);  // S = 0 reads nothing
  // Outer block of another size: refused, outer block consumed.
  XOBRA_CReaderWriter other = FromBytes({6, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 'x'});
  // The block says 6 where 10 is expected. Its 4 + 6 bytes are skipped, so the stream stands at
  // the 'x' behind it, and the target keeps its text.
  EXPECT_EQ(other.ReadFixedLPSW(s, 10), 0);
  EXPECT_EQ(other.GetReadPosition(), 10);
  EXPECT_EQ(s, XOBRA_CString(u"keep"));
  // Inner LPSW longer than the field.
  XOBRA_CReaderWriter inner = FromBytes({6, 0, 0, 0, 8, 0, 0, 0, 'a', 0});
  // The inner string announces 8 bytes, but only 2 of the 6 in the field remain after its length.
  EXPECT_EQ(inner.ReadFixedLPSW(s, 6), 0);
  // Outer block cut short.
  XOBRA_CReaderWriter cut = FromBytes({10, 0, 0, 0, 2, 0});
  EXPECT_EQ(cut.ReadFixedLPSW(s, 10), 0);
}

// Each helper makes a reader-writer that already holds one encoded value. The temporary lasts
// until the end of the expression, long enough for Contents to copy its bytes.
TEST(ReaderWriterTest, ReadyMadePieces) {
  EXPECT_EQ(Contents(*XOBRA_MakeInt(0x01020304u)), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(Contents(*XOBRA_MakeIntLPS(7)), (Bytes{4, 0, 0, 0, 7, 0, 0, 0}));
  EXPECT_EQ(Contents(*XOBRA_MakeLPS("ab")), (Bytes{2, 0, 0, 0, 'a', 'b'}));
  EXPECT_EQ(Contents(*XOBRA_MakeLPSW(u"a")), (Bytes{2, 0, 0, 0, 'a', 0}));
}

TEST(ReaderWriterTest, ReadWideZ) {
  XOBRA_CReaderWriter rw = FromBytes({'a', 0, 0x16, 0x04, 0, 0, 'b', 0, 'c'});
  XOBRA_CString s;
  s.ReadWideZ(rw);
  EXPECT_EQ(s, XOBRA_CString(u"a\u0416"));
  EXPECT_EQ(rw.GetReadPosition(), 6);  // the zero unit is consumed
  // Takes 'b' and then finds half a unit: the lone 'c' is consumed and dropped, and the text so
  // far is kept.
  s.ReadWideZ(rw);                     // ends at the short read
  EXPECT_EQ(s, XOBRA_CString(u"b"));
  EXPECT_EQ(rw.GetAvailable(), 0);
}

TEST(LpsTest, ReadFromSizes) {
  XOBRA_CLPS lps;
  // An unused object counts the length field it would write, hence 4, though it has no block yet.
  EXPECT_EQ(lps.GetSize(), 4u);
  EXPECT_EQ(lps.GetBlock(), nullptr);
  XOBRA_CReaderWriter rw = FromBytes({3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0});
  EXPECT_EQ(lps.ReadFrom(rw), 3u);
  EXPECT_EQ(lps.GetSize(), 7u);
  EXPECT_EQ(lps.ToString(CP_UTF8), XOBRA_CString(u"abc"));
  // ReadFrom answers 0 for an empty string and for a failure alike. GetSize tells them apart: 4
  // after the empty string, 0 after the failure.
  EXPECT_EQ(lps.ReadFrom(rw), 0u);  // an empty string is a success with L = 0
  EXPECT_EQ(lps.GetSize(), 4u);
  EXPECT_TRUE(lps.ToString(CP_UTF8).IsEmpty());
  EXPECT_EQ(lps.ReadFrom(rw), 0u);  // nothing left: failure
  EXPECT_EQ(lps.GetSize(), 0u);
}

TEST(LpsTest, ReadFromRefusesHugeAndShortLengths) {
  const Bytes cases[] = {
      {0xFC, 0xFF, 0xFF, 0xEF, 1, 2},  // 0xEFFFFFFC: L + 4 reaches 0xF0000000
      {0xFF, 0xFF, 0xFF, 0xFF, 1, 2},  // L + 4 wraps below 4
      {0xFD, 0xFF, 0xFF, 0xFF},
      {5, 0, 0, 0, 1, 2},              // fewer than L bytes left
      {5, 0},                          // short length field
  };
  for (const Bytes& data : cases) {
    XOBRA_CReaderWriter rw = FromBytes(data);
    XOBRA_CLPS lps;
    // The length has to be checked before 4 is added to it: 0xFFFFFFFF + 4 wraps to 3, which would
    // pass for a tiny block while the content is taken to be huge.
    EXPECT_EQ(lps.ReadFrom(rw), 0u);
    EXPECT_EQ(lps.GetSize(), 0u);
    EXPECT_EQ(lps.GetBlock(), nullptr);
  }
}

TEST(LpsTest, SetCopyAndConversions) {
  XOBRA_LPS* block = XOBRA_CLPS::Create("\xC0\xE1");
  ASSERT_NE(block, nullptr);
  XOBRA_CLPS lps;
  EXPECT_EQ(lps.Set(block), 2u);
  // After Set the size is the content alone, 2, whereas ReadFrom counts the four length bytes too.
  // Code that uses GetSize has to know which way the object was filled.
  EXPECT_EQ(lps.GetSize(), 2u);
  EXPECT_NE(lps.GetBlock(), block);  // copied
  EXPECT_EQ(lps.ToString(1251), XOBRA_CString(u"\u0410\u0431"));
  // The same two bytes without a code page: C0 E1 taken as one little-endian UTF-16 unit is
  // 0xE1C0.
  EXPECT_EQ(lps.ToWideString(), XOBRA_CString(u"\uE1C0"));
  XOBRA_CLPS copy(lps);
  EXPECT_NE(copy.GetBlock(), lps.GetBlock());
  EXPECT_EQ(copy.GetSize(), 2u);
  XOBRA_CLPS assigned;
  assigned = copy;
  EXPECT_EQ(assigned.ToString(1251), XOBRA_CString(u"\u0410\u0431"));
  // A null block is refused and the earlier content stays; Set does not serve to clear the object.
  EXPECT_EQ(lps.Set(nullptr), 0u);
  EXPECT_EQ(lps.GetSize(), 2u);

  char* c = XOBRA_LPSToCString(block);
  EXPECT_STREQ(c, "\xC0\xE1");
  std::free(c);
  char16_t* w = XOBRA_LPSToWideString(block);
  EXPECT_EQ(std::u16string(w), u"\uE1C0");
  std::free(w);
  XOBRA_LPS* dup = XOBRA_LPSDuplicate(block);
  EXPECT_EQ(dup->Length(), 2u);
  // The duplicate is a separate allocation with the same bytes, so it and the original are each
  // freed once.
  EXPECT_EQ(std::memcmp(dup->Bytes(), block->Bytes(), 2), 0);
  std::free(dup);
  EXPECT_EQ(XOBRA_LPSDuplicate(nullptr), nullptr);
  EXPECT_EQ(XOBRA_LPSToCString(nullptr), nullptr);

  char16_t buf[8];
  // The room is counted in UTF-16 units and includes the terminator: two characters need 3, so 8
  // is enough and 2 is not. The answer leaves the terminator out.
  EXPECT_EQ(XOBRA_LPSConvertToWide(block, 1251, buf, 8), 2);
  EXPECT_EQ(std::u16string(buf), u"\u0410\u0431");
  EXPECT_EQ(XOBRA_LPSConvertToWide(block, 1251, buf, 2), 0);  // no room for the terminator
  XOBRA_LPS* empty = XOBRA_CLPS::Create("");
  buf[0] = u'x';
  // Here 0 means an empty text, not a failure, and the terminator is still written; the 'x' put
  // there beforehand shows it.
  EXPECT_EQ(XOBRA_LPSConvertToWide(empty, CP_UTF8, buf, 8), 0);
  EXPECT_EQ(buf[0], u'\0');
  std::free(empty);
  std::free(block);
}

// Random bytes read with random operations: every read stays inside the
// data (run under AddressSanitizer in CI).
TEST(StreamRobustnessTest, RandomReads) {
  // The fixed seed lets a failing round be repeated with the same build.
  std::mt19937 rng(77);
  for (int round = 0; round < 2000; ++round) {
    Bytes data(rng() % 48);
    // About one byte in four is drawn from 0 to 11, which makes small values more frequent than in
    // even noise.
    for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() % 12 : rng());
    XOBRA_CReaderWriter rw = FromBytes(data);
    for (int step = 0; step < 12; ++step) {
      XOBRA_BOOL ok;
      switch (rng() % 10) {
        case 0: rw.ReadInt64(&ok); break;
        // A failed read gives null, which std::free accepts, so the result needs no check.
        case 1: std::free(rw.ReadLPSA()); break;
        case 2: std::free(rw.ReadLPSW()); break;
        case 3: std::free(rw.ReadLPSToWide(1251)); break;
        case 4: {
          XOBRA_CString s;
          rw.ReadFixedLPSW(s, static_cast<int>(rng() % 20));
          break;
        }
        case 5: {
          XOBRA_CLPS lps;
          lps.ReadFrom(rw);
          break;
        }
        // Offsets run from -10 to 9 over the three origins, so many seeks are refused and the
        // later steps start from an unchanged position.
        case 6: rw.Seek(static_cast<int>(rng() % 20) - 10, static_cast<int>(rng() % 3)); break;
        // Runs from -1 to 6: -1 puts back all read bytes, and larger counts may reach below 0 and
        // be refused.
        case 7: rw.PutBack(static_cast<int>(rng() % 8) - 1); break;
        case 8: {
          XOBRA_CString s;
          rw.ReadLPSString(s, CP_UTF8);
          break;
        }
        default: rw.Compact(); break;
      }
      // Checked after each step, because operations follow each other on the same object: the read
      // position has to stay between 0 and the size also after a refused or half-finished read.
      ASSERT_GE(rw.GetAvailable(), 0);
      ASSERT_LE(rw.GetReadPosition(), DataSize(rw));
    }
  }
}
