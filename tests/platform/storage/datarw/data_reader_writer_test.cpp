/*
 * Pins the exact byte images of the typed writer and reader, so a mistake that both sides share,
 * which a round trip alone would hide, still shows as a wrong byte. The writer collects values
 * until DetachBuffer hands them over as one buffer; the reader is built on such a buffer and moves
 * forward through it. Byte order and text encoding are settings of each object, and a switch of
 * encoding midway affects only the strings that follow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/core/exception.h"
#include "platform/storage/data_reader.h"
#include "platform/storage/data_writer.h"
#include "tests/support/hex_bytes.h"

using platform::make;
using platform::storage::ByteOrder;
using platform::storage::DataReader;
using platform::storage::DataWriter;
using platform::storage::UnicodeEncoding;
using velkin_test::Bytes;

TEST(DataWriterTest, WritesBigEndianByDefault) {
  auto w = make<DataWriter>();
  EXPECT_EQ(w->ByteOrder(), ByteOrder::BigEndian);
  w->WriteByte(0xAB);
  // In 16 bits -2 is 0xFFFE, so the big-endian image is FF FE.
  w->WriteInt16(-2);
  w->WriteUInt32(0x01020304u);
  w->WriteInt64(0x0102030405060708LL);
  w->WriteBytes(Bytes{9, 8});
  // Seventeen bytes: WriteBytes adds its two raw bytes with no length before them.
  EXPECT_EQ(w->UnstoredBufferLength(), 1u + 2 + 4 + 8 + 2);
  EXPECT_EQ(w->DetachBuffer(),
            (Bytes{0xAB, 0xFF, 0xFE, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8}));
  // Detaching empties the writer but leaves it usable: the next value starts a new buffer.
  EXPECT_EQ(w->UnstoredBufferLength(), 0u);
  w->WriteUInt16(0x1234);
  EXPECT_EQ(w->DetachBuffer(), (Bytes{0x12, 0x34}));
}

TEST(DataWriterTest, LittleEndianAndStrings) {
  auto w = make<DataWriter>();
  w->ByteOrder(ByteOrder::LittleEndian);
  w->WriteUInt32(0x01020304u);
  // The result counts bytes written, not characters: one for the letter a and two for U+0416.
  EXPECT_EQ(w->WriteString(u"a\u0416"), 3u);  // UTF-8 by default: 61 D0 96
  w->UnicodeEncoding(UnicodeEncoding::Utf16LE);
  // Measuring writes nothing: no bytes of "ab" turn up in the buffer below.
  EXPECT_EQ(w->MeasureString(u"ab"), 4u);
  EXPECT_EQ(w->WriteString(u"\u0416"), 2u);
  w->UnicodeEncoding(UnicodeEncoding::Utf16BE);
  EXPECT_EQ(w->WriteString(u"\u0416"), 2u);
  // The last pair is 04 16 although ByteOrder is still LittleEndian: the order inside a string
  // comes from the encoding alone.
  EXPECT_EQ(w->DetachBuffer(), (Bytes{4, 3, 2, 1, 0x61, 0xD0, 0x96, 0x16, 0x04, 0x04, 0x16}));
}

TEST(DataReaderTest, ReadsWhatTheWriterWrote) {
  auto w = make<DataWriter>();
  w->WriteInt16(-32768);
  w->WriteUInt32(0xDEADBEEFu);
  w->WriteUInt64(0x8000000000000001ULL);
  w->WriteDouble(1.5);
  w->WriteBoolean(true);
  auto r = DataReader::FromBuffer(w->DetachBuffer());
  EXPECT_EQ(r->UnconsumedBufferLength(), 2u + 4 + 8 + 8 + 1);
  EXPECT_EQ(r->ReadInt16(), -32768);
  EXPECT_EQ(r->ReadUInt32(), 0xDEADBEEFu);
  EXPECT_EQ(r->ReadUInt64(), 0x8000000000000001ULL);
  EXPECT_EQ(r->ReadDouble(), 1.5);
  EXPECT_TRUE(r->ReadBoolean());
  EXPECT_EQ(r->UnconsumedBufferLength(), 0u);
}

TEST(DataReaderTest, ByteImagesInBothOrders) {
  // Fields of 2, 4 and 2 bytes lie back to back, so the 32-bit value starts at offset 2, without
  // alignment.
  auto r = DataReader::FromBuffer(Bytes{0x00, 0x05, 0x00, 0x00, 0x00, 0x04, 0x80, 0x00});
  EXPECT_EQ(r->ReadInt16(), 5);
  EXPECT_EQ(r->ReadInt32(), 4);
  EXPECT_EQ(r->ReadInt16(), -32768);  // a tag of 0x8000 reads back negative
  auto le = DataReader::FromBuffer(Bytes{0x04, 0x03, 0x02, 0x01});
  le->ByteOrder(ByteOrder::LittleEndian);
  EXPECT_EQ(le->ReadUInt32(), 0x01020304u);
}

TEST(DataReaderTest, ShortReadThrowsAndConsumesNothing) {
  auto r = DataReader::FromBuffer(Bytes{1, 2, 3});
  EXPECT_THROW(r->ReadUInt32(), platform::OutOfBoundsException);
  // The failed read wanted four bytes and found three; it must not use up those three, or the
  // reads below would miss them.
  EXPECT_EQ(r->UnconsumedBufferLength(), 3u);
  EXPECT_THROW(r->ReadBuffer(4), platform::OutOfBoundsException);
  // ReadBytes takes its count from the size of the target, here four.
  Bytes four(4);
  EXPECT_THROW(r->ReadBytes(four), platform::OutOfBoundsException);
  EXPECT_EQ(r->ReadBuffer(2), (Bytes{1, 2}));
  EXPECT_EQ(r->ReadByte(), 3);
  EXPECT_THROW(r->ReadByte(), platform::OutOfBoundsException);
  // Reading nothing is allowed even at the end of the buffer.
  EXPECT_EQ(r->ReadBuffer(0), Bytes{});
  try {
    r->ReadInt64();
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.HResult(), platform::E_BOUNDS);
  }
}

TEST(DataReaderTest, ReadsStrings) {
  auto r = DataReader::FromBuffer(Bytes{0x61, 0xD0, 0x96, 0x16, 0x04, 0x04, 0x16});
  // The count is in units of the encoding: three UTF-8 bytes give two characters here, while one
  // UTF-16 unit below takes two bytes.
  EXPECT_EQ(r->ReadString(3), platform::String(u"a\u0416"));
  r->UnicodeEncoding(UnicodeEncoding::Utf16LE);
  EXPECT_EQ(r->ReadString(1), platform::String(u"\u0416"));
  r->UnicodeEncoding(UnicodeEncoding::Utf16BE);
  // Two units need four bytes and two are left; the next line can still read them because the
  // failure consumed nothing.
  EXPECT_THROW(r->ReadString(2), platform::OutOfBoundsException);
  EXPECT_EQ(r->ReadString(1), platform::String(u"\u0416"));
}
