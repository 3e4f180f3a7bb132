/*
 * Checks how a session's contact list and service list are stored as nested tag-length-value
 * records and read back. Hand-built byte strings serve as the expected files, so writer and reader
 * are each held to the format itself and not merely to each other. Saving goes from a filled
 * TestSession through XOBRA_SaveContactList into the fake store's files map; loading goes the
 * other way and ends in a report to the fake root dispatcher. The sessions a test creates share
 * the fixture's store and fixed clock, which is how a second session finds what the first one
 * saved.
 */
#include <gtest/gtest.h>

#include "core/dispatcher/im/contact_list_cache.h"
#include "core/model/microblog.h"
#include "core/model/cl_group.h"
#include "core/model/user_info.h"
#include "platform/clock/clock.h"
#include "tests/core/dispatcher/cache/cache_test_files.h"
#include "tests/core/dispatcher/cache/session_parts_fakes.h"

namespace session_test {
namespace {

// FillLists and the two Expected functions describe the same data twice, once as objects and once
// as bytes, so a change to one needs the matching change in the other.
class ContactListCacheTest : public ::testing::Test {
 protected:
  // Freezes the time at kNow. The save time is written into the file under tag 25, so with a
  // running clock the byte comparisons could not hold.
  platform::ScopedTestClock clock_{kNow};

  // One group "Friends" with "alice" (microblog) and "bob" (a phone), and
  // the suggestion group with "sue" and her profile.
  void FillLists(TestSession& session) {
    // AddFriend creates the contact with status code 1 and its login as the nick. Alice keeps that
    // status, and gets a nick that differs from her login so that swapped fields would show.
    auto alice = session.AddFriend(u"alice");
    alice->SetNick(u"Al");
    alice->SetService(0);
    alice->SetMicroblog(std::make_shared<XOBRA_CMicroblog>(XOBRA_CString(u"hi")));
    auto bob = session.AddFriend(u"bob");
    bob->SetNick(u"Bob");
    bob->SetService(0);
    // Replaces the code 1 set by AddFriend, so the list holds a contact of code 0 beside one of
    // another code.
    bob->GetStatus()->SetCode(0);
    bob->AddPhone(1, u"+38044");
    session.GetContactListTree().FindGroup(u"Friends")->SetService(0);

    auto suggest = std::make_shared<XOBRA_CCLGroup>();
    suggest->SetLogin(XOBRA_CCLGroup::kSuggestGroup);
    suggest->SetNick(XOBRA_CCLGroup::kSuggestGroup);
    suggest->SetService(0);
    session.serviceList.InsertItem(suggest);
    auto sue = session.CreateContact(session.CreateUserStatus(0));
    sue->SetLogin(u"sue");
    sue->SetNick(u"Sue");
    sue->SetService(0);
    sue->SetSuggestion(true);
    auto info = std::make_shared<XOBRA_CUserInfo>();
    info->SetNick(u"Sue");
    info->SetFirstName(u"Su");
    info->SetLastName(u"Doe");
    // The numbers in this profile all differ, so a value written under the wrong tag changes the
    // bytes.
    info->SetGender(2);
    info->SetBirthDate(19900101);
    info->SetEmail(u"s@x");
    info->SetHomeCity(u"Kyiv");
    info->SetMutualCount(3);
    info->SetMailboxUnread(5);
    info->SetMailboxTotal(9);
    sue->SetUserInfo(info);
    session.serviceList.AddContact(sue, suggest);
  }

