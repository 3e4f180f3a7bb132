/*
 * Checks a user profile object and the two forms it is exported to: a container of boxed values
 * under fixed keys, and a tagged binary record used as a cache. The container holds the phone list
 * but neither login nor status code; the binary record leaves out all three. Most binary tests
 * turn the record into bytes and parse those bytes again, so the reader works on what would really
 * be stored. Reading merges into the existing object: tags that are present overwrite, and fields
 * without a tag keep their value.
 */
#include "core/model/user_info.h"

#include <gtest/gtest.h>

#include "platform/core/box.h"
#include "tests/support/tlv_bytes.h"
#include "tests/support/hex_bytes.h"

namespace {

using platform::KindOf;
using platform::PropertyType;
using platform::unbox;
using velkin_test::Bytes;
using velkin_test::TlvBytes;
using velkin_test::TlvRecordOf;

// Sets every field the tests look at to something other than its default, so a field lost on the
// way shows up. The two phones have different kinds and are added in a known order, which the list
// and copy tests rely on.
std::shared_ptr<XOBRA_CUserInfo> FullProfile() {
  auto info = std::make_shared<XOBRA_CUserInfo>();
  info->SetLogin(XOBRA_CString(u"ann@velkin.ua"));
  info->SetNick(XOBRA_CString(u"Ann"));
  info->SetImageUrl(XOBRA_CString(u"http://a/s"));
  info->SetBigImageUrl(XOBRA_CString(u"http://a/b"));
  info->SetFirstName(XOBRA_CString(u"Anna"));
  info->SetLastName(XOBRA_CString(u"Ivanova"));
  info->SetEmail(XOBRA_CString(u"ann@velkin.ua"));
  info->SetHomeCity(XOBRA_CString(u"Kyiv"));
  info->SetHomeState(XOBRA_CString(u"Kyivska"));
  info->SetHomeCountry(XOBRA_CString(u"UA"));
  info->SetGender(1);
  info->SetBirthDate(631152000);
  info->SetMutualCount(4);
  info->SetMailboxUnread(3);
  info->SetMailboxTotal(120);
  info->SetStatusCode(5);
  info->AddPhone(3, XOBRA_CString(u"+380441234567"));
  info->AddPhone(1, XOBRA_CString(u"111"));
  return info;
}

// The fifteen keys are nine texts, five numbers and the phone list. They are written even when the
// profile is empty, so a reader can count on finding them.
TEST(XobraUserInfoTest, EmptyProfileWritesAllFifteenKeys) {
  XOBRA_CUserInfo info;
  auto c = platform::make<GUI::CValueContainer>();
  info.WriteToContainer(c);
  EXPECT_EQ(c->GetCount(), 15u);
  // An empty text becomes a null value. GetValue alone would not tell that from a missing key; the
  // count of 15 above does.
  for (const char16_t* key : {u"info_nick", u"info_imgurl", u"info_big_imgurl", u"info_fname", u"info_lname",
                              u"info_email", u"info_homecity", u"info_homestate", u"info_homecountry"}) {
    // The failure message shows the length of the key, for example 9 for info_nick, as a hint to
    // which one failed.
    EXPECT_FALSE(c->GetValue(key)) << platform::String(key).Str().size();
  }
  EXPECT_EQ(unbox<std::int32_t>(c->GetValue(u"info_gender")), 0);
  EXPECT_EQ(unbox<std::int32_t>(c->GetValue(u"info_birthdate")), 0);
  EXPECT_EQ(unbox<std::int32_t>(c->GetValue(u"info_mutal")), 0);
  EXPECT_EQ(unbox<std::uint32_t>(c->GetValue(u"info_mailbox_total")), 0u);
  EXPECT_EQ(unbox<std::uint32_t>(c->GetValue(u"info_mailbox_unread")), 0u);
  auto list = platform::as<GUI::CObjectsCustomList>(c->GetValue(u"info_phonelist"));
  // No phones gives an empty list object, not a null value, unlike the empty texts.
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetCount(), 0u);
}

