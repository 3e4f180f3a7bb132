/*
 * Checks how a contact holds its fields and how they pass through its outer forms: a value
 * container for the GUI, tagged binary records, XML, and copies. The round trip tests fill a
 * contact with values that differ from the defaults, write it, parse the output and read it into a
 * fresh contact, so a lost field shows up as a default. Each form carries its own set of fields,
 * and the tests also pin what a form leaves out. Contacts come mostly from a fake session, which
 * they refer to without keeping it alive.
 */
#include <gtest/gtest.h>

#include "core/model/cl_contact.h"
#include "core/model/cl_group.h"
#include "core/runtime/xml/xml_tag.h"
#include "platform/core/box.h"
#include "tests/support/tlv_bytes.h"
#include "tests/core/model/fake_session.h"
#include "tests/support/hex_bytes.h"

namespace {

using platform::KindOf;
using platform::PropertyType;
using platform::unbox;
using velkin_test::Bytes;
using velkin_test::TlvBytes;
using velkin_test::TlvRecordOf;

platform::Ref<GUI::CValueContainer> Nested(const platform::Ref<GUI::CValueContainer>& c, const char16_t* key) {
  return platform::as<GUI::CValueContainer>(c->GetValue(key));
}

// A contact with every cached field set to something other than its default.
std::shared_ptr<XOBRA_CCLContact> FullContact(const std::shared_ptr<FakeSession>& session) {
  // Status 6 differs from the 1 that the reading contacts start with, so a restored code can be
  // told from an untouched one. The caller has to keep the session for as long as it needs the
  // contact's owner.
  auto contact = session->CreateContact(session->CreateUserStatus(6));
  contact->SetLogin(XOBRA_CString(u"bob@velkin.ua"));
  contact->SetNick(XOBRA_CString(u"Bob"));
  contact->SetAvatarUrl(XOBRA_CString(u"http://av/s"));
  contact->SetBigAvatarUrl(XOBRA_CString(u"http://av/b"));
  contact->SetServerId(12);
  contact->SetServerFlags(0x10);
  contact->SetIgnored(true);
  contact->SetInvisible(true);
  contact->SetAlwaysVisible(true);
  contact->SetTemporary(true);
  contact->SetSuggestion(true);
  contact->SetMultichat(true);
  contact->SetUnreadCounter(7);
  // 0x805 is bits 0, 2 and 11; the same number must come back from the container and the binary
  // form.
  contact->GetStatus()->SetFeatureFlags(0x805);
  contact->GetMicroblog()->SetText(XOBRA_CString(u"blog"));
  contact->AddPhone(0, XOBRA_CString(u"+380501112233"));
  contact->AddPhone(3, XOBRA_CString(u"442223344"));
  contact->GetUserInfo()->SetNick(XOBRA_CString(u"Bobby"));
  contact->GetUserInfo()->AddPhone(1, XOBRA_CString(u"999"));
  contact->SetGroupId(4);
  // The text is set by hand and is not derived from the list: the binary form restores the phones
  // but leaves this text empty.
  contact->SetPhonesText(XOBRA_CString(u"+380501112233,442223344"));
  return contact;
}

TEST(XobraCLContactTest, NewContacts) {
  auto session = FakeSession::Create();
  // Built directly, a base contact has service 8 and already owns a status with code 1, a profile
  // and a microblog, so these three are null only after something has set them so.
  XOBRA_CCLContact plain(session);
  EXPECT_EQ(plain.GetService(), 8);
  ASSERT_TRUE(plain.GetStatus());
  EXPECT_EQ(plain.GetStatus()->GetCode(), 1);
  ASSERT_TRUE(plain.GetUserInfo());
  ASSERT_TRUE(plain.GetMicroblog());
  EXPECT_TRUE(plain.GetMicroblog()->GetText().IsEmpty());
  EXPECT_TRUE(plain.GetPhones().empty());
  EXPECT_FALSE(plain.IsTemporary() || plain.IsInvisible() || plain.IsAlwaysVisible() || plain.IsIgnored() ||
               plain.IsSuggestion() || plain.HasServerMark() || plain.IsMultichat() || plain.HasMultichatMark());
  EXPECT_EQ(plain.GetUnreadCounter(), 0);
  EXPECT_EQ(plain.GetGroupId(), 0);
  EXPECT_EQ(plain.GetServerId(), 0);
  EXPECT_EQ(plain.GetReservedWord(), 0u);
  EXPECT_EQ(plain.GetItemFlags(), 0u);
  for (int bit = 0; bit < 6; ++bit) EXPECT_FALSE(plain.HasItemFlag(bit));
  EXPECT_EQ(plain.GetIM().get(), session.get());

  // The class decides the service number a new contact starts with: 0 here, 1 on the next line, 8
  // for the base.
  EXPECT_EQ(CTazuContact(session).GetService(), 0);
  EXPECT_EQ(CVelkinContact(session).GetService(), 1);
}

TEST(XobraCLContactTest, OwnerIsNotKeptAlive) {
  auto session = FakeSession::Create();
  auto contact = session->CreateContact(session->CreateUserStatus(1));
  EXPECT_TRUE(contact->GetIM());
  // This is the last shared pointer to the session, so it is destroyed here. The contact's
  // reference then yields null, and users of GetIM have to allow for that.
  session.reset();
  EXPECT_FALSE(contact->GetIM());
}

TEST(XobraCLContactTest, PhoneContact) {
  auto session = FakeSession::Create();
  // The whole login must equal "phone" in lower case, and only CVelkinContact answers yes; the
  // other two classes say no even for the exact word.
  struct Case {
    const char16_t* login;
    bool velkin, tazu;
  } cases[] = {{u"phone", true, false}, {u"Phone", false, false}, {u"phone2", false, false}, {u"", false, false}};
  for (const auto& c : cases) {
    CVelkinContact v(session);
    CTazuContact t(session);
    XOBRA_CCLContact base(session);
    v.SetLogin(XOBRA_CString(c.login));
    t.SetLogin(XOBRA_CString(c.login));
    base.SetLogin(XOBRA_CString(c.login));
    EXPECT_EQ(v.IsPhoneContact(), c.velkin);
    EXPECT_EQ(t.IsPhoneContact(), c.tazu);
    EXPECT_FALSE(base.IsPhoneContact());
  }
}

TEST(XobraCLContactTest, FeatureTestsForwardTheStatus) {
  auto session = FakeSession::Create();
  XOBRA_CCLContact contact(session);
  // 0x801 is bits 0 and 11, the first and last of the twelve tests, so a shift by one position
  // would show.
  contact.GetStatus()->SetFeatureFlags(0x801);
  EXPECT_TRUE(contact.HasFeature0());
  EXPECT_TRUE(contact.HasFeature11());
  EXPECT_FALSE(contact.HasFeature1() || contact.HasFeature2() || contact.HasFeature3() || contact.HasFeature4() ||
               contact.HasFeature5() || contact.HasFeature6() || contact.HasFeature7() || contact.HasFeature8() ||
               contact.HasFeature9() || contact.HasFeature10());
  // Without a status the tests answer false instead of reaching through a null pointer.
  contact.SetStatus(nullptr);
  EXPECT_FALSE(contact.HasFeature0() || contact.HasFeature1() || contact.HasFeature2() || contact.HasFeature3() ||
               contact.HasFeature4() || contact.HasFeature5() || contact.HasFeature6() || contact.HasFeature7() ||
               contact.HasFeature8() || contact.HasFeature9() || contact.HasFeature10() || contact.HasFeature11());
}

TEST(XobraCLContactTest, ContainerFormKeysAndKinds) {
  auto session = FakeSession::Create();
  auto contact = FullContact(session);
  // With the 0 and 3 from FullContact these cover the kinds 0 to 4, plus 7, which has no name of
  // its own. They are added out of order so that a sorted list would show.
  contact->AddPhone(7, XOBRA_CString(u"700"));
  contact->AddPhone(2, XOBRA_CString(u"200"));
  contact->AddPhone(4, XOBRA_CString(u"400"));
  contact->AddPhone(1, XOBRA_CString(u"100"));
  auto outer = platform::make<GUI::CValueContainer>();
  contact->WriteToContainer(outer);
  EXPECT_EQ(outer->GetCount(), 3u);

  auto c = Nested(outer, u"contact");
  ASSERT_TRUE(c);
  struct Key {
    const char16_t* key;
    PropertyType kind;
  } keys[] = {
      {u"login", PropertyType::String},
      {u"nick", PropertyType::String},
      {u"contact_temporary", PropertyType::Boolean},
      {u"contact_ignored", PropertyType::Boolean},
      {u"contact_invisible", PropertyType::Boolean},
      {u"contact_always_visible", PropertyType::Boolean},
      {u"contact_suggest", PropertyType::Boolean},
      {u"contact_avatar", PropertyType::String},
      {u"contact_avatar_big", PropertyType::String},
      {u"contact_service", PropertyType::Int32},
      {u"contact_unread_msg_ctr", PropertyType::Int32},
      {u"contact_multichat", PropertyType::Boolean},
      {u"contact_phonelist", PropertyType::Inspectable},
  };
  // The count is compared as well, so a key added to the container without a row in the table
  // fails the test.
  EXPECT_EQ(c->GetCount(), std::size(keys));
  for (const auto& k : keys) EXPECT_EQ(KindOf(c->GetValue(k.key)), k.kind);
  EXPECT_EQ(unbox<platform::String>(c->GetValue(u"login")), platform::String(u"bob@velkin.ua"));
  EXPECT_EQ(unbox<std::int32_t>(c->GetValue(u"contact_service")), 1);
  EXPECT_EQ(unbox<std::int32_t>(c->GetValue(u"contact_unread_msg_ctr")), 7);
  EXPECT_TRUE(unbox<bool>(c->GetValue(u"contact_temporary")));

  auto phones = platform::as<GUI::CObjectsCustomList>(c->GetValue(u"contact_phonelist"));
  ASSERT_TRUE(phones);
  // The phones keep the order in which they were added. Kinds 2 and 4 both map to
  // contact_phone_other and kind 7 to an empty key, so keys can repeat and a lookup by key could
  // not return every phone.
  const std::pair<const char16_t*, const char16_t*> expected[] = {
      {u"contact_phone_sms", u"+380501112233"}, {u"contact_phone_home", u"442223344"},
      {u"", u"700"},                            {u"contact_phone_other", u"200"},
      {u"contact_phone_other", u"400"},         {u"contact_phone_work", u"100"},
  };
  ASSERT_EQ(phones->GetCount(), std::size(expected));
  // The list keeps the position of the walk itself: First sets it and Next moves it on, so First
  // has to come before the loop.
  auto item = phones->First();
  for (const auto& e : expected) {
    auto pair = platform::as<GUI::CValueContainerPair>(item);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->Key(), platform::String(e.first));
    EXPECT_EQ(unbox<platform::String>(pair->Value()), platform::String(e.second));
    item = phones->Next();
  }