  static Bytes ContactRecord(std::u16string_view login, std::u16string_view nick, std::uint32_t status,
                             Bytes phones, Bytes blog, bool suggest, Bytes info) {
    // The order of the fields is part of the expectation, because whole files are compared. Empty
    // texts and zero numbers are still written: an empty text is a bare six-byte header.
    Bytes fields = Cat({Str(16, login), Str(17, nick), I32(11, 0), I32(12, 0), I32(13, 0), I32(14, 0), I32(15, 0),
                        Str(22, u""), Str(23, u""), I32(24, status), I32(46, 0), I32(68, 0), I32(69, suggest ? 1 : 0),
                        I32(71, 0), phones, blog});
    // Without a profile, tag 47 is left out altogether. Phones and blog differ: their callers pass
    // at least an empty nested record.
    if (!info.empty()) fields = Cat({fields, info});
    Bytes out;
    // The length counts the fields without this header. For alice they come to 160 bytes: 138 up
    // to tag 71, 6 for the empty phone list and 16 for the microblog.
    PutHeader(out, 10, static_cast<std::uint32_t>(fields.size()));
    out.insert(out.end(), fields.begin(), fields.end());
    return out;
  }

  static Bytes ExpectedContactList() {
    Bytes alice = ContactRecord(u"alice", u"Al", 1, Nest(18, {}), Nest(26, {Str(27, u"hi")}), false, {});
    // FillLists gives bob no microblog, yet his record carries tag 26 with an empty text. His
    // phone is a nested 19 inside 18, number before kind.
    Bytes bob = ContactRecord(u"bob", u"Bob", 0, Nest(18, {Nest(19, {Str(20, u"+38044"), I32(21, 1)})}), Nest(26, {Str(27, u"")}),
                              false, {});
    // The save time comes first, then the group list (4), the group (3) and its contacts (9). The
    // damaged-file test computes a byte offset from this layout, so a field added ahead of the
    // group moves that offset.
    return Nest(0, {I64(25, kNow),
                    Nest(4, {Nest(3, {Str(5, u"Friends"), Str(6, u"Friends"), I32(7, 0), I32(8, 0),
                                      Nest(9, {alice, bob})})})});
  }

  static Bytes ExpectedServiceList() {
    const std::u16string key = XOBRA_CCLGroup::kSuggestGroup;
    // Tags 49, 50, 64 and 65 have no value in FillLists and are expected as empty texts, not left
    // out. The mailbox counts sit in their own nested record, unread before total.
    Bytes info = Nest(47, {Str(48, u"Sue"), Str(49, u""), Str(50, u""), Str(52, u"Su"), Str(53, u"Doe"), I32(54, 2),
                           I32(55, 19900101), Str(56, u"s@x"), Str(57, u"Kyiv"), Str(64, u""), Str(65, u""),
                           I32(67, 3), Nest(72, {I32(73, 5), I32(74, 9)})});
    Bytes sue = ContactRecord(u"sue", u"Sue", 0, Nest(18, {}), Nest(26, {Str(27, u"")}), true, info);
    return Nest(0, {I64(25, kNow), Nest(4, {Nest(3, {Str(5, key), Str(6, key), I32(7, 0), I32(8, 0), Nest(9, {sue})})})});
  }