TEST(XobraUserInfoTest, ContainerKeysAndKinds) {
  auto info = FullProfile();
  auto c = platform::make<GUI::CValueContainer>();
  info->WriteToContainer(c);
  EXPECT_EQ(c->GetCount(), 15u);
  // The boxed kind is part of the contract, since a reader unboxes to an exact type. Gender, birth
  // date and mutual count are signed, while the two mailbox counters are unsigned.
  struct Key {
    const char16_t* key;
    PropertyType kind;
  } keys[] = {
      {u"info_nick", PropertyType::String},         {u"info_imgurl", PropertyType::String},
      {u"info_big_imgurl", PropertyType::String},   {u"info_fname", PropertyType::String},
      {u"info_lname", PropertyType::String},        {u"info_gender", PropertyType::Int32},
      {u"info_birthdate", PropertyType::Int32},     {u"info_email", PropertyType::String},
      {u"info_homecity", PropertyType::String},     {u"info_homestate", PropertyType::String},
      {u"info_homecountry", PropertyType::String},  {u"info_mutal", PropertyType::Int32},
      {u"info_phonelist", PropertyType::Inspectable}, {u"info_mailbox_total", PropertyType::UInt32},
      {u"info_mailbox_unread", PropertyType::UInt32},
  };
  for (const auto& k : keys) EXPECT_EQ(KindOf(c->GetValue(k.key)), k.kind) << platform::String(k.key).Str().size();
  EXPECT_EQ(unbox<platform::String>(c->GetValue(u"info_nick")), platform::String(u"Ann"));
  EXPECT_EQ(unbox<platform::String>(c->GetValue(u"info_homecountry")), platform::String(u"UA"));
  EXPECT_EQ(unbox<std::int32_t>(c->GetValue(u"info_birthdate")), 631152000);
  EXPECT_EQ(unbox<std::uint32_t>(c->GetValue(u"info_mailbox_unread")), 3u);
  EXPECT_EQ(unbox<std::uint32_t>(c->GetValue(u"info_mailbox_total")), 120u);
  auto list = platform::as<GUI::CObjectsCustomList>(c->GetValue(u"info_phonelist"));
  ASSERT_TRUE(list);
  // Stops the test if the count is wrong, because First and Next below step through two entries.
  ASSERT_EQ(list->GetCount(), 2u);
  // The entries are plain strings holding the number; the phone's kind is not in them. First has
  // to come before Next, which moves on from it.
  EXPECT_EQ(unbox<platform::String>(list->First()), platform::String(u"+380441234567"));
  EXPECT_EQ(unbox<platform::String>(list->Next()), platform::String(u"111"));
}

// The same number under kinds 0 and 2 is listed twice: the export neither merges duplicates nor
// sorts.
TEST(XobraUserInfoTest, DuplicatePhonesAreReportedInOrder) {
  XOBRA_CUserInfo info;
  info.AddPhone(0, XOBRA_CString(u"1"));
  info.AddPhone(2, XOBRA_CString(u"1"));
  auto c = platform::make<GUI::CValueContainer>();
  info.WriteToContainer(c);
  auto list = platform::as<GUI::CObjectsCustomList>(c->GetValue(u"info_phonelist"));
  EXPECT_EQ(list->GetCount(), 2u);
  // Each write makes a new list.
  auto d = platform::make<GUI::CValueContainer>();
  info.WriteToContainer(d);
  // The first list is still held here, so a different address means that a new object was made. A
  // list already handed out is therefore not the one a later write fills.
  EXPECT_NE(platform::as<GUI::CObjectsCustomList>(d->GetValue(u"info_phonelist")).get(), list.get());
}

TEST(XobraUserInfoTest, CopyTakesEveryField) {
  auto info = FullProfile();
  XOBRA_CUserInfo copy(*info);
  // Login and status code go into neither export, so this copy test is where their transfer is
  // checked.
  EXPECT_EQ(copy.GetLogin(), XOBRA_CString(u"ann@velkin.ua"));
  EXPECT_EQ(copy.GetStatusCode(), 5);
  ASSERT_EQ(copy.GetPhones().size(), 2u);
  EXPECT_EQ(copy.GetPhones()[1].kind, 1);
  EXPECT_EQ(copy.GetMailboxTotal(), 120u);
  copy.SetPhones(copy.GetPhones());  // self-assignment changes nothing
  EXPECT_EQ(copy.GetPhones().size(), 2u);
}

TEST(XobraUserInfoTest, TlvBytesFollowTheTagTable) {
  XOBRA_CUserInfo info;
  info.SetNick(XOBRA_CString(u"N"));
  info.SetGender(1);
  info.SetMailboxUnread(2);
  info.SetMailboxTotal(3);
  info.AddPhone(0, XOBRA_CString(u"555"));  // phones are not cached
  // Tag 47 is 0x2F, the outer record that the profile's fields are nested in.
  auto record = std::make_shared<CTLV_Object>(47);
  info.WriteToTLV(record);
  // Fields left unset are still written: texts with length 0, numbers as four zero bytes. The
  // outer length adds up as 8 for the nick, 8 empty texts of 6, 3 numbers of 10, and 26 for the
  // mailbox group with its header: 8 + 48 + 30 + 26 = 112, or 0x70. The tags are not consecutive,
  // so a new field needs its number chosen against this table.
  const Bytes expected = {
      0x00, 0x2F, 0x00, 0x00, 0x00, 0x70,                          // 47, 112 bytes
      0x00, 0x30, 0x00, 0x00, 0x00, 0x02, 0x4E, 0x00,              // nick "N"
      0x00, 0x31, 0x00, 0x00, 0x00, 0x00,                          // image URL
      0x00, 0x32, 0x00, 0x00, 0x00, 0x00,                          // big image URL
      0x00, 0x34, 0x00, 0x00, 0x00, 0x00,                          // first name
      0x00, 0x35, 0x00, 0x00, 0x00, 0x00,                          // last name
      0x00, 0x36, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01,  // gender
      0x00, 0x37, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,  // birth date
      0x00, 0x38, 0x00, 0x00, 0x00, 0x00,                          // e-mail
      0x00, 0x39, 0x00, 0x00, 0x00, 0x00,                          // home city
      0x00, 0x40, 0x00, 0x00, 0x00, 0x00,                          // home state
      0x00, 0x41, 0x00, 0x00, 0x00, 0x00,                          // home country
      0x00, 0x43, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,  // mutual count
      0x00, 0x48, 0x00, 0x00, 0x00, 0x14,                          // mailbox group, 20 bytes
      0x00, 0x49, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02,  //   unread
      0x00, 0x4A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03,  //   total
  };
  EXPECT_EQ(TlvBytes(record), expected);
}