  auto s = Nested(outer, u"contact_status");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetCount(), 3u);
  EXPECT_EQ(unbox<std::int32_t>(s->GetValue(u"status_id")), 6);
  EXPECT_EQ(unbox<std::uint32_t>(s->GetValue(u"contact_features_flags")), 0x805u);
  auto m = Nested(outer, u"contact_microblog");
  ASSERT_TRUE(m);
  EXPECT_EQ(unbox<platform::String>(m->GetValue(u"mblog_last_record")), platform::String(u"blog"));
  // The plain form has no profile; the variant below adds it as the fourth entry.
  EXPECT_FALSE(outer->GetValue(u"contact_info"));

  auto withInfo = platform::make<GUI::CValueContainer>();
  contact->WriteToContainerWithInfo(withInfo);
  EXPECT_EQ(withInfo->GetCount(), 4u);
  auto info = Nested(withInfo, u"contact_info");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetCount(), 15u);
  EXPECT_EQ(unbox<platform::String>(info->GetValue(u"info_nick")), platform::String(u"Bobby"));
}

TEST(XobraCLContactTest, TlvRoundTrip) {
  auto session = FakeSession::Create();
  auto contact = FullContact(session);
  auto record = std::make_shared<CTLV_Object>(10);
  contact->WriteToTLV(record);
  // The reader is a separate contact with status 1 and no phones, so the code 6 and the two phones
  // can only come from the record.
  auto read = session->CreateContact(session->CreateUserStatus(1));
  read->ReadFromTLV(TlvRecordOf(TlvBytes(record)));
  EXPECT_EQ(read->GetLogin(), contact->GetLogin());
  EXPECT_EQ(read->GetNick(), contact->GetNick());
  EXPECT_TRUE(read->IsIgnored() && read->IsInvisible() && read->IsAlwaysVisible() && read->IsTemporary() &&
              read->IsSuggestion() && read->IsMultichat());
  EXPECT_EQ(read->GetService(), 1);
  EXPECT_EQ(read->GetUnreadCounter(), 7);
  EXPECT_EQ(read->GetAvatarUrl(), contact->GetAvatarUrl());
  EXPECT_EQ(read->GetBigAvatarUrl(), contact->GetBigAvatarUrl());
  EXPECT_EQ(read->GetStatus()->GetCode(), 6);
  EXPECT_EQ(read->GetStatus()->GetFeatureFlags(), 0x805u);
  EXPECT_EQ(read->GetMicroblog()->GetText(), XOBRA_CString(u"blog"));
  ASSERT_EQ(read->GetPhones().size(), 2u);
  EXPECT_EQ(read->GetPhones()[0].kind, 0);
  EXPECT_EQ(read->GetPhones()[0].number, XOBRA_CString(u"+380501112233"));
  EXPECT_EQ(read->GetPhones()[1].kind, 3);
  // Not part of the cache: server id, group id, phones text, profile.
  EXPECT_EQ(read->GetServerId(), 0);
  EXPECT_EQ(read->GetGroupId(), 0);
  EXPECT_TRUE(read->GetPhonesText().IsEmpty());
  EXPECT_TRUE(read->GetUserInfo()->GetNick().IsEmpty());

  // Reading into a contact that already has phones appends.
  auto again = std::make_shared<CTLV_Object>(10);
  contact->WriteToTLV(again);
  read->ReadFromTLV(TlvRecordOf(TlvBytes(again)));
  // Two held and two read make four: equal numbers are not merged, so a reload has to start from a
  // fresh contact to avoid doubling.
  EXPECT_EQ(read->GetPhones().size(), 4u);
}

