/*
 * Checks two small model objects, a user's status and a microblog text, and the forms in which
 * they leave the program. Both are written to and read from a container of boxed values under
 * fixed string keys; the microblog also goes to and from tagged binary records. The status tests
 * cover how the numeric code maps to yes/no questions and how feature flags are read bit by bit.
 * Reading changes an existing object, so several tests start from an object with other values to
 * see what is replaced and what stays.
 */
#include <gtest/gtest.h>

#include "core/model/im_user_status.h"
#include "core/model/microblog.h"
#include "tests/support/tlv_bytes.h"
#include "tests/support/hex_bytes.h"

namespace {

using platform::unbox;
using velkin_test::Bytes;
using velkin_test::TlvBytes;

TEST(XobraIMUserStatusTest, TestsFollowTheCode) {
  // Offline and online are not opposites: code 8 answers no to all four questions. Code 4 is
  // online without being visibly online, and code 1 is the one row that is offline yet not
  // connecting.
  struct Case {
    int code;
    bool offline, online, notConnecting, visibleOnline;
  } cases[] = {
      {0, false, true, true, true},  {1, true, false, true, false}, {2, false, true, true, true},
      {3, false, true, true, true},  {4, false, true, true, false}, {5, false, true, true, true},
      {6, false, true, true, true},  {7, false, true, true, true},  {8, false, false, false, false},
  };
  for (const auto& c : cases) {
    XOBRA_CIMUserStatus status(c.code, XOBRA_CString(), XOBRA_CString());
    EXPECT_EQ(status.IsOffline(), c.offline) << c.code;
    EXPECT_EQ(status.IsOnline(), c.online) << c.code;
    EXPECT_EQ(status.IsNotConnecting(), c.notConnecting) << c.code;
    EXPECT_EQ(status.IsVisibleOnline(), c.visibleOnline) << c.code;
  }
}

TEST(XobraIMUserStatusTest, FeatureBits) {
  XOBRA_CIMUserStatus status(6, XOBRA_CString(u"status_online"), XOBRA_CString());
  // 2049 is 2048 + 1, so bits 11 and 0 are set and the ten bits between them are clear.
  status.SetFeatureFlags(2049);
  EXPECT_NE(status.HasFeature0(), 0u);
  EXPECT_NE(status.HasFeature11(), 0u);
  // The accessors return unsigned values, so a single OR over them is zero when none of bits 1 to
  // 10 is set.
  EXPECT_EQ(status.HasFeature1() | status.HasFeature2() | status.HasFeature3() | status.HasFeature4() |
                status.HasFeature5() | status.HasFeature6() | status.HasFeature7() | status.HasFeature8() |
                status.HasFeature9() | status.HasFeature10(),
            0u);
  for (int bit = 0; bit < 12; ++bit) EXPECT_EQ(status.HasFeature(bit), bit == 0 || bit == 11) << bit;
  EXPECT_FALSE(status.HasFeature(12));
}

// Name, title and flags differ between a and b and do not matter, while c shares its title with a
// and still differs by its code.
TEST(XobraIMUserStatusTest, SameStatusComparesCodesOnly) {
  auto a = std::make_shared<XOBRA_CIMUserStatus>(6, XOBRA_CString(), XOBRA_CString(u"one"));
  auto b = std::make_shared<XOBRA_CIMUserStatus>(6, XOBRA_CString(u"x"), XOBRA_CString(u"two"));
  b->SetFeatureFlags(3);
  auto c = std::make_shared<XOBRA_CIMUserStatus>(7, XOBRA_CString(), XOBRA_CString(u"one"));
  EXPECT_TRUE(XOBRA_CIMUserStatus::IsSameStatus(a, b));
  EXPECT_FALSE(XOBRA_CIMUserStatus::IsSameStatus(a, c));
  EXPECT_FALSE(XOBRA_CIMUserStatus::IsSameStatus(a, nullptr));
  // Two null pointers do not count as the same status, so a caller cannot use this to find out
  // that both sides are missing.
  EXPECT_FALSE(XOBRA_CIMUserStatus::IsSameStatus(nullptr, nullptr));
}

TEST(XobraIMUserStatusTest, CopyTakesAllFields) {
  XOBRA_CIMUserStatus status(3, XOBRA_CString(u"status_away"), XOBRA_CString(u"out"));
  status.SetDescription(XOBRA_CString(u"desc"));
  status.SetFeatureFlags(5);
  XOBRA_CIMUserStatus copy(status);
  EXPECT_EQ(copy.GetCode(), 3);
  EXPECT_EQ(copy.GetStatusName(), XOBRA_CString(u"status_away"));
  EXPECT_EQ(copy.GetTitle(), XOBRA_CString(u"out"));
  EXPECT_EQ(copy.GetDescription(), XOBRA_CString(u"desc"));
  EXPECT_EQ(copy.GetFeatureFlags(), 5u);
}

TEST(XobraIMUserStatusTest, ContainerForm) {
  XOBRA_CIMUserStatus status(2, XOBRA_CString(u"status_dnd"), XOBRA_CString(u"busy"));
  status.SetDescription(XOBRA_CString(u"never sent"));
  status.SetFeatureFlags(0x801);
  auto c = platform::make<GUI::CValueContainer>();
  status.WriteToContainer(c);
  // Three keys are written: code, title and flags. The description stays behind, which is why it
  // is still empty after the read at the end of this test.
  EXPECT_EQ(c->GetCount(), 3u);
  EXPECT_EQ(unbox<std::int32_t>(c->GetValue(u"status_id")), 2);
  EXPECT_EQ(unbox<platform::String>(c->GetValue(u"status_title")), platform::String(u"busy"));
  EXPECT_EQ(unbox<std::uint32_t>(c->GetValue(u"contact_features_flags")), 0x801u);

  // An empty title is written as a null value; the key is still there.
  XOBRA_CIMUserStatus plain(1, XOBRA_CString(), XOBRA_CString());
  auto d = platform::make<GUI::CValueContainer>();
  plain.WriteToContainer(d);
  // GetValue gives a false result here, so the count is what shows that the title key exists with
  // a null value.
  EXPECT_EQ(d->GetCount(), 3u);
  EXPECT_FALSE(d->GetValue(u"status_title"));

  // Starts from code 1 with no title, so the values checked below can have come from the container
  // alone.
  XOBRA_CIMUserStatus read(1, XOBRA_CString(), XOBRA_CString());
  read.ReadFromContainer(c);
  EXPECT_EQ(read.GetCode(), 2);
  EXPECT_EQ(read.GetTitle(), XOBRA_CString(u"busy"));
  EXPECT_EQ(read.GetFeatureFlags(), 0x801u);
  EXPECT_TRUE(read.GetDescription().IsEmpty());
}

// A missing status_id leaves the code as it was, here 1, while the title that is present is still
// taken.
TEST(XobraIMUserStatusTest, RequestWithOnlyTitleStaysOffline) {
  auto c = platform::make<GUI::CValueContainer>();
  c->SetValue(u"status_title", platform::box(platform::String(u"hi")));
  XOBRA_CIMUserStatus status(1, XOBRA_CString(), XOBRA_CString());
  status.ReadFromContainer(c);
  EXPECT_EQ(status.GetCode(), 1);
  EXPECT_EQ(status.GetTitle(), XOBRA_CString(u"hi"));
  // A value of the wrong kind is ignored rather than thrown on.
  c->SetValue(u"status_id", platform::box<std::int64_t>(6));
  // The code is expected as a boxed 32-bit integer. The 64-bit 6 does not match that kind, so the
  // code stays 1.
  status.ReadFromContainer(c);
  EXPECT_EQ(status.GetCode(), 1);
}

TEST(XobraMicroblogTest, NewRecord) {
  XOBRA_CMicroblog blog(XOBRA_CString(u"hello"));
  EXPECT_EQ(blog.GetText(), XOBRA_CString(u"hello"));
  EXPECT_EQ(blog.GetId(), 0);
  EXPECT_EQ(blog.GetTime(), 0);
  EXPECT_TRUE(blog.GetAuthor().IsEmpty());
  // A record made from a text alone starts with flag 1, while its id and time start at 0.
  EXPECT_EQ(blog.GetFlag(), 1);
  XOBRA_CMicroblog copy(blog);
  EXPECT_EQ(copy.GetText(), XOBRA_CString(u"hello"));
}

TEST(XobraMicroblogTest, ContainerForm) {
  XOBRA_CMicroblog blog(XOBRA_CString(u"news"));
  auto c = platform::make<GUI::CValueContainer>();
  blog.WriteToContainer(c);
  EXPECT_EQ(c->GetCount(), 1u);
  EXPECT_EQ(unbox<platform::String>(c->GetValue(u"mblog_last_record")), platform::String(u"news"));
  XOBRA_CMicroblog read(XOBRA_CString(u"old"));
  read.ReadFromContainer(c);
  EXPECT_EQ(read.GetText(), XOBRA_CString(u"news"));
  // A container without the key clears the text, unlike the status code above, which survives a
  // missing key.
  read.ReadFromContainer(platform::make<GUI::CValueContainer>());
  EXPECT_TRUE(read.GetText().IsEmpty());
}

TEST(XobraMicroblogTest, TlvBytesAndRoundTrip) {
  XOBRA_CMicroblog blog(XOBRA_CString(u"ab"));
  auto record = std::make_shared<CTLV_Object>(26);
  blog.WriteTlv(record);
  // Tag and length are big-endian, two and four bytes wide, while the text is little-endian UTF-16
  // without a terminator. The inner record is 6 header bytes plus 4 for "ab", which gives the
  // outer length of 10 (0x0A).
  EXPECT_EQ(TlvBytes(record), (Bytes{0x00, 0x1A, 0x00, 0x00, 0x00, 0x0A,                               //
                                    0x00, 0x1B, 0x00, 0x00, 0x00, 0x04, 0x61, 0x00, 0x62, 0x00}));

  // The reading half gets a record of its own, so it does not depend on what turning the first one
  // into bytes did to it.
  auto again = std::make_shared<CTLV_Object>(26);
  blog.WriteTlv(again);
  XOBRA_CMicroblog read;
  read.ReadTlv(again);
  EXPECT_EQ(read.GetText(), XOBRA_CString(u"ab"));
}

TEST(XobraMicroblogTest, OtherTagLeavesTextEmptyAndOnlyOneRecordIsTaken) {
  // The text belongs to tag 27. ReadTlv takes one child, finds tag 28 and stops there, so the
  // matching child behind it is not used and the text stays empty.
  auto record = std::make_shared<CTLV_Object>(26);
  record->WriteString(28, XOBRA_CString(u"no"));
  record->WriteString(27, XOBRA_CString(u"late"));
  XOBRA_CMicroblog read;
  read.ReadTlv(record);
  EXPECT_TRUE(read.GetText().IsEmpty());
  // The second record is still there for the next reader.
  std::shared_ptr<CTLV_Object> next;
  // The record remembers how far it has been read, so this call continues behind the child that
  // ReadTlv consumed.
  record->ReadChild(next);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->GetTag(), 27);
}

}  // namespace