TEST(XobraUserInfoTest, TlvRoundTripKeepsCachedFieldsOnly) {
  auto info = FullProfile();
  auto record = std::make_shared<CTLV_Object>(47);
  info->WriteToTLV(record);
  XOBRA_CUserInfo read;
  // Goes through the bytes and a newly parsed record, so the reader does not see the objects the
  // writer built.
  read.ReadFromTLV(TlvRecordOf(TlvBytes(record)));
  EXPECT_EQ(read.GetNick(), info->GetNick());
  EXPECT_EQ(read.GetImageUrl(), info->GetImageUrl());
  EXPECT_EQ(read.GetBigImageUrl(), info->GetBigImageUrl());
  EXPECT_EQ(read.GetFirstName(), info->GetFirstName());
  EXPECT_EQ(read.GetLastName(), info->GetLastName());
  EXPECT_EQ(read.GetEmail(), info->GetEmail());
  EXPECT_EQ(read.GetHomeCity(), info->GetHomeCity());
  EXPECT_EQ(read.GetHomeState(), info->GetHomeState());
  EXPECT_EQ(read.GetHomeCountry(), info->GetHomeCountry());
  EXPECT_EQ(read.GetGender(), 1);
  EXPECT_EQ(read.GetBirthDate(), 631152000);
  EXPECT_EQ(read.GetMutualCount(), 4);
  EXPECT_EQ(read.GetMailboxUnread(), 3u);
  EXPECT_EQ(read.GetMailboxTotal(), 120u);
  // Login, status code and phones were set in the source but are not part of the record, so the
  // new object keeps its defaults for them.
  EXPECT_TRUE(read.GetLogin().IsEmpty());
  EXPECT_EQ(read.GetStatusCode(), 0);
  EXPECT_TRUE(read.GetPhones().empty());
}

TEST(XobraUserInfoTest, MailboxGroupWithTotalOnly) {
  auto record = std::make_shared<CTLV_Object>(47);
  // The mailbox counters sit one level deeper, inside a group record of their own, and the reader
  // has to descend into it.
  auto mailbox = std::make_shared<CTLV_Object>(0x48);
  mailbox->WriteUInt32(0x4a, 9);
  mailbox->WriteUInt32(0x77, 1);  // unknown, skipped
  record->AddChild(mailbox);
  XOBRA_CUserInfo read;
  read.ReadFromTLV(TlvRecordOf(TlvBytes(record)));
  EXPECT_EQ(read.GetMailboxTotal(), 9u);
  // The group has no unread entry, so that counter stays at its initial 0; the unknown tag behind
  // the total does not disturb either value.
  EXPECT_EQ(read.GetMailboxUnread(), 0u);
}

TEST(XobraUserInfoTest, UnknownAndUnwrittenTagsAreSkipped) {
  auto record = std::make_shared<CTLV_Object>(47);
  // 0x33 and 0x42 fall in gaps of the tag table that the writer uses, and 0x7F lies outside it.
  // Known tags are placed between and after them to show that the reader goes on past what it does
  // not know.
  record->WriteString(0x33, XOBRA_CString(u"skip"));
  record->WriteString(0x30, XOBRA_CString(u"first"));
  record->WriteUInt32(0x42, 77);
  record->WriteString(0x7F, XOBRA_CString(u"?"));
  record->WriteUInt32(0x36, 1);
  record->WriteString(0x30, XOBRA_CString(u"second"));  // the later value wins
  auto unreadable = std::make_shared<CTLV_Object>(0x37);  // empty value: stores 0
  record->AddChild(unreadable);
  XOBRA_CUserInfo read;
  // Starts at 5, so the 0 expected below must have been stored by the empty record and cannot be
  // the default.
  read.SetBirthDate(5);
  // No home city tag is in the record, so this value has to survive the read.
  read.SetHomeCity(XOBRA_CString(u"kept"));
  read.ReadFromTLV(TlvRecordOf(TlvBytes(record)));
  EXPECT_EQ(read.GetNick(), XOBRA_CString(u"second"));
  EXPECT_EQ(read.GetGender(), 1);
  EXPECT_EQ(read.GetBirthDate(), 0);
  EXPECT_EQ(read.GetHomeCity(), XOBRA_CString(u"kept"));
}

}  // namespace