TEST(XobraCLContactTest, TlvWithInfoCarriesTheProfile) {
  auto session = FakeSession::Create();
  auto contact = FullContact(session);
  auto record = std::make_shared<CTLV_Object>(10);
  contact->WriteToTLVWithInfo(record);
  auto read = session->CreateContact(session->CreateUserStatus(1));
  // Both parts are removed first to show that reading creates them again when the record holds
  // them; a null status, by contrast, stays null.
  read->SetUserInfo(nullptr);
  read->SetMicroblog(nullptr);
  read->ReadFromTLV(TlvRecordOf(TlvBytes(record)));
  ASSERT_TRUE(read->GetUserInfo());
  EXPECT_EQ(read->GetUserInfo()->GetNick(), XOBRA_CString(u"Bobby"));
  // The profile in FullContact has one phone, but the record does not carry it.
  EXPECT_TRUE(read->GetUserInfo()->GetPhones().empty());
  ASSERT_TRUE(read->GetMicroblog());
  EXPECT_EQ(read->GetMicroblog()->GetText(), XOBRA_CString(u"blog"));
}

TEST(XobraCLContactTest, TlvItemPartTakesFirstTwoRecordsWhateverTheyAre) {
  auto session = FakeSession::Create();
  // Reading is positional at first: the item part takes two records and knows only login (16) and
  // nick (17). A writer therefore has to put these two at the front, since a login that comes
  // later is passed over.
  auto record = std::make_shared<CTLV_Object>(10);
  record->WriteUInt32(11, 1);                        // consumed by the item part, so not applied
  record->WriteString(17, XOBRA_CString(u"nick"));   // second record: the nick
  record->WriteString(16, XOBRA_CString(u"late"));   // read again by the contact part: skipped
  record->WriteUInt32(12, 1);
  auto phones = std::make_shared<CTLV_Object>(18);
  auto phone = std::make_shared<CTLV_Object>(19);
  phone->WriteString(20, XOBRA_CString(u"123"));     // no kind: 2
  phones->AddChild(phone);
  auto stray = std::make_shared<CTLV_Object>(33);    // not a phone record: skipped
  stray->WriteString(20, XOBRA_CString(u"x"));
  phones->AddChild(stray);
  record->AddChild(phones);
  // The contact starts with service 1, so the 8 read back shows that an empty record is applied
  // and not skipped.
  auto service = std::make_shared<CTLV_Object>(14);  // empty value: 8
  record->AddChild(service);
  auto read = session->CreateContact(session->CreateUserStatus(1));
  read->ReadFromTLV(TlvRecordOf(TlvBytes(record)));
  EXPECT_TRUE(read->GetLogin().IsEmpty());
  EXPECT_EQ(read->GetNick(), XOBRA_CString(u"nick"));
  EXPECT_FALSE(read->IsIgnored());
  EXPECT_TRUE(read->IsInvisible());
  ASSERT_EQ(read->GetPhones().size(), 1u);
  EXPECT_EQ(read->GetPhones()[0].kind, 2);
  EXPECT_EQ(read->GetPhones()[0].number, XOBRA_CString(u"123"));
  EXPECT_EQ(read->GetService(), 8);
}