  // GoogleTest builds a new fixture for each test, so files saved in one test are not seen by the
  // next.
  SettingsScope scope;
};

TEST_F(ContactListCacheTest, WritesTheFilesByteForByte) {
  auto session = TestSession::Create();
  FillLists(*session);
  ASSERT_TRUE(XOBRA_SaveContactList(*session, 1));
  EXPECT_EQ(scope.settings->files[kContactFile], ExpectedContactList());
  EXPECT_EQ(scope.settings->files[kServiceFile], ExpectedServiceList());
  // The service list goes first; a five-character login is ten bytes long.
  ASSERT_EQ(scope.settings->saveOrder.size(), 2u);
  EXPECT_EQ(scope.settings->saveOrder[0], kServiceFile);
  EXPECT_EQ(scope.settings->saveOrder[1], kContactFile);
  // Saving also stamps both trees in memory with the time that went into the files.
  EXPECT_EQ(session->GetContactListTree().GetSaveTime(), kNow);
  EXPECT_EQ(session->serviceList.GetSaveTime(), kNow);
}

TEST_F(ContactListCacheTest, LoadsTheHandWrittenFilesAndReports) {
  // The bytes are placed in the store directly, so loading is tested without relying on the
  // writer.
  scope.settings->files[kContactFile] = ExpectedContactList();
  scope.settings->files[kServiceFile] = ExpectedServiceList();
  auto session = TestSession::Create();
  ASSERT_TRUE(XOBRA_LoadContactList(*session));

  auto& list = session->GetContactListTree();
  ASSERT_NE(list.FindGroup(u"Friends"), nullptr);
  auto alice = list.FindContactByLogin(u"alice");
  auto bob = list.FindContactByLogin(u"bob");
  ASSERT_TRUE(alice && bob);
  EXPECT_EQ(alice->GetNick(), XOBRA_CString(u"Al"));
  EXPECT_EQ(alice->GetStatus()->GetCode(), 1);
  ASSERT_TRUE(alice->GetMicroblog());
  EXPECT_EQ(alice->GetMicroblog()->GetText(), XOBRA_CString(u"hi"));
  EXPECT_EQ(bob->GetStatus()->GetCode(), 0);
  ASSERT_EQ(bob->GetPhones().size(), 1u);
  EXPECT_EQ(bob->GetPhones()[0].number, XOBRA_CString(u"+38044"));
  EXPECT_EQ(bob->GetPhones()[0].kind, 1);
  // Accepts either no profile or one with an empty first name, since alice's record has no tag 47.
  EXPECT_EQ(alice->GetUserInfo() ? alice->GetUserInfo()->GetFirstName() : XOBRA_CString(), XOBRA_CString());
  // The stored save time is not taken over.
  EXPECT_EQ(list.GetSaveTime(), 0);

  auto sue = session->serviceList.FindContactByLogin(u"sue");
  ASSERT_TRUE(sue);
  ASSERT_TRUE(sue->GetUserInfo());
  EXPECT_EQ(sue->GetUserInfo()->GetFirstName(), XOBRA_CString(u"Su"));
  EXPECT_EQ(sue->GetUserInfo()->GetEmail(), XOBRA_CString(u"s@x"));
  EXPECT_EQ(sue->GetUserInfo()->GetMutualCount(), 3);
  EXPECT_EQ(sue->GetUserInfo()->GetMailboxTotal(), 9u);

  ASSERT_EQ(session->root.reports.size(), 1u);
  const auto& report = session->root.reports[0];
  EXPECT_EQ(report.operation, "contact_list");
  EXPECT_TRUE(report.container->GetValue(u"im_login_data"));
  EXPECT_TRUE(report.container->GetValue(u"contacts_tree"));
  EXPECT_TRUE(report.container->GetValue(u"contacts_suggest"));
  // The stored service list holds just the suggestion group, so the key of the ignore group must
  // be absent rather than present and empty.
  EXPECT_FALSE(report.container->GetValue(u"contacts_ignore"));
}

TEST_F(ContactListCacheTest, RoundTripKeepsTheFileBytes) {
  auto first = TestSession::Create();
  FillLists(*first);
  ASSERT_TRUE(XOBRA_SaveContactList(*first, 2));
  auto second = TestSession::Create();
  ASSERT_TRUE(XOBRA_LoadContactList(*second));
  // Without this the comparisons below could pass on the files of the first session. Both saves
  // stamp the same kNow, so the bytes can match in full.
  scope.settings->files.clear();
  ASSERT_TRUE(XOBRA_SaveContactList(*second, 2));
  EXPECT_EQ(scope.settings->files[kContactFile], ExpectedContactList());
  EXPECT_EQ(scope.settings->files[kServiceFile], ExpectedServiceList());
}

TEST_F(ContactListCacheTest, EmptyListIsWrittenAndStillReported) {
  auto session = TestSession::Create();
  ASSERT_TRUE(XOBRA_SaveContactList(*session, 0));
  // Mode 0 writes the contact list alone. The empty group list still appears as a record of length
  // zero, which makes the whole file 26 bytes: 6 for the outer header, 14 for the time and 6 for
  // tag 4.
  EXPECT_EQ(scope.settings->files[kContactFile], Nest(0, {I64(25, kNow), Nest(4, {})}));
  auto loaded = TestSession::Create();
  ASSERT_TRUE(XOBRA_LoadContactList(*loaded));
  EXPECT_TRUE(loaded->GetContactListTree().GetGroups().empty());
  ASSERT_EQ(loaded->root.reports.size(), 1u);
  auto tree = platform::as<GUI::CValueContainer>(loaded->root.reports[0].container->GetValue(u"contacts_tree"));
  ASSERT_TRUE(tree);
  // An empty list is reported as a tree container with no entries, while the service keys are
  // missing because no service file exists.
  EXPECT_EQ(tree->GetCount(), 0u);
  EXPECT_FALSE(loaded->root.reports[0].container->GetValue(u"contacts_suggest"));
}

TEST_F(ContactListCacheTest, ModesDecideWhichFilesAreWritten) {
  struct Case {
    std::int32_t mode;
    bool contacts;
    bool services;
  };
  // The session is empty, so modes 1 and 2 also show that a service list without groups still gets
  // its file. Modes outside 0 to 2 write nothing and return false.
  for (const Case& c : {Case{0, true, false}, Case{1, true, true}, Case{2, true, true}, Case{3, false, false},
                        Case{-1, false, false}}) {
    scope.settings->files.clear();
    auto session = TestSession::Create();
    EXPECT_EQ(XOBRA_SaveContactList(*session, c.mode), c.contacts) << c.mode;
    // Uses count because operator[] would insert the missing path and so spoil the check.
    EXPECT_EQ(scope.settings->files.count(kContactFile), c.contacts ? 1u : 0u) << c.mode;
    EXPECT_EQ(scope.settings->files.count(kServiceFile), c.services ? 1u : 0u) << c.mode;
  }
  // A failed write of the contact list is the result.
  scope.settings->failSaves = true;
  auto session = TestSession::Create();
  EXPECT_FALSE(XOBRA_SaveContactList(*session, 1));
}

TEST_F(ContactListCacheTest, MissingOrDamagedContactListLoadsNothing) {
  auto session = TestSession::Create();
  session->AddFriend(u"kept");
  // The store is still empty here, so this is the case of a missing file: false, and no report.
  EXPECT_FALSE(XOBRA_LoadContactList(*session));
  EXPECT_TRUE(session->root.reports.empty());

  // A record whose length runs past its enclosing value: the file is refused.
  Bytes damaged = ExpectedContactList();
  // Skips the outer header (6), the save time (14) and the header of tag 4 (6), then the group's
  // two tag bytes and the two high length bytes. The length 426, or 0x01AA, becomes 0x7FAA, or
  // 32682, far past the 458 bytes of the file.
  damaged[6 + 14 + 6 + 4] = 0x7F;  // the first group's length
  scope.settings->files[kContactFile] = damaged;
  EXPECT_FALSE(XOBRA_LoadContactList(*session));
  EXPECT_TRUE(session->root.reports.empty());
  // A refused file must leave the contacts already in memory in place.
  EXPECT_TRUE(session->GetContactListTree().FindContactByLogin(u"kept"));

  // Cut short at the end.
  Bytes cut = ExpectedContactList();
  // Removes three of 458 bytes while the outer header still announces 452 bytes after itself, of
  // which 449 remain.
  cut.resize(cut.size() - 3);
  scope.settings->files[kContactFile] = cut;
  EXPECT_FALSE(XOBRA_LoadContactList(*session));
  EXPECT_TRUE(session->GetContactListTree().FindContactByLogin(u"kept"));
}

TEST_F(ContactListCacheTest, MissingServiceListLeavesItAndOmitsItsKeys) {
  scope.settings->files[kContactFile] = ExpectedContactList();
  auto session = TestSession::Create();
  auto old = std::make_shared<XOBRA_CCLGroup>();
  old->SetLogin(XOBRA_CCLGroup::kIgnoreGroup);
  old->SetNick(XOBRA_CCLGroup::kIgnoreGroup);
  session->serviceList.InsertItem(old);
  ASSERT_TRUE(XOBRA_LoadContactList(*session));
  // The group stays in memory but is not reported: the service keys depend on the service file
  // having been loaded, not on what the tree already holds.
  EXPECT_TRUE(session->serviceList.FindGroup(XOBRA_CCLGroup::kIgnoreGroup));
  ASSERT_EQ(session->root.reports.size(), 1u);
  EXPECT_FALSE(session->root.reports[0].container->GetValue(u"contacts_ignore"));
  EXPECT_FALSE(session->root.reports[0].container->GetValue(u"contacts_suggest"));
}

TEST_F(ContactListCacheTest, IgnoreGroupIsReported) {
  auto session = TestSession::Create();
  auto ignore = std::make_shared<XOBRA_CCLGroup>();
  ignore->SetLogin(XOBRA_CCLGroup::kIgnoreGroup);
  ignore->SetNick(XOBRA_CCLGroup::kIgnoreGroup);
  session->serviceList.InsertItem(ignore);
  // Mode 1 is needed, since mode 0 would write no service file and the loaded session could not
  // report the group.
  ASSERT_TRUE(XOBRA_SaveContactList(*session, 1));
  auto loaded = TestSession::Create();
  ASSERT_TRUE(XOBRA_LoadContactList(*loaded));
  ASSERT_EQ(loaded->root.reports.size(), 1u);
  EXPECT_TRUE(loaded->root.reports[0].container->GetValue(u"contacts_ignore"));
}

// Going offline marks the contact list's contacts offline (code 1) except
// those of code 0 and saves with mode 1: the file holds those codes, and
// the service list keeps its own.
TEST_F(ContactListCacheTest, StatusesAfterAnOfflineConnect) {
  auto session = TestSession::Create();
  FillLists(*session);
  auto carol = session->AddFriend(u"carol");
  carol->GetStatus()->SetCode(5);
  // Performs the offline step by hand on the contact list's index. Carol goes from 5 to 1, alice
  // is already 1 and bob stays 0; sue is in the other tree and is not visited.
  for (const auto& [login, contact] : session->GetContactListTree().GetIndex()->GetContacts()) {
    if (contact->GetStatus()->GetCode() != 0) contact->GetStatus()->SetCode(1);
  }
  ASSERT_TRUE(XOBRA_SaveContactList(*session, 1));
  auto loaded = TestSession::Create();
  ASSERT_TRUE(XOBRA_LoadContactList(*loaded));
  EXPECT_EQ(loaded->GetContactListTree().FindContactByLogin(u"carol")->GetStatus()->GetCode(), 1);
  EXPECT_EQ(loaded->GetContactListTree().FindContactByLogin(u"alice")->GetStatus()->GetCode(), 1);
  EXPECT_EQ(loaded->GetContactListTree().FindContactByLogin(u"bob")->GetStatus()->GetCode(), 0);
  EXPECT_EQ(loaded->serviceList.FindContactByLogin(u"sue")->GetStatus()->GetCode(), 0);
}

TEST_F(ContactListCacheTest, SessionWithoutLoginRecordWritesNothing) {
  auto session = TestSession::Create();
  // GetAccountFolder then names no folder, so saving and loading both have to refuse.
  session->hasLogin = false;
  EXPECT_FALSE(XOBRA_SaveContactList(*session, 1));
  EXPECT_TRUE(scope.settings->files.empty());
  EXPECT_FALSE(XOBRA_LoadContactList(*session));
}

}  // namespace
}  // namespace session_test
