// The two cache files of a small account, written out byte by byte from the
// tag tables of the cache layout (every header and length counted by hand),
// and what the cache writes and reads against them.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "core/dispatcher/im/contact_list_cache.h"
#include "core/model/microblog.h"
#include "core/model/cl_group.h"
#include "core/model/user_info.h"
#include "platform/clock/clock.h"
#include "tests/core/dispatcher/cache/cache_test_files.h"
#include "tests/core/dispatcher/cache/session_parts_fakes.h"

namespace session_test {
namespace {

const std::u16string kSuggestKey = u"{743A1E3C-3AD8-11E2-A647-A5BF6188709B}";

// Hexadecimal digits; spaces and line breaks are ignored.
Bytes Hex(const char* text) {
  Bytes out;
  int high = -1;
  for (const char* p = text; *p != '\0'; ++p) {
    if (std::isspace(static_cast<unsigned char>(*p))) continue;
    const int digit = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : std::toupper(*p) - 'A' + 10;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  EXPECT_EQ(high, -1) << "odd number of digits";
  return out;
}

// The UTF-16LE units of a text, without a header.
Bytes Units(std::u16string_view text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

// "cntlst": group "G" (collapsed) holding "al" (nick "A", invisible, two
// unread, offline, microblog "hi") and "bo" (nick "B", status 0, features 5,
// one phone "+1" of kind 1). 412 bytes.
Bytes ContactListFixture() {
  return Cat({
      Hex("0000 00000196"),                   // root, 406
      Hex("0019 00000008 01D882CB9B208000"),  //   save time
      Hex("0004 00000182"),                   //   groups, 386
      Hex("0003 0000017C"),                   //     group, 380
      Hex("0005 00000002"), Units(u"G"),      //       key
      Hex("0006 00000002"), Units(u"G"),      //       name
      Hex("0007 00000004 00000000"),          //       group_service
      Hex("0008 00000004 00000001"),          //       group_collapsed
      Hex("0009 00000152"),                   //       contacts, 338
      Hex("000A 00000098"),                   //         "al", 152
      Hex("0010 00000004"), Units(u"al"),     //           login
      Hex("0011 00000002"), Units(u"A"),      //           nick
      Hex("000B 00000004 00000000"),          //           contact_ignored
      Hex("000C 00000004 00000001"),          //           contact_invisible
      Hex("000D 00000004 00000000"),          //           contact_always_visible
      Hex("000E 00000004 00000000"),          //           contact_service
      Hex("000F 00000004 00000002"),          //           contact_unread_msg_ctr
      Hex("0016 00000000"),                   //           contact_avatar
      Hex("0017 00000000"),                   //           contact_avatar_big
      Hex("0018 00000004 00000001"),          //           status code
      Hex("002E 00000004 00000000"),          //           features flags
      Hex("0044 00000004 00000000"),          //           contact_temporary
      Hex("0045 00000004 00000000"),          //           contact_suggest
      Hex("0047 00000004 00000000"),          //           contact_multichat
      Hex("0012 00000000"),                   //           phone list
      Hex("001A 0000000A"),                   //           microblog, 10
      Hex("001B 00000004"), Units(u"hi"),     //             text
      Hex("000A 000000AE"),                   //         "bo", 174
      Hex("0010 00000004"), Units(u"bo"),     //           login
      Hex("0011 00000002"), Units(u"B"),      //           nick
      Hex("000B 00000004 00000000"),          //           contact_ignored
      Hex("000C 00000004 00000000"),          //           contact_invisible
      Hex("000D 00000004 00000000"),          //           contact_always_visible
      Hex("000E 00000004 00000000"),          //           contact_service
      Hex("000F 00000004 00000000"),          //           contact_unread_msg_ctr
      Hex("0016 00000000"),                   //           contact_avatar
      Hex("0017 00000000"),                   //           contact_avatar_big
      Hex("0018 00000004 00000000"),          //           status code
      Hex("002E 00000004 00000005"),          //           features flags
      Hex("0044 00000004 00000000"),          //           contact_temporary
      Hex("0045 00000004 00000000"),          //           contact_suggest
      Hex("0047 00000004 00000000"),          //           contact_multichat
      Hex("0012 0000001A"),                   //           phone list, 26
      Hex("0013 00000014"),                   //             phone, 20
      Hex("0014 00000004"), Units(u"+1"),     //               number
      Hex("0015 00000004 00000001"),          //               kind
      Hex("001A 00000006"),                   //           microblog, 6
      Hex("001B 00000000"),                   //             text
  });
}

// "svclst": the suggested-contacts group holding "su" (nick "S") with her
// profile. 498 bytes.
Bytes ServiceListFixture() {
  return Cat({
      Hex("0000 000001EC"),                   // root, 492
      Hex("0019 00000008 01D882CB9B208000"),  //   save time
      Hex("0004 000001D8"),                   //   groups, 472
      Hex("0003 000001D2"),                   //     group, 466
      Hex("0005 0000004C"), Units(kSuggestKey),
      Hex("0006 0000004C"), Units(kSuggestKey),
      Hex("0007 00000004 00000000"),          //       group_service
      Hex("0008 00000004 00000000"),          //       group_collapsed
      Hex("0009 00000114"),                   //       contacts, 276
      Hex("000A 0000010E"),                   //         "su", 270
      Hex("0010 00000004"), Units(u"su"),     //           login
      Hex("0011 00000002"), Units(u"S"),      //           nick
      Hex("000B 00000004 00000000"),          //           contact_ignored
      Hex("000C 00000004 00000000"),          //           contact_invisible
      Hex("000D 00000004 00000000"),          //           contact_always_visible
      Hex("000E 00000004 00000000"),          //           contact_service
      Hex("000F 00000004 00000000"),          //           contact_unread_msg_ctr
      Hex("0016 00000000"),                   //           contact_avatar
      Hex("0017 00000000"),                   //           contact_avatar_big
      Hex("0018 00000004 00000000"),          //           status code
      Hex("002E 00000004 00000000"),          //           features flags
      Hex("0044 00000004 00000000"),          //           contact_temporary
      Hex("0045 00000004 00000001"),          //           contact_suggest
      Hex("0047 00000004 00000000"),          //           contact_multichat
      Hex("0012 00000000"),                   //           phone list
      Hex("001A 00000006"),                   //           microblog, 6
      Hex("001B 00000000"),                   //             text
      Hex("002F 00000074"),                   //           user info, 116
      Hex("0030 00000002"), Units(u"S"),      //             info_nick
      Hex("0031 00000000"),                   //             info_imgurl
      Hex("0032 00000000"),                   //             info_big_imgurl
      Hex("0034 00000004"), Units(u"Su"),     //             info_fname
      Hex("0035 00000000"),                   //             info_lname
      Hex("0036 00000004 00000002"),          //             info_gender
      Hex("0037 00000004 012FA6C5"),          //             info_birthdate 19900101
      Hex("0038 00000000"),                   //             info_email
      Hex("0039 00000000"),                   //             info_homecity
      Hex("0040 00000000"),                   //             info_homestate
      Hex("0041 00000000"),                   //             info_homecountry
      Hex("0043 00000004 00000003"),          //             info_mutal
      Hex("0048 00000014"),                   //             mailbox, 20
      Hex("0049 00000004 00000005"),          //               info_mailbox_unread
      Hex("004A 00000004 00000009"),          //               info_mailbox_total
  });
}

class CacheFixtureTest : public ::testing::Test {
 protected:
  platform::ScopedTestClock clock_{kNow};

  static void Fill(TestSession& session) {
    auto group = std::make_shared<XOBRA_CCLGroup>();
    group->SetNick(u"G");
    group->SetService(0);
    group->SetCollapsed(true);
    session.GetContactListTree().InsertItem(group);

    auto al = session.CreateContact(session.CreateUserStatus(1));
    al->SetLogin(u"al");
    al->SetNick(u"A");
    al->SetService(0);
    al->SetInvisible(true);
    al->SetUnreadCounter(2);
    al->SetMicroblog(std::make_shared<XOBRA_CMicroblog>(XOBRA_CString(u"hi")));
    session.GetContactListTree().AddContact(al, group);

    auto bo = session.CreateContact(session.CreateUserStatus(0));
    bo->SetLogin(u"bo");
    bo->SetNick(u"B");
    bo->SetService(0);
    bo->GetStatus()->SetFeatureFlags(5);
    bo->AddPhone(1, u"+1");
    session.GetContactListTree().AddContact(bo, group);

    auto suggest = std::make_shared<XOBRA_CCLGroup>();
    suggest->SetNick(XOBRA_CString(std::u16string_view(kSuggestKey)));
    suggest->SetService(0);
    session.serviceList.InsertItem(suggest);
    auto su = session.CreateContact(session.CreateUserStatus(0));
    su->SetLogin(u"su");
    su->SetNick(u"S");
    su->SetService(0);
    su->SetSuggestion(true);
    auto info = std::make_shared<XOBRA_CUserInfo>();
    info->SetNick(u"S");
    info->SetFirstName(u"Su");
    info->SetGender(2);
    info->SetBirthDate(19900101);
    info->SetMutualCount(3);
    info->SetMailboxUnread(5);
    info->SetMailboxTotal(9);
    su->SetUserInfo(info);
    session.serviceList.AddContact(su, suggest);
  }

  SettingsScope scope;
};

TEST_F(CacheFixtureTest, FixturesAreAsLongAsCounted) {
  EXPECT_EQ(ContactListFixture().size(), 412u);
  EXPECT_EQ(ServiceListFixture().size(), 498u);
}

TEST_F(CacheFixtureTest, SaveWritesTheFixtures) {
  auto session = TestSession::Create();
  Fill(*session);
  ASSERT_TRUE(XOBRA_SaveContactList(*session, 2));
  EXPECT_EQ(scope.settings->files[kContactFile], ContactListFixture());
  EXPECT_EQ(scope.settings->files[kServiceFile], ServiceListFixture());
}

TEST_F(CacheFixtureTest, LoadReadsEveryFieldOfTheFixtures) {
  scope.settings->files[kContactFile] = ContactListFixture();
  scope.settings->files[kServiceFile] = ServiceListFixture();
  auto session = TestSession::Create();
  ASSERT_TRUE(XOBRA_LoadContactList(*session));

  auto& list = session->GetContactListTree();
  ASSERT_EQ(list.GetGroups().size(), 1u);
  auto group = list.FindGroup(u"G");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->GetService(), 0);
  EXPECT_TRUE(group->IsCollapsed());
  EXPECT_EQ(group->GetContactCount(), 2u);

  auto al = list.FindContactByLogin(u"al");
  ASSERT_TRUE(al);
  EXPECT_EQ(al->GetNick(), XOBRA_CString(u"A"));
  EXPECT_TRUE(al->IsInvisible());
  EXPECT_FALSE(al->IsIgnored());
  EXPECT_EQ(al->GetUnreadCounter(), 2);
  EXPECT_EQ(al->GetService(), 0);
  EXPECT_EQ(al->GetStatus()->GetCode(), 1);
  EXPECT_TRUE(al->GetPhones().empty());
  ASSERT_TRUE(al->GetMicroblog());
  EXPECT_EQ(al->GetMicroblog()->GetText(), XOBRA_CString(u"hi"));

  auto bo = list.FindContactByLogin(u"bo");
  ASSERT_TRUE(bo);
  EXPECT_EQ(bo->GetStatus()->GetCode(), 0);  // tag 24 overwrites the code given at creation
  EXPECT_EQ(bo->GetStatus()->GetFeatureFlags(), 5u);
  ASSERT_EQ(bo->GetPhones().size(), 1u);
  EXPECT_EQ(bo->GetPhones()[0].number, XOBRA_CString(u"+1"));
  EXPECT_EQ(bo->GetPhones()[0].kind, 1);
  // A phone number finds its contact.
  EXPECT_EQ(list.FindContactByPhone(u"+1"), bo);

  auto su = session->serviceList.FindContactByLogin(u"su");
  ASSERT_TRUE(su);
  EXPECT_TRUE(su->IsSuggestion());
  EXPECT_EQ(su->GetStatus()->GetCode(), 0);
  auto info = su->GetUserInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetNick(), XOBRA_CString(u"S"));
  EXPECT_EQ(info->GetFirstName(), XOBRA_CString(u"Su"));
  EXPECT_EQ(info->GetGender(), 2);
  EXPECT_EQ(info->GetBirthDate(), 19900101);
  EXPECT_EQ(info->GetMutualCount(), 3);
  EXPECT_EQ(info->GetMailboxUnread(), 5u);
  EXPECT_EQ(info->GetMailboxTotal(), 9u);

  ASSERT_EQ(session->root.reports.size(), 1u);
  const auto& report = session->root.reports[0].container;
  auto tree = platform::as<GUI::CValueContainer>(report->GetValue(u"contacts_tree"));
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->GetCount(), 1u);
  EXPECT_TRUE(tree->GetValue(u"G"));
  auto suggestions = platform::as<GUI::CValueContainer>(report->GetValue(u"contacts_suggest"));
  ASSERT_TRUE(suggestions);
  EXPECT_FALSE(report->GetValue(u"contacts_ignore"));
}

// Loaded and written again, the files come out the same.
TEST_F(CacheFixtureTest, RoundTripGivesTheFixturesBack) {
  scope.settings->files[kContactFile] = ContactListFixture();
  scope.settings->files[kServiceFile] = ServiceListFixture();
  auto session = TestSession::Create();
  ASSERT_TRUE(XOBRA_LoadContactList(*session));
  scope.settings->files.clear();
  ASSERT_TRUE(XOBRA_SaveContactList(*session, 1));
  EXPECT_EQ(scope.settings->files[kContactFile], ContactListFixture());
  EXPECT_EQ(scope.settings->files[kServiceFile], ServiceListFixture());
}

// Every length of the fixture made one byte too long in turn: the file
// then runs past an enclosing record somewhere, and is refused whole.
TEST_F(CacheFixtureTest, EveryOverlongLengthIsRefused) {
  const Bytes good = ContactListFixture();
  // Offsets of the length fields of the records that hold records.
  for (std::size_t offset : {2u, 22u, 28u}) {
    Bytes bad = good;
    bad[offset + 3] = static_cast<std::uint8_t>(bad[offset + 3] + 1);
    scope.settings->files[kContactFile] = bad;
    auto session = TestSession::Create();
    session->AddFriend(u"kept");
    EXPECT_FALSE(XOBRA_LoadContactList(*session)) << offset;
    EXPECT_TRUE(session->root.reports.empty()) << offset;
    EXPECT_TRUE(session->GetContactListTree().FindContactByLogin(u"kept")) << offset;
  }
  // Cut at every length: never read past the end, never accepted.
  for (std::size_t size = 1; size < good.size(); ++size) {
    scope.settings->files[kContactFile] = Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    auto session = TestSession::Create();
    EXPECT_FALSE(XOBRA_LoadContactList(*session)) << size;
  }
}

// A damaged service list leaves the service list as it was; the contact
// list is still reported, without the service keys.
TEST_F(CacheFixtureTest, DamagedServiceListIsLeftOut) {
  scope.settings->files[kContactFile] = ContactListFixture();
  Bytes bad = ServiceListFixture();
  bad.resize(bad.size() - 1);
  scope.settings->files[kServiceFile] = bad;
  auto session = TestSession::Create();
  ASSERT_TRUE(XOBRA_LoadContactList(*session));
  EXPECT_TRUE(session->serviceList.GetGroups().empty());
  ASSERT_EQ(session->root.reports.size(), 1u);
  EXPECT_TRUE(session->root.reports[0].container->GetValue(u"contacts_tree"));
  EXPECT_FALSE(session->root.reports[0].container->GetValue(u"contacts_suggest"));
}

// Records of unknown tags are skipped; a field without its record keeps
// what the contact was made with; an empty service value reads as 8 and a
// phone without its kind gets kind 2.
TEST_F(CacheFixtureTest, UnknownTagsAndMissingValues) {
  scope.settings->files[kContactFile] = Cat({
      Hex("0000 0000007A"),                // root, 122
      Hex("0063 00000004 DEADBEEF"),       //   unknown, 10
      Hex("0004 0000006A"),                //   groups, 106
      Hex("0003 00000064"),                //     group, 100
      Hex("0005 00000002"), Units(u"G"),   //       key, 8
      Hex("0006 00000002"), Units(u"G"),   //       name, 8
      Hex("0007 00000000"),                //       group_service, empty, 6
      Hex("0008 00000004 00000000"),       //       group_collapsed, 10
      Hex("0009 0000003E"),                //       contacts, 68 (6 + 62)
      Hex("000A 00000032"),                //         contact, 56 (6 + 50)
      Hex("0011 00000002"), Units(u"N"),   //           nick before login, 8
      Hex("0010 00000002"), Units(u"x"),   //           login, 8
      Hex("0063 00000000"),                //           unknown, 6
      Hex("000E 00000000"),                //           contact_service, empty, 6
      Hex("0012 00000010"),                //           phone list, 22 (6 + 16)
      Hex("0013 0000000A"),                //             phone, 16 (6 + 10)
      Hex("0014 00000004"), Units(u"+2"),  //               number, no kind, 10
      Hex("000A 00000000"),                //         contact without fields, 6
  });
  auto session = TestSession::Create();
  ASSERT_TRUE(XOBRA_LoadContactList(*session));
  auto group = session->GetContactListTree().FindGroup(u"G");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->GetService(), 8);
  auto x = session->GetContactListTree().FindContactByLogin(u"x");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->GetNick(), XOBRA_CString(u"N"));
  EXPECT_EQ(x->GetService(), 8);
  EXPECT_EQ(x->GetStatus()->GetCode(), 1);  // as made, outside the suggestions
  ASSERT_EQ(x->GetPhones().size(), 1u);
  EXPECT_EQ(x->GetPhones()[0].kind, 2);
  EXPECT_EQ(group->GetContactCount(), 2u);
}

}  // namespace
}  // namespace session_test