TEST(XobraCLContactTest, TlvStatusFieldsNeedAStatus) {
  auto session = FakeSession::Create();
  auto source = FullContact(session);
  auto record = std::make_shared<CTLV_Object>(10);
  source->WriteToTLV(record);
  auto read = session->CreateContact(session->CreateUserStatus(1));
  // Reading does not create a status: the code and feature records are dropped, and the nick still
  // comes through.
  read->SetStatus(nullptr);
  read->ReadFromTLV(TlvRecordOf(TlvBytes(record)));
  EXPECT_FALSE(read->GetStatus());
  EXPECT_EQ(read->GetNick(), XOBRA_CString(u"Bob"));
}

TEST(XobraCLContactTest, XmlRoundTripDropsTheTemporaryFlag) {
  auto session = FakeSession::Create();
  auto contact = FullContact(session);
  XMLTag root(nullptr);
  // The contact writes its attributes and its phone list into the tag it is given, so the
  // element's name is the caller's choice.
  root.SetName(u"Contact");
  contact->WriteToXml(&root);
  XOBRA_CString text(root.ToString());

  XMLTag parsed(nullptr);
  ASSERT_TRUE(parsed.Parse(text));
  auto read = session->CreateContact(session->CreateUserStatus(1));
  read->ReadFromXml(&parsed);
  EXPECT_EQ(read->GetLogin(), contact->GetLogin());
  EXPECT_EQ(read->GetNick(), contact->GetNick());
  EXPECT_EQ(read->GetAvatarUrl(), contact->GetAvatarUrl());
  EXPECT_EQ(read->GetBigAvatarUrl(), contact->GetBigAvatarUrl());
  EXPECT_TRUE(read->IsIgnored() && read->IsInvisible() && read->IsAlwaysVisible() && read->IsSuggestion() &&
              read->IsMultichat());
  // The source had this flag set and the binary form keeps it, so the loss belongs to the XML
  // form.
  EXPECT_FALSE(read->IsTemporary());
  EXPECT_EQ(read->GetService(), 1);
  EXPECT_EQ(read->GetUnreadCounter(), 7);
  ASSERT_EQ(read->GetPhones().size(), 2u);
  EXPECT_EQ(read->GetPhones()[1].number, XOBRA_CString(u"442223344"));
  EXPECT_EQ(read->GetPhones()[1].kind, 3);
  // Neither status, microblog nor profile are part of the XML form.
  EXPECT_EQ(read->GetStatus()->GetCode(), 1);
  EXPECT_TRUE(read->GetMicroblog()->GetText().IsEmpty());
}

