// The one bounded walker over tag-length-value bytes: records in order, the
// end, and a record cut short reported as damaged (and only that after it).
#include <gtest/gtest.h>

#include <memory>

#include "core/runtime/containers/tlv_object.h"
#include "core/runtime/containers/tlv_reader.h"
#include "tests/support/hex_bytes.h"

namespace {

using velkin_test::Bytes;
using velkin_test::Hex;
using xobra_tlv::Item;
using xobra_tlv::Reader;

TEST(TlvReaderTest, RecordsInOrderThenTheEnd) {
  // tag 1, length 2, "AB"; tag -2 (FFFE), length 0.
  const Bytes bytes = Hex("0001 00000002 4142  FFFE 00000000");
  Reader reader(bytes.data(), bytes.size());
  Item item;
  ASSERT_EQ(reader.Next(item), Reader::Result::kItem);
  EXPECT_EQ(item.tag, 1);
  EXPECT_EQ(Bytes(item.value().begin(), item.value().end()), Hex("4142"));
  ASSERT_EQ(reader.Next(item), Reader::Result::kItem);
  EXPECT_EQ(item.tag, -2);
  EXPECT_EQ(item.size, 0u);
  EXPECT_EQ(reader.Next(item), Reader::Result::kEnd);
  EXPECT_FALSE(reader.Damaged());
}

TEST(TlvReaderTest, EveryCutIsDamagedAndStaysSo) {
  const Bytes whole = Hex("0001 00000002 4142");
  for (std::size_t cut = 1; cut < whole.size(); ++cut) {
    Reader reader(whole.data(), cut);
    Item item;
    EXPECT_EQ(reader.Next(item), Reader::Result::kDamaged) << cut;
    EXPECT_EQ(reader.Next(item), Reader::Result::kDamaged) << cut;
    EXPECT_TRUE(reader.Damaged());
  }
  // A length past the end of what is there, however large.
  const Bytes huge = Hex("0001 FFFFFFFF 41");
  Reader reader(huge.data(), huge.size());
  Item item;
  EXPECT_EQ(reader.Next(item), Reader::Result::kDamaged);
}

TEST(TlvReaderTest, RecordBytesOutOfAndBackIntoARecord) {
  auto record = std::make_shared<CTLV_Object>(std::int16_t{7});
  record->WriteUInt32(3, 0x01020304u);
  const Bytes bytes = xobra_tlv::TakeRecordBytes(record);
  EXPECT_EQ(bytes, Hex("0007 0000000A  0003 00000004 01020304"));

  Reader reader(bytes.data(), bytes.size());
  Item item;
  ASSERT_EQ(reader.Next(item), Reader::Result::kItem);
  auto again = xobra_tlv::MakeRecord(item);
  EXPECT_EQ(again->GetTag(), 7);
  EXPECT_EQ(xobra_tlv::TakeRecordValue(again), Hex("0003 00000004 01020304"));
  EXPECT_EQ(xobra_tlv::ReadUInt32(Hex("01020304").data()), 0x01020304u);
  EXPECT_EQ(xobra_tlv::ReadUtf16(Hex("41004200 43")), u"AB");  // the odd last byte is dropped
}

}  // namespace
