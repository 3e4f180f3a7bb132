/*
 * Checks a container of tagged records against exact bytes, then against damaged input. A record
 * is a two-byte tag and a four-byte payload length, both big-endian, followed by a payload that
 * holds a number, UTF-16 text or further records. The tests build records with the Write calls and
 * AddChild, turn them into bytes with BytesOf, parse bytes with RecordFromBytes and step through
 * children with ReadChild until it hands back null. Reading and writing out both use up a record's
 * content, so the order of calls matters and several tests build two equal records to check both
 * paths.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/runtime/containers/tlv_object.h"
#include "tests/support/tlv_bytes.h"
#include "tests/support/hex_bytes.h"

using platform::make;
using platform::storage::DataReader;
using platform::storage::DataWriter;
using velkin_test::Bytes;

namespace {

// Takes a non-const reference because writing a record out empties it: calling this twice on one
// record gives its content the first time and a bare header with length 0 the second.
Bytes BytesOf(CTLV_Object& record) { return velkin_test::TlvBytes(record); }

// The bytes a record's writer holds, through a wrapping root record: the
// root's header is stripped off.
Bytes PayloadOf(std::shared_ptr<CTLV_Object> record) {
  // Drains the record, so call this once per record and after the last write. The record must have
  // been given a tag or content: a default-constructed one gives no bytes at all, and skipping six
  // of them would run past the end.
  Bytes all = BytesOf(*record);
  return Bytes(all.begin() + 6, all.end());
}

std::shared_ptr<CTLV_Object> RecordFromBytes(const Bytes& bytes) {
  auto record = std::make_shared<CTLV_Object>();
  // A refused parse becomes a null pointer, so callers assert on the result before using it.
  return velkin_test::ReadTlvBytes(bytes, record) ? record : nullptr;
}

}  // namespace

TEST(TlvObjectTest, WriteUInt32Bytes) {
  auto r = std::make_shared<CTLV_Object>(std::int16_t{1});
  r->WriteUInt32(5, 1);
  // The length field counts the payload alone, here 4, and not the six header bytes in front of
  // it.
  EXPECT_EQ(PayloadOf(r), (Bytes{0x00, 0x05, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01}));
}

TEST(TlvObjectTest, WriteUInt64Bytes) {
  auto r = std::make_shared<CTLV_Object>(std::int16_t{1});
  r->WriteUInt64(6, 2);
  EXPECT_EQ(PayloadOf(r),
            (Bytes{0x00, 0x06, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}));
}

TEST(TlvObjectTest, WriteStringBytes) {
  auto r = std::make_shared<CTLV_Object>(std::int16_t{1});
  r->WriteString(7, XOBRA_CString(u"ab"));
  // Text is stored low byte first, unlike the big-endian header: 'a' is 61 00. The length counts
  // bytes, so two characters give 4, and no terminator is written.
  EXPECT_EQ(PayloadOf(r), (Bytes{0x00, 0x07, 0x00, 0x00, 0x00, 0x04, 0x61, 0x00, 0x62, 0x00}));
  auto e = std::make_shared<CTLV_Object>(std::int16_t{1});
  e->WriteString(8, XOBRA_CString());
  // Empty text still leaves a header with length 0, so a reader can tell an empty field from an
  // absent one.
  EXPECT_EQ(PayloadOf(e), (Bytes{0x00, 0x08, 0x00, 0x00, 0x00, 0x00}));
}

TEST(TlvObjectTest, NestedRecordWrittenByWriteTo) {
  CTLV_Object root(1);
  auto child = std::make_shared<CTLV_Object>(std::int16_t{2});
  root.WriteUInt32(2, 3);
  // The root's length 0x0A is the whole size of the inner field: 6 header bytes plus 4 value
  // bytes.
  EXPECT_EQ(BytesOf(root), (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04,
                                  0x00, 0x00, 0x00, 0x03}));
  // WriteTo moved the payload out: a second write is an empty record.
  EXPECT_EQ(BytesOf(root), (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x00}));
}

TEST(TlvObjectTest, RecordWithoutWriterWritesAndReadsNothing) {
  CTLV_Object empty;
  EXPECT_EQ(empty.GetTag(), 0);
  // With no tag and no writer not even a header comes out, unlike an emptied record, which still
  // writes its six bytes.
  EXPECT_EQ(BytesOf(empty), Bytes{});
  CTLV_Object root(3);
  root.AddChild(std::make_shared<CTLV_Object>());
  // Adding such a record as a child leaves no trace in the parent, whose length stays 0.
  EXPECT_EQ(BytesOf(root), (Bytes{0x00, 0x03, 0x00, 0x00, 0x00, 0x00}));
  std::shared_ptr<CTLV_Object> child = std::make_shared<CTLV_Object>();
  empty.ReadChild(child);
  // ReadChild clears the pointer it is given when there is no child. Loops rely on this to stop,
  // as a stale pointer would look like one more child.
  EXPECT_EQ(child, nullptr);
  std::uint32_t v32 = 9;
  std::uint64_t v64 = 9;
  XOBRA_CString text(u"keep");
  EXPECT_FALSE(empty.ReadUInt32(v32));
  EXPECT_FALSE(empty.ReadUInt64(v64));
  EXPECT_FALSE(empty.ReadString(text));
  // A failed read leaves the caller's variable as it was, so a default set beforehand survives.
  EXPECT_EQ(v32, 9u);
  EXPECT_EQ(text, XOBRA_CString(u"keep"));
}

TEST(TlvObjectTest, AddingAChildTwiceMovesItsPayloadOnce) {
  CTLV_Object root(1);
  auto child = std::make_shared<CTLV_Object>(std::int16_t{2});
  child->WriteUInt32(3, 4);
  root.AddChild(child);
  root.AddChild(child);
  // The second add still writes a header, with length 0, because the first took the child's
  // payload. The root length is 0x16: 16 bytes for the full child plus 6 for the empty one.
  EXPECT_EQ(BytesOf(root), (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x16,                          //
                                  0x00, 0x02, 0x00, 0x00, 0x00, 0x0A,                          //
                                  0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04,  //
                                  0x00, 0x02, 0x00, 0x00, 0x00, 0x00}));
}

TEST(TlvObjectTest, RoundTripOfNestedRecords) {
  CTLV_Object root(28);
  root.WriteUInt32(1, 0xDEADBEEF);
  auto group = std::make_shared<CTLV_Object>(std::int16_t{4});
  auto contact = std::make_shared<CTLV_Object>(std::int16_t{10});
  // U+0416 has a non-zero high byte (16 04 as stored), so a reader or writer that kept only the
  // low byte of each unit would fail here, while plain Latin text would pass.
  contact->WriteString(2, XOBRA_CString(u"\u0416uk"));
  contact->WriteUInt64(3, 0x0102030405060708ULL);
  contact->WriteString(4, XOBRA_CString());
  group->AddChild(contact);
  root.AddChild(group);
  // 0x8001 is 32769, which as a signed 16-bit tag is 32769 - 65536 = -32767.
  root.WriteUInt32(static_cast<std::int16_t>(0x8001), 7);

  auto read = RecordFromBytes(BytesOf(root));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetTag(), 28);
  std::shared_ptr<CTLV_Object> c;
  // Children come back in the order they were written, and the same pointer can be reused: each
  // call replaces what it held.
  read->ReadChild(c);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetTag(), 1);
  std::uint32_t v32 = 0;
  EXPECT_TRUE(c->ReadUInt32(v32));
  EXPECT_EQ(v32, 0xDEADBEEFu);

  read->ReadChild(c);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetTag(), 4);
  std::shared_ptr<CTLV_Object> k;
  c->ReadChild(k);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->GetTag(), 10);
  std::shared_ptr<CTLV_Object> f;
  k->ReadChild(f);
  ASSERT_TRUE(f);
  XOBRA_CString text;
  EXPECT_TRUE(f->ReadString(text));
  EXPECT_EQ(text, XOBRA_CString(u"\u0416uk"));
  k->ReadChild(f);
  std::uint64_t v64 = 0;
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->ReadUInt64(v64));
  EXPECT_EQ(v64, 0x0102030405060708ULL);
  k->ReadChild(f);
  ASSERT_TRUE(f);
  // Filled beforehand so that the emptiness check below proves ReadString overwrote the text, not
  // that it was never touched.
  text = u"x";
  EXPECT_TRUE(f->ReadString(text));  // empty text: still true
  EXPECT_TRUE(text.IsEmpty());
  k->ReadChild(f);
  EXPECT_FALSE(f);
  c->ReadChild(k);
  EXPECT_FALSE(k);

  read->ReadChild(c);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetTag(), -32767);  // tags above 32767 read back negative
  read->ReadChild(c);
  EXPECT_FALSE(c);
  // The end is lasting: asking again neither restarts the walk nor fails in another way.
  read->ReadChild(c);
  EXPECT_FALSE(c);
}

TEST(TlvObjectTest, ReadChildCanBeAddedUnchanged) {
  CTLV_Object root(1);
  auto child = std::make_shared<CTLV_Object>(std::int16_t{2});
  child->WriteUInt32(3, 4);
  root.AddChild(child);
  auto read = RecordFromBytes(BytesOf(root));
  ASSERT_TRUE(read);
  std::shared_ptr<CTLV_Object> c;
  read->ReadChild(c);
  ASSERT_TRUE(c);
  CTLV_Object other(9);
  // The child was obtained but nothing was read from it, so its payload is still whole and moves
  // on with its tag: 6 + 10 = 0x10 bytes.
  other.AddChild(c);
  EXPECT_EQ(BytesOf(other), (Bytes{0x00, 0x09, 0x00, 0x00, 0x00, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0A,
                                   0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04}));
}

TEST(TlvObjectTest, WritesAfterTheFirstReadAreNotSeen) {
  auto r = std::make_shared<CTLV_Object>(std::int16_t{1});
  r->WriteUInt32(2, 5);
  std::shared_ptr<CTLV_Object> c;
  // This first read fixes what the record can be read for: field 2 only. Field 3, written
  // afterwards, is held apart for writing out.
  r->ReadChild(c);
  ASSERT_TRUE(c);
  r->WriteUInt32(3, 6);
  r->ReadChild(c);
  EXPECT_FALSE(c);
  // ...but they are passed on by WriteTo.
  EXPECT_EQ(BytesOf(*r), (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04,
                                0x00, 0x00, 0x00, 0x06}));
}

// A child reads its payload where it lies in its parent's bytes: it keeps
// them alive after the parent and the file's buffer are gone, and what is
// written to it before its own first read follows that payload, for reading
// and for passing it on.
TEST(TlvObjectTest, ChildOutlivesItsParentAndKeepsItsWrites) {
  const Bytes file{0x00, 0x01, 0x00, 0x00, 0x00, 0x10,                          // root 1, 16 bytes
                   0x00, 0x02, 0x00, 0x00, 0x00, 0x0A,                          // child 2, 10 bytes
                   0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04};  // field 3 = 4
  std::shared_ptr<CTLV_Object> first, second;
  {
    // Both parents die at the end of this block while their children live on. Two separate trees
    // are needed because one child is used for reading and the other for writing out, and either
    // use consumes the payload.
    auto root = RecordFromBytes(file);
    ASSERT_TRUE(root);
    auto again = RecordFromBytes(file);
    ASSERT_TRUE(again);
    root->ReadChild(first);
    again->ReadChild(second);
  }
  ASSERT_TRUE(first && second);
  // Written before the first read, so field 5 joins the ten bytes from the parent and is read
  // after field 3. Had a read come first, it would not be seen.
  first->WriteUInt32(5, 6);
  std::shared_ptr<CTLV_Object> field;
  std::uint32_t value = 0;
  first->ReadChild(field);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->GetTag(), 3);
  EXPECT_TRUE(field->ReadUInt32(value));
  EXPECT_EQ(value, 4u);
  first->ReadChild(field);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->GetTag(), 5);
  EXPECT_TRUE(field->ReadUInt32(value));
  EXPECT_EQ(value, 6u);
  first->ReadChild(field);
  EXPECT_FALSE(field);

  second->WriteUInt32(5, 6);
  // The inherited field and the new one are joined under one header: 10 + 10 = 0x14 bytes.
  EXPECT_EQ(BytesOf(*second), (Bytes{0x00, 0x02, 0x00, 0x00, 0x00, 0x14,                          //
                                     0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04,  //
                                     0x00, 0x05, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x06}));
  EXPECT_EQ(BytesOf(*second), (Bytes{0x00, 0x02, 0x00, 0x00, 0x00, 0x00}));  // passed on once
}

// A child read and then read from is passed on as what was written to it
// since, and its siblings still read from the parent's bytes.
TEST(TlvObjectTest, ReadChildPassesOnOnlyLaterWrites) {
  const Bytes file{0x00, 0x01, 0x00, 0x00, 0x00, 0x12,                          // root 1, 18 bytes
                   0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x07,  // 2 = 7
                   0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x61, 0x00};             // 3 = "a"
  auto root = RecordFromBytes(file);
  ASSERT_TRUE(root);
  std::shared_ptr<CTLV_Object> number, text;
  root->ReadChild(number);
  ASSERT_TRUE(number);
  std::uint32_t value = 0;
  // Reading the number claims the inherited payload, so the 7 does not appear in the output below.
  EXPECT_TRUE(number->ReadUInt32(value));
  EXPECT_EQ(value, 7u);
  number->WriteUInt32(9, 1);
  EXPECT_EQ(BytesOf(*number), (Bytes{0x00, 0x02, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x09, 0x00, 0x00, 0x00, 0x04,
                                     0x00, 0x00, 0x00, 0x01}));
  // The parent's position is its own: reading, writing and emptying the first child does not
  // disturb where the second one starts.
  root->ReadChild(text);
  ASSERT_TRUE(text);
  XOBRA_CString read;
  EXPECT_TRUE(text->ReadString(read));
  EXPECT_EQ(read, XOBRA_CString(u"a"));
}

TEST(TlvObjectTest, ReadStringIgnoresAnOddLastByte) {
  // Three payload bytes make one whole unit, 61 00, and a leftover 62. The leftover is dropped and
  // the read still succeeds.
  auto r = RecordFromBytes(Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x61, 0x00, 0x62});
  ASSERT_TRUE(r);
  XOBRA_CString text;
  EXPECT_TRUE(r->ReadString(text));
  EXPECT_EQ(text, XOBRA_CString(u"a"));
}

// Records cut short answer false or an empty pointer; nothing is read past
// the payload and nothing throws.
struct ShortCase {
  // Becomes part of the test's name through the generator below, so it has to be unique and made
  // of letters and digits only.
  const char* name;
  Bytes payload;  // payload of a root record of tag 1
};

class TlvShortRecordTest : public ::testing::TestWithParam<ShortCase> {};

TEST_P(TlvShortRecordTest, ChildIsRefused) {
  // The size goes into the lowest length byte alone, so a case payload may have at most 255 bytes.
  // The root itself is well formed, which means a refusal can come only from reading the child.
  Bytes file{0x00, 0x01, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(GetParam().payload.size())};
  file.insert(file.end(), GetParam().payload.begin(), GetParam().payload.end());
  auto root = RecordFromBytes(file);
  ASSERT_TRUE(root);
  std::shared_ptr<CTLV_Object> c;
  EXPECT_NO_THROW(root->ReadChild(c));
  EXPECT_FALSE(c);
  // Asked twice because a refused child must not leave the position somewhere a second call would
  // take for a header.
  EXPECT_NO_THROW(root->ReadChild(c));
  EXPECT_FALSE(c);
}

// The cases stop inside the tag, one byte short of a full header, one byte short of the promised
// payload (5 claimed, 4 there), and at a length of 0xFFFFFFFF, which turns into -1 or wraps around
// if a bounds check uses signed or 32-bit sums.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlvShortRecordTest,
    ::testing::Values(ShortCase{"OneByte", {0x00}}, ShortCase{"HeaderCut", {0x00, 0x02, 0x00, 0x00, 0x00}},
                      ShortCase{"LengthPastEnd", {0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 1, 2, 3, 4}},
                      ShortCase{"HugeLength", {0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 1}}),
    [](const auto& info) { return info.param.name; });

TEST(TlvObjectTest, ShortNumbersAnswerFalse) {
  struct Case {
    Bytes value;
    bool ok32, ok64;
  };
  // The limits are 4 and 8 bytes, and a longer payload is not an error: seven bytes satisfy the
  // 32-bit read but not the 64-bit one.
  const Case cases[] = {{{1}, false, false},
                        {{0, 0, 1}, false, false},
                        {{0, 0, 0, 1}, true, false},
                        {{0, 0, 0, 0, 0, 0, 1}, true, false},
                        {{0, 0, 0, 0, 0, 0, 0, 1}, true, true}};
  for (const Case& c : cases) {
    Bytes file{0x00, 0x01, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(c.value.size())};
    file.insert(file.end(), c.value.begin(), c.value.end());
    // One record for each width, since the 32-bit read would use up bytes the 64-bit read needs.
    auto a = RecordFromBytes(file);
    auto b = RecordFromBytes(file);
    ASSERT_TRUE(a && b);
    std::uint32_t v32 = 0;
    std::uint64_t v64 = 0;
    EXPECT_EQ(a->ReadUInt32(v32), c.ok32) << c.value.size();
    EXPECT_EQ(b->ReadUInt64(v64), c.ok64) << c.value.size();
    if (!c.ok32) {
      EXPECT_FALSE(a->ReadUInt32(v32));  // nothing further after a short read
    }
  }
}

TEST(TlvObjectTest, ReadFromRefusesShortInput) {
  auto root = std::make_shared<CTLV_Object>();
  auto none = DataReader::FromBuffer({});
  EXPECT_FALSE(root->ReadFrom(*none));
  auto header = DataReader::FromBuffer({0x00, 0x01, 0x00, 0x00});
  EXPECT_FALSE(root->ReadFrom(*header));
  auto past = DataReader::FromBuffer({0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02});
  EXPECT_NO_THROW(EXPECT_FALSE(root->ReadFrom(*past)));
  // The third input had a complete header with tag 1 but too little payload. The tag staying 0
  // shows that a refused read does not take over half a record.
  EXPECT_EQ(root->GetTag(), 0);
  // Two records in a row are read one after the other.
  auto two = DataReader::FromBuffer({0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00});
  // The same object is used again: each successful read replaces its tag, and the reader moves on
  // by one record, 6 bytes here.
  EXPECT_TRUE(root->ReadFrom(*two));
  EXPECT_EQ(root->GetTag(), 1);
  EXPECT_TRUE(root->ReadFrom(*two));
  EXPECT_EQ(root->GetTag(), 2);
  EXPECT_FALSE(root->ReadFrom(*two));
}

// ReadFromBytes reads as ReadFrom over the same bytes: refused when short,
// bytes after the record dropped, appended after content already written.
TEST(TlvObjectTest, ReadFromBytesReadsAsReadFrom) {
  auto root = std::make_shared<CTLV_Object>();
  EXPECT_FALSE(root->ReadFromBytes({}));
  EXPECT_FALSE(root->ReadFromBytes({0x00, 0x01, 0x00, 0x00}));
  EXPECT_FALSE(root->ReadFromBytes({0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02}));
  EXPECT_EQ(root->GetTag(), 0);

  // Record 7 of 4 bytes (the number 0x01020304), then bytes of no record.
  ASSERT_TRUE(root->ReadFromBytes({0x00, 0x07, 0x00, 0x00, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0xEE, 0xFF}));
  EXPECT_EQ(root->GetTag(), 7);
  std::uint32_t value = 0;
  ASSERT_TRUE(root->ReadUInt32(value));
  EXPECT_EQ(value, 0x01020304u);
  // The first read took all four payload bytes, so nothing is left for a second.
  EXPECT_FALSE(root->ReadUInt32(value));

  auto written = std::make_shared<CTLV_Object>(3);
  written->WriteUInt32(1, 5);
  // The tag is replaced, 3 by 9, but the content is extended: AA BB lands behind the ten bytes of
  // field 1. Use a fresh object when the old content is not wanted.
  ASSERT_TRUE(written->ReadFromBytes({0x00, 0x09, 0x00, 0x00, 0x00, 0x02, 0xAA, 0xBB}));
  EXPECT_EQ(written->GetTag(), 9);
  EXPECT_EQ(PayloadOf(written), (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0, 0, 0, 5, 0xAA, 0xBB}));
}

// Random and mutated files: every walk over them ends without a crash, an
// exception or a read past the data (run under AddressSanitizer in CI).
namespace {

void Walk(const std::shared_ptr<CTLV_Object>& record, int depth, std::mt19937& rng) {
  // Both limits are backstops. Each child costs a six-byte header and the largest input here is
  // 226 bytes, so a correct ReadChild yields at most 37 records; the limits matter if it stopped
  // advancing.
  if (depth > 64) return;
  std::shared_ptr<CTLV_Object> child;
  for (int i = 0; i < 1000; ++i) {
    record->ReadChild(child);
    if (!child) return;
    // Picks at random how to treat the payload, whatever it really holds, so numbers get read as
    // text or as nested records. Results are discarded, as only crashes, exceptions and stray
    // reads count.
    switch (rng() % 4) {
      case 0: {
        std::uint32_t v;
        static_cast<void>(child->ReadUInt32(v));
        break;
      }
      case 1: {
        std::uint64_t v;
        static_cast<void>(child->ReadUInt64(v));
        break;
      }
      case 2: {
        XOBRA_CString s;
        static_cast<void>(child->ReadString(s));
        break;
      }
      default:
        Walk(child, depth + 1, rng);
    }
  }
}

Bytes ValidFile(std::mt19937& rng) {
  CTLV_Object root(28);
  // From 0 to 5 groups of 44 bytes each, so the file has 6 to 226 bytes and is never empty, even
  // with no groups.
  const int n = static_cast<int>(rng() % 6);
  for (int i = 0; i < n; ++i) {
    auto group = std::make_shared<CTLV_Object>(static_cast<std::int16_t>(rng() % 40));
    group->WriteUInt32(1, rng());
    // The first draw is widened to 64 bits before the shift, which would otherwise push its bits
    // out where the generator's type is 32 bits wide.
    group->WriteUInt64(2, (std::uint64_t{rng()} << 32) | rng());
    group->WriteString(3, XOBRA_CString(u"name"));
    root.AddChild(group);
  }
  return BytesOf(root);
}

}  // namespace

TEST(TlvObjectRobustnessTest, RandomAndMutatedInputs) {
  // A fixed seed makes a failing round repeatable. The walk draws from the same generator, so a
  // change in how records are read also changes the data of later rounds.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 3000; ++round) {
    Bytes data;
    // One round in three is pure noise, which seldom gets past the root's length check. The others
    // start from a valid file so that damage also reaches nested records.
    if (round % 3 == 0) {
      data.resize(rng() % 64);
      for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    } else {
      data = ValidFile(rng);
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < flips && !data.empty(); ++i) data[rng() % data.size()] = static_cast<std::uint8_t>(rng());
      // Cuts to a strictly smaller size, possibly 0. The emptiness test guards the modulo against
      // division by zero.
      if (rng() % 2 && !data.empty()) data.resize(rng() % data.size());
    }
    auto reader = DataReader::FromBuffer(data);
    // Several records from one reader, because a damaged root length may be too small: the bytes
    // it leaves over are then parsed as the next record.
    for (int records = 0; records < 4; ++records) {
      auto root = std::make_shared<CTLV_Object>();
      bool ok = false;
      // The result is assigned inside the macro so that an exception is reported as a test failure
      // while the value stays usable below.
      ASSERT_NO_THROW(ok = root->ReadFrom(*reader));
      if (!ok) break;
      ASSERT_NO_THROW(Walk(root, 0, rng));
    }
  }
}

// What each cut of a whole file must give: every record cut short is refused,
// and the whole file still reads back.
TEST(TlvObjectRobustnessTest, EveryCutOfAFileIsRefused) {
  std::mt19937 rng(7);
  for (int file = 0; file < 20; ++file) {
    const Bytes whole = ValidFile(rng);
    // Starts at 0, the empty input, and stops one byte short of the whole. The root's length spans
    // everything after its header, so a cut leaves either a partial header or less payload than
    // promised.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      auto reader = DataReader::FromBuffer(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
      auto root = std::make_shared<CTLV_Object>();
      EXPECT_FALSE(root->ReadFrom(*reader)) << "file " << file << " cut at " << cut;
    }
    // The counter-check: without it, a ReadFrom that refused everything would pass the loop above.
    auto reader = DataReader::FromBuffer(whole);
    auto root = std::make_shared<CTLV_Object>();
    ASSERT_TRUE(root->ReadFrom(*reader));
    EXPECT_EQ(root->GetTag(), 28);
  }
}