TEST(XobraCLContactTest, XmlAbsentAttributesKeepValues) {
  auto session = FakeSession::Create();
  XMLTag element(nullptr);
  // The unread count is 4294967298, which is 2 to the power 32 plus 2, so its low 32 bits are 2.
  // The first phone has no t attribute and falls back to kind 2, and its escaped ampersand comes
  // back as a plain one.
  ASSERT_TRUE(element.Parse(XOBRA_CString(
      u"<Contact login=\"x\" contact_ignored=\"0\" contact_unread_msg_ctr=\"4294967298\">"
      u"<contact_phonelist><p n=\"1&amp;2\"/><p t=\"4\" n=\"3\"/></contact_phonelist></Contact>")));
  auto read = session->CreateContact(session->CreateUserStatus(1));
  read->SetService(5);
  read->SetInvisible(true);
  read->SetIgnored(true);
  read->SetNick(XOBRA_CString(u"old"));
  read->ReadFromXml(&element);
  EXPECT_EQ(read->GetLogin(), XOBRA_CString(u"x"));
  // The nick is the exception among the absent attributes: it is cleared, while the service and
  // the invisible flag keep what was set before.
  EXPECT_TRUE(read->GetNick().IsEmpty());
  EXPECT_EQ(read->GetService(), 5);
  EXPECT_TRUE(read->IsInvisible());
  EXPECT_FALSE(read->IsIgnored());
  EXPECT_EQ(read->GetUnreadCounter(), 2);  // low 32 bits
  ASSERT_EQ(read->GetPhones().size(), 2u);
  EXPECT_EQ(read->GetPhones()[0].kind, 2);
  EXPECT_EQ(read->GetPhones()[0].number, XOBRA_CString(u"1&2"));
  EXPECT_EQ(read->GetPhones()[1].kind, 4);
}

TEST(XobraCLContactTest, CopyAndClone) {
  auto session = FakeSession::Create();
  auto contact = FullContact(session);
  auto members = std::make_shared<XOBRA_CCLGroup>();
  contact->SetMultichatMembers(members);
  contact->SetServerMark(true);

  // The copy constructor leaves out the big avatar, phones, phones text, group id, multichat flag
  // and members, server mark and profile. The profile is null, not empty, so code that uses a
  // plain copy has to check it.
  XOBRA_CCLContact copy(*contact);
  EXPECT_EQ(copy.GetLogin(), contact->GetLogin());
  EXPECT_EQ(copy.GetServerId(), 12);
  EXPECT_EQ(copy.GetServerFlags(), 0x10u);
  EXPECT_EQ(copy.GetAvatarUrl(), contact->GetAvatarUrl());
  EXPECT_TRUE(copy.GetBigAvatarUrl().IsEmpty());
  EXPECT_EQ(copy.GetService(), 1);
  EXPECT_EQ(copy.GetUnreadCounter(), 7);
  EXPECT_TRUE(copy.IsTemporary() && copy.IsInvisible() && copy.IsAlwaysVisible() && copy.IsIgnored() &&
              copy.IsSuggestion());
  EXPECT_FALSE(copy.IsMultichat());
  EXPECT_FALSE(copy.HasServerMark());
  EXPECT_FALSE(copy.GetUserInfo());
  EXPECT_TRUE(copy.GetPhones().empty());
  EXPECT_FALSE(copy.GetMultichatMembers());
  EXPECT_EQ(copy.GetGroupId(), 0);
  EXPECT_TRUE(copy.GetPhonesText().IsEmpty());
  ASSERT_TRUE(copy.GetStatus());
  // Status and microblog are separate objects with equal content, so a change to the copy leaves
  // the source as it was.
  EXPECT_NE(copy.GetStatus(), contact->GetStatus());
  EXPECT_EQ(copy.GetStatus()->GetCode(), 6);
  ASSERT_TRUE(copy.GetMicroblog());
  EXPECT_NE(copy.GetMicroblog(), contact->GetMicroblog());
  EXPECT_EQ(copy.GetMicroblog()->GetText(), XOBRA_CString(u"blog"));
  EXPECT_EQ(copy.GetIM().get(), session.get());

  // Clone also loses the phones, but unlike the copy constructor it duplicates the profile, along
  // with the phone in it.
  auto clone = contact->Clone();
  ASSERT_TRUE(clone);
  EXPECT_TRUE(clone->GetPhones().empty());
  EXPECT_FALSE(clone->IsMultichat());
  EXPECT_EQ(clone->GetGroupId(), 0);
  EXPECT_TRUE(clone->GetBigAvatarUrl().IsEmpty());
  ASSERT_TRUE(clone->GetUserInfo());
  EXPECT_NE(clone->GetUserInfo(), contact->GetUserInfo());
  EXPECT_EQ(clone->GetUserInfo()->GetNick(), XOBRA_CString(u"Bobby"));
  EXPECT_EQ(clone->GetUserInfo()->GetPhones().size(), 1u);
  EXPECT_NE(clone->GetStatus(), contact->GetStatus());
  EXPECT_EQ(clone->GetStatus()->GetFeatureFlags(), 0x805u);
  // A clone stays of its network's class.
  EXPECT_NE(dynamic_cast<CVelkinContact*>(clone.get()), nullptr);
  auto tazu = FakeSession::Create(FakeSession::Network::Tazu);
  auto tazuContact = tazu->CreateContact(tazu->CreateUserStatus(1));
  EXPECT_NE(dynamic_cast<CTazuContact*>(tazuContact->Clone().get()), nullptr);
  CVelkinContact phone(session);
  phone.SetLogin(XOBRA_CString(u"phone"));
  // The answer needs both the login and the derived class to survive, as a base contact says no
  // for this login too.
  EXPECT_TRUE(phone.Clone()->IsPhoneContact());
}

TEST(XobraCLContactTest, ApplyViewChange) {
  auto session = FakeSession::Create();
  XOBRA_CCLContact contact(session);
  contact.SetUnreadCounter(5);
  auto change = platform::make<GUI::CValueContainer>();
  change->SetValue(u"cl_view_change_other", platform::box<std::int32_t>(1));
  contact.ApplyViewChange(change);
  EXPECT_EQ(contact.GetUnreadCounter(), 5);
  change->SetValue(u"contact_read_msg_ctr", platform::box<std::int64_t>(1));  // wrong kind: ignored
  contact.ApplyViewChange(change);
  EXPECT_EQ(contact.GetUnreadCounter(), 5);
  // The number replaces the counter and is not subtracted from it: 5 becomes 2, not 3.
  change->SetValue(u"contact_read_msg_ctr", platform::box<std::int32_t>(2));
  contact.ApplyViewChange(change);
  EXPECT_EQ(contact.GetUnreadCounter(), 2);
  contact.ApplyViewChange(nullptr);
  EXPECT_EQ(contact.GetUnreadCounter(), 2);
}

}  // namespace
