// The Tazu session's handlers of the event stream, called as the root
// thread calls them, with event records read from hand-written XML: the
// buddy-list rebuild (groups, contacts, special lists, temporary contacts,
// names and logins the server repeats), presence, typing, incoming
// messages with and without files, offline messages, authorization
// requests and the own information.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/model/messages/im_file_messages.h"
#include "core/model/messages/im_text_message.h"
#include "core/tazu/qarotype/buddy_list.h"
#include "core/tazu/qarotype/fetched_events.h"
#include "core/tazu/tazu_im.h"
#include "platform/clock/clock.h"
#include "tests/core/tazu/tazu_im_messages_support.h"
#include "tests/support/scoped_settings.h"

namespace {

using namespace tazu_messages_test;

// Calls the session's handlers directly, with no server behind them. What a handler does is seen
// in three places: the contact tree, the reports and messages kept by dispatcher_, and the values
// and counters kept by settings_.
class TazuIncomingTest : public ::testing::Test {
 protected:
  // settings_ is declared before slot_, so it exists when the slot takes it. session_ is declared
  // last and therefore destroyed first, while the dispatcher it points to is still alive.
  TazuIncomingTest() : settings_(std::make_shared<RecordingSettings>()), slot_(settings_) {
    // The avatar and image addresses expected in the tests begin with this value, so it is set
    // before the session is made.
    settings_->SetText(QaroSettingsKeys::kApiUrl, "http://api.test");
    auto login = tazu_test::MakeLogin("alice", "pw");
    XOBRA_TazuSessionOptions options;
    // The interop buddy with an address in this domain is expected as a contact of service 1,
    // while bob, who has no such address, gets 0.
    options.portalMailDomains = {u"velkin.net"};
    session_ = std::make_shared<XOBRA_CTazuIM>(login, &dispatcher_, nullptr, options);
  }

  // Each call hands over a complete list, so it replaces the previous tree and does not add to it.
  // An empty string is a list without groups.
  void BuddyList(const std::string& groups) {
    session_->OnBuddyList(ReadEvent<qarotype::BuddyListEvent>(BuddyListXml(groups)));
  }
  // Searches the current tree. A pointer obtained before a rebuild goes on showing the old
  // contact, so tests ask again after each BuddyList.
  std::shared_ptr<XOBRA_CCLContact> Contact(const std::string& login) {
    return session_->GetContactList().FindContactByLogin(U(login));
  }
  std::shared_ptr<XOBRA_CCLGroup> GroupOf(const std::string& key) { return session_->FindGroup(U(key)); }
  // Also false when the group itself does not exist, so a negative result does not prove that the
  // group is there without the contact.
  bool Holds(const std::string& group, const std::string& login) {
    auto g = GroupOf(group);
    return g && g->GetContacts()->FindContact(U(login)) != nullptr;
  }
  // A group of the service lists holding `login` as a contact of its own.
  void AddServiceEntry(const char16_t* key, const std::string& login) {
    XOBRA_CContactsTree& list = session_->GetServiceList();
    auto group = list.FindGroup(XOBRA_CString(key));
    // A second entry under the same key joins the existing group, so one special list can hold
    // several logins.
    if (!group) {
      group = std::make_shared<XOBRA_CCLGroup>();
      group->SetLogin(XOBRA_CString(key));
      group->SetNick(XOBRA_CString(key));
      list.InsertItem(group);
    }
    // This contact is an object of its own even if the login is already in the tree. The session
    // has to bring the two together by login at the next rebuild.
    auto contact = session_->CreateContact(session_->CreateUserStatus(1));
    contact->SetLogin(U(login));
    list.AddContact(contact, group);
  }

  std::shared_ptr<RecordingSettings> settings_;
  velkin_test::ScopedSettingsSlot slot_;
  RecordingDispatcher dispatcher_;
  std::shared_ptr<XOBRA_CTazuIM> session_;
};

// ---- buddy list ----

TEST_F(TazuIncomingTest, BuddyListBuildsTheTree) {
  BuddyList(Group("Friends",
                  Buddy("bob",
                        "<friendly>Bob</friendly><state>away</state><statusMsg>at sea</statusMsg>"
                        "<buddyIcon>i</buddyIcon><capabilities><c>094613504c7f11d18222444553540000</c>"
                        "</capabilities><cellNumber>c1</cellNumber><smsNumber>s1</smsNumber>"
                        "<phoneNumber>p1</phoneNumber><workNumber>w1</workNumber><otherNumber>o1</otherNumber>") +
                      Buddy("+79001234567", "<userType>sms</userType>") +
                      Buddy("ann@velkin.net", "<userType>interop</userType>")));

  auto friends = GroupOf("Friends");
  ASSERT_TRUE(friends);
  EXPECT_EQ(friends->GetService(), 5);  // no outside service named
  EXPECT_EQ(N(friends->GetNick()), "Friends");
  // General only appears when no ordinary group is present, and Friends is one.
  EXPECT_FALSE(GroupOf("General"));

  auto bob = Contact("bob");
  ASSERT_TRUE(bob);
  EXPECT_EQ(N(bob->GetNick()), "Bob");
  EXPECT_EQ(bob->GetStatus()->GetCode(), 3);
  // The flags are derived from the capability in the event. The presence test sends a different
  // one and expects 0x01 instead.
  EXPECT_EQ(bob->GetStatus()->GetFeatureFlags(), 0x80u);
  EXPECT_EQ(N(bob->GetMicroblog()->GetText()), "at sea");
  EXPECT_EQ(N(bob->GetAvatarUrl()), "http://api.test/expressions/get?f=native&type=buddyIcon&t=bob");
  EXPECT_EQ(N(bob->GetBigAvatarUrl()),
            "http://api.test/expressions/get?f=native&type=bigBuddyIcon&type=buddyIcon&t=bob");
  EXPECT_EQ(bob->GetService(), 0);
  EXPECT_FALSE(bob->IsTemporary());
  // The order is that of the fields, cell, SMS, phone, work and other, and not that of the kind
  // numbers, so it must not be sorted.
  const std::vector<std::pair<std::int32_t, std::string>> phones = {
      {4, "c1"}, {0, "s1"}, {3, "p1"}, {1, "w1"}, {2, "o1"}};
  ASSERT_EQ(bob->GetPhones().size(), phones.size());
  for (std::size_t i = 0; i < phones.size(); ++i) {
    EXPECT_EQ(bob->GetPhones()[i].kind, phones[i].first) << i;
    EXPECT_EQ(N(bob->GetPhones()[i].number), phones[i].second) << i;
  }
  // SMS-only buddies are dropped; a portal address is a Velkin contact.
  EXPECT_FALSE(Contact("+79001234567"));
  ASSERT_TRUE(Contact("ann@velkin.net"));
  EXPECT_EQ(Contact("ann@velkin.net")->GetService(), 1);
  // Three buddies were sent, but the SMS-only one is dropped, so the number stored is that of the
  // two contacts kept.
  EXPECT_EQ(settings_->Value("57"), 2);

  // One rebuild gives one report, carrying the tree, the ignore list and the login data together.
  // No suggestions are attached here.
  ASSERT_EQ(dispatcher_.Count("contact_list"), 1u);
  const Container report = dispatcher_.Of("contact_list")[0];
  EXPECT_TRUE(report->GetValue(u"contacts_tree"));
  EXPECT_TRUE(report->GetValue(u"contacts_ignore"));
  EXPECT_FALSE(report->GetValue(u"contacts_suggest"));
  EXPECT_TRUE(report->GetValue(u"im_login_data"));
}

TEST_F(TazuIncomingTest, GeneralGroupWhenTheListHasNoOrdinaryGroup) {
  // No groups at all, and groups of two outside services. Neither kind counts as an ordinary
  // group, so General is expected in all three cases.
  const std::string cases[] = {"", Group("FB", Buddy("x"), "facebook"), Group("G", Buddy("y"), "gtalk")};
  for (const std::string& groups : cases) {
    SCOPED_TRACE(groups);
    BuddyList(groups);
    auto general = GroupOf("General");
    ASSERT_TRUE(general);
    // General gets service 0, unlike a group from the server without an outside service, which
    // gets 5.
    EXPECT_EQ(general->GetService(), 0);
    EXPECT_EQ(N(general->GetGroupKey()), "General");
  }
  // The same session has just had General three times. It must go once an ordinary group arrives,
  // so unlike the temporary group it is not carried over from the old tree.
  BuddyList(Group("Mine", Buddy("x")));
  EXPECT_FALSE(GroupOf("General"));
}

TEST_F(TazuIncomingTest, TemporaryContactsSurviveUntilListed) {
  // Carol is known only to the session, not to the server's list, as after a message from a
  // stranger.
  session_->AddNotInListContact(U("carol"), U("Carol"));
  const std::string temporaryKey = N(XOBRA_CString(XOBRA_CTazuIM::kTemporaryGroupKey));
  ASSERT_TRUE(Holds(temporaryKey, "carol"));

  // The server's list does not name carol, yet the rebuild has to carry her and her group over.
  // Otherwise an open conversation with a stranger would lose its contact at the next list.
  BuddyList(Group("Friends", Buddy("bob")));
  EXPECT_TRUE(Holds(temporaryKey, "carol"));
  EXPECT_TRUE(Holds("Friends", "bob"));
  ASSERT_TRUE(Contact("carol"));
  EXPECT_TRUE(Contact("carol")->IsTemporary());
  EXPECT_EQ(GroupOf(temporaryKey)->GetService(), 0);

  // Now the server lists her, so she moves to Friends: she leaves the temporary group and loses
  // the temporary mark. Staying in both would show her twice.
  BuddyList(Group("Friends", Buddy("bob") + Buddy("carol")));
  EXPECT_FALSE(Holds(temporaryKey, "carol"));
  ASSERT_TRUE(Contact("carol"));
  EXPECT_FALSE(Contact("carol")->IsTemporary());
}

TEST_F(TazuIncomingTest, RepeatedGroupNamesAndLoginsAreOneGroupAndOneContact) {
  // Friends comes twice and bob stands in two groups. The result has to be two groups: Friends
  // with bob and ann, Work with bob and dan.
  BuddyList(Group("Friends", Buddy("bob", "<state>online</state>")) + Group("Work", Buddy("bob") + Buddy("dan")) +
            Group("Friends", Buddy("ann")));
  auto friends = GroupOf("Friends");
  auto work = GroupOf("Work");
  ASSERT_TRUE(friends && work);
  // Nobody is lost from the repeated group.
  EXPECT_TRUE(Holds("Friends", "bob"));
  EXPECT_TRUE(Holds("Friends", "ann"));
  EXPECT_TRUE(Holds("Work", "bob"));
  EXPECT_TRUE(Holds("Work", "dan"));
  // Nobody is duplicated: both groups show the same contact.
  EXPECT_EQ(friends->GetContacts()->FindContact(U("bob")), work->GetContacts()->FindContact(U("bob")));
  // These compare pointers, not logins. Two equal contacts would pass a comparison by name but
  // would drift apart at the first change.
  EXPECT_EQ(friends->GetContacts()->FindContact(U("bob")), Contact("bob"));
  // Four entries were sent, but bob counts once, which leaves bob, dan and ann.
  EXPECT_EQ(settings_->Value("57"), 3);

  // A presence change reaches the contact in every group.
  session_->OnPresence(ReadEvent<qarotype::BuddyListEvent>(BuddyListXml(Group("x", Buddy("bob", "<state>away</state>")))));
  // The event named the group "x", which does not exist here: the contact is found by login alone.
  // Reading the status through Work shows that the change is not tied to one group.
  EXPECT_EQ(work->GetContacts()->FindContact(U("bob"))->GetStatus()->GetCode(), 3);
}

TEST_F(TazuIncomingTest, RebuildWorksOnCopiesAndKeepsTheSpecialLists) {
  BuddyList(Group("Friends", Buddy("bob", "<friendly>Bob</friendly><buddyIcon>i</buddyIcon>")));
  // Holding both pointers keeps the old objects alive through the rebuild, so they can be compared
  // with the new ones afterwards.
  auto old = Contact("bob");
  auto oldGroup = GroupOf("Friends");
  ASSERT_TRUE(old && oldGroup);
  // The count exists only in the session and the server never sends it, so the rebuild has to copy
  // it from the old contact.
  old->SetUnreadCounter(4);

  // bob goes into two special lists and ann into the third, so each flag is seen both set and
  // clear after the rebuild.
  AddServiceEntry(XOBRA_CTazuIM::kIgnoreGroupKey, "bob");
  AddServiceEntry(XOBRA_CTazuIM::kInvisibleGroupKey, "bob");
  AddServiceEntry(XOBRA_CTazuIM::kVisibleGroupKey, "ann");
  BuddyList(Group("Friends", Buddy("bob", "<friendly>Robert</friendly>") + Buddy("ann")));

  auto bob = Contact("bob");
  ASSERT_TRUE(bob);
  // The rebuild makes new objects and leaves the old ones alone. Whoever still holds the old tree
  // sees it complete and unchanged: bob is still in it, under his old nick.
  EXPECT_NE(bob, old);
  EXPECT_NE(GroupOf("Friends"), oldGroup);
  EXPECT_EQ(N(old->GetNick()), "Bob");
  EXPECT_TRUE(oldGroup->GetContacts()->FindContact(U("bob")));
  EXPECT_EQ(N(bob->GetNick()), "Robert");
  EXPECT_EQ(bob->GetUnreadCounter(), 4);
  // Without an icon now the avatars stay as they were.
  EXPECT_EQ(N(bob->GetBigAvatarUrl()),
            "http://api.test/expressions/get?f=native&type=bigBuddyIcon&type=buddyIcon&t=bob");
  // The event says nothing about these flags. They follow from bob's place in the ignore and
  // invisible groups, which the rebuild must leave standing.
  EXPECT_TRUE(bob->IsIgnored());
  EXPECT_TRUE(bob->IsInvisible());
  EXPECT_FALSE(bob->IsAlwaysVisible());
  ASSERT_TRUE(Contact("ann"));
  EXPECT_TRUE(Contact("ann")->IsAlwaysVisible());
  EXPECT_FALSE(Contact("ann")->IsIgnored());
  auto ignore = session_->FindServiceGroup(XOBRA_CString(XOBRA_CTazuIM::kIgnoreGroupKey));
  // The special list no longer holds the separate contact that AddServiceEntry made but the one
  // from the new tree, so a later change to bob shows in both.
  EXPECT_EQ(ignore->GetContacts()->FindContact(U("bob")), bob);
  EXPECT_EQ(session_->GetServiceList().FindContactByLogin(U("bob")), bob);
}

// ---- presence ----

TEST_F(TazuIncomingTest, PresenceReportsEveryKnownContact) {
  BuddyList(Group("Friends", Buddy("bob", "<state>online</state><friendly>Bob</friendly>") + Buddy("ann")));
  auto bob = Contact("bob");
  // Kept to tell whether the handler replaces the status object or updates it.
  const auto oldStatus = bob->GetStatus();
  // Three cases in one event: bob repeats his state with a new capability, the stranger is in no
  // list, and ann changes state, nick and status text.
  session_->OnPresence(ReadEvent<qarotype::BuddyListEvent>(BuddyListXml(Group(
      "x", Buddy("bob", "<state>online</state><capabilities><c>094613514C7F11D18222444553540000</c></capabilities>") +
               Buddy("stranger", "<state>away</state>") +
               Buddy("ann", "<state>na</state><friendly>Ann</friendly><statusMsg>busy</statusMsg>")))));
  ASSERT_EQ(dispatcher_.Count("contacts_statuses"), 1u);
  auto list = platform::as<GUI::CObjectsCustomList>(dispatcher_.Of("contacts_statuses")[0]->GetValue(u"contacts_statuses_list"));
  ASSERT_TRUE(list);
  // bob and ann. The stranger is left out of the report, and the last check shows that he is not
  // added to the tree either.
  EXPECT_EQ(list->GetCount(), 2u);
  // The repeated state keeps the status record and still reports it.
  EXPECT_EQ(bob->GetStatus(), oldStatus);
  // The new flag is written into the status record that was kept, so keeping the object does not
  // mean ignoring the event.
  EXPECT_EQ(bob->GetStatus()->GetFeatureFlags(), 0x01u);
  // The event carries no friendly name for bob, which must leave the nick alone and not empty it.
  EXPECT_EQ(N(bob->GetNick()), "Bob");
  auto ann = Contact("ann");
  EXPECT_EQ(ann->GetStatus()->GetCode(), 2);
  EXPECT_EQ(N(ann->GetNick()), "Ann");
  EXPECT_EQ(N(ann->GetMicroblog()->GetText()), "busy");
  EXPECT_FALSE(Contact("stranger"));
}

// ---- typing ----

TEST_F(TazuIncomingTest, TypingMapping) {
  BuddyList(Group("Friends", Buddy("bob")));
  // A null expectation means that no report may be sent. The words are matched exactly: "typing"
  // counts but "Typing" does not, and an empty or unknown word is ignored, not taken for the end
  // of typing.
  const std::pair<std::string, const char*> cases[] = {
      {"typing", "typing_status_started"}, {"none", "typing_status_finished"}, {"typed", "typing_status_finished"},
      {"closed", "typing_status_finished"}, {"Typing", nullptr}, {"", nullptr}, {"paused", nullptr}};
  for (const auto& [word, expected] : cases) {
    SCOPED_TRACE(word);
    // Drops the buddy-list report and those of the earlier cases, so each count below belongs to
    // one word only.
    dispatcher_.reports.clear();
    session_->OnTyping(ReadEvent<qarotype::TypingEvent>("<event><type>typing</type><eventData><aimId>bob</aimId>"
                                                        "<typingStatus>" + word + "</typingStatus></eventData></event>"));
    if (!expected) {
      EXPECT_EQ(dispatcher_.Count("typing"), 0u);
      continue;
    }
    ASSERT_EQ(dispatcher_.Count("typing"), 1u);
    EXPECT_EQ(Str(dispatcher_.Of("typing")[0], u"contact_login"), "bob");
    EXPECT_EQ(Str(dispatcher_.Of("typing")[0], u"typing_status"), expected);
    EXPECT_TRUE(dispatcher_.Of("typing")[0]->GetValue(u"im_login_data"));
  }
  // The word is valid this time, so only the unknown sender can be the reason that nothing is
  // reported.
  dispatcher_.reports.clear();
  session_->OnTyping(ReadEvent<qarotype::TypingEvent>(
      "<event><eventData><aimId>stranger</aimId><typingStatus>typing</typingStatus></eventData></event>"));
  EXPECT_EQ(dispatcher_.Count("typing"), 0u);
}

// ---- messages ----

constexpr std::int64_t kTicks1700000000 = 1700000000LL * 10000000LL + 116444736000000000LL;

TEST_F(TazuIncomingTest, AnImWithTwoFilesGivesTwoFileMessages) {
  BuddyList(Group("Friends", Buddy("bob")));
  // The message text does not become a third message beside the files: two files give two
  // messages, in the order of the event.
  session_->OnIM(ReadEvent<qarotype::IMEvent>(
      "<event><type>im</type><eventData><source><aimId>bob</aimId></source><message>see files</message>"
      "<timestamp>1700000000</timestamp><files>"
      "<file><id>F1</id><mimeType>image/png</mimeType><url>http://f/1</url><name>a.png</name><size>10</size></file>"
      "<file><id>F2</id><mimeType>video/mp4</mimeType><url>http://f/2</url><name>b.mp4</name><size>20</size></file>"
      "</files></eventData></event>"));
  // Counted once for the event and not once for each file.
  EXPECT_EQ(settings_->Counter("53"), 1);
  ASSERT_EQ(dispatcher_.messages.size(), 2u);
  const char* ids[] = {"F1", "F2"};
  for (std::size_t i = 0; i < 2; ++i) {
    auto file = std::dynamic_pointer_cast<XOBRA_CIMDownloadFileMessage>(dispatcher_.messages[i]);
    ASSERT_TRUE(file) << i;
    EXPECT_EQ(N(file->GetFileId()), ids[i]);
    EXPECT_EQ(N(file->GetSender()), "bob");
    EXPECT_EQ(N(file->GetContactLogin()), "bob");
    // The event's seconds are turned into ticks of 100 ns since 1601: 1700000000 * 10000000 +
    // 116444736000000000 = 133444736000000000. Both file messages carry the time of the one event.
    EXPECT_EQ(file->GetTime(), kTicks1700000000);
    EXPECT_TRUE(file->GetContainer());
  }
  // Kind 1 comes from the type image/png of the first file. The kind of the video is not checked.
  EXPECT_EQ(std::dynamic_pointer_cast<XOBRA_CIMDownloadFileMessage>(dispatcher_.messages[0])->GetFileKind(), 1);
}

TEST_F(TazuIncomingTest, AnImWithoutFilesIsOneTextMessage) {
  BuddyList(Group("Friends", Buddy("bob")));
  // The references decode to angle brackets, so the handler receives text that looks like markup.
  // Only the word before them is searched for, which leaves open how the tags are shown.
  session_->OnIM(ReadEvent<qarotype::IMEvent>(
      "<event><type>im</type><eventData><source><aimId>bob</aimId></source><message>hello &lt;b&gt;you&lt;/b&gt;"
      "</message><timestamp>1700000000</timestamp></eventData></event>"));
  ASSERT_EQ(dispatcher_.messages.size(), 1u);
  auto text = std::dynamic_pointer_cast<XOBRA_CIMTextMessage>(dispatcher_.messages[0]);
  ASSERT_TRUE(text);
  EXPECT_FALSE(std::dynamic_pointer_cast<XOBRA_CIMDownloadFileMessage>(dispatcher_.messages[0]));
  EXPECT_NE(N(text->GetText()).find("hello"), std::string::npos);
  EXPECT_EQ(text->GetTime(), kTicks1700000000);
  EXPECT_EQ(text->GetDirection(), XOBRA_IMMessageIncoming);
  // bob is already listed, so no contact has to be added. A stranger's message does give operation
  // reports, as the next test shows.
  EXPECT_EQ(dispatcher_.Count("operation"), 0u);
}

TEST_F(TazuIncomingTest, StrangersBecomeTemporaryOnlyForOnlineMessages) {
  // An offline message from a stranger is delivered with its own time but creates no contact and
  // reports no operation.
  session_->OnOfflineIM(ReadEvent<qarotype::OfflineIMEvent>(
      "<event><type>offlineIM</type><eventData><aimId>zed</aimId><message>while away</message>"
      "<timestamp>1700000000</timestamp></eventData></event>"));
  ASSERT_EQ(dispatcher_.messages.size(), 1u);
  auto offline = std::dynamic_pointer_cast<XOBRA_CIMTextMessage>(dispatcher_.messages[0]);
  EXPECT_EQ(N(offline->GetSender()), "zed");
  EXPECT_NE(N(offline->GetText()).find("while away"), std::string::npos);
  EXPECT_EQ(offline->GetTime(), kTicks1700000000);
  EXPECT_FALSE(session_->FindContact(U("zed")));
  EXPECT_EQ(dispatcher_.Count("operation"), 0u);

  // The same stranger online does become a contact: temporary, with the nick taken from the
  // friendly name in the event.
  session_->OnIM(ReadEvent<qarotype::IMEvent>(
      "<event><type>im</type><eventData><source><aimId>zed</aimId><friendly>Zed</friendly></source>"
      "<message>now</message></eventData></event>"));
  ASSERT_EQ(dispatcher_.messages.size(), 2u);
  auto contact = session_->FindContact(U("zed"));
  ASSERT_TRUE(contact);
  EXPECT_TRUE(contact->IsTemporary());
  EXPECT_EQ(N(contact->GetNick()), "Zed");
  // At least one, because the test does not fix how many operation reports adding a contact takes.
  EXPECT_GE(dispatcher_.Count("operation"), 1u);

  // A message without a sender is dropped.
  session_->OnIM(ReadEvent<qarotype::IMEvent>("<event><eventData><message>x</message></eventData></event>"));
  session_->OnOfflineIM(ReadEvent<qarotype::OfflineIMEvent>("<event><eventData><message>x</message></eventData></event>"));
  // Still the two messages from zed: neither the online nor the offline one without a sender was
  // passed on.
  EXPECT_EQ(dispatcher_.messages.size(), 2u);
}

TEST_F(TazuIncomingTest, AuthorizationRequest) {
  // The event carries no timestamp, so the message takes its time from the clock, which is fixed
  // here to make it predictable.
  platform::Clock::SetForTest(kTicks1700000000);
  session_->OnUserAddedToBuddyList(ReadEvent<qarotype::UserAddedToBuddyListEvent>(
      "<event><type>userAddedToBuddyList</type><eventData><requester>eve</requester>"
      "<authRequested>1</authRequested><msg>let me in</msg></eventData></event>"));
  // Reset before the first ASSERT, since a failed one leaves the test at once and the fixed time
  // would then stay in force for the tests that follow.
  platform::Clock::ResetForTest();
  EXPECT_EQ(settings_->Counter("55"), 1);
  ASSERT_EQ(dispatcher_.messages.size(), 1u);
  auto auth = std::dynamic_pointer_cast<XOBRA_CIMAuthMessage>(dispatcher_.messages[0]);
  ASSERT_TRUE(auth);
  EXPECT_EQ(N(auth->GetSender()), "eve");
  EXPECT_NE(N(auth->GetText()).find("let me in"), std::string::npos);
  EXPECT_TRUE(auth->GetNeedAuthorize());
  EXPECT_EQ(auth->GetTime(), kTicks1700000000);
  auto contact = session_->FindContact(U("eve"));
  ASSERT_TRUE(contact);
  EXPECT_TRUE(contact->IsTemporary());
  // The event has no friendly name, and the login is not put in its place, so the nick stays
  // empty.
  EXPECT_TRUE(contact->GetNick().IsEmpty());
}

// ---- own information ----

TEST_F(TazuIncomingTest, MyInfoUpdatesTheAccount) {
  // Set beforehand so that the check below can see the event clear it.
  session_->GetTazuLogin()->SetFromRegistration(true);
  // The aimId differs from the account's login "alice", which shows where each is used: alice_1
  // becomes the internal login and ends the image address.
  session_->OnMyInfo(ReadEvent<qarotype::MyInfoEvent>(
      "<event><type>myInfo</type><eventData><aimId>alice_1</aimId><friendly>Alice</friendly>"
      "<statusMsg>hello world</statusMsg><buddyIcon>x</buddyIcon><state>away</state></eventData></event>"));
  ASSERT_EQ(dispatcher_.Count("self_microblog"), 1u);
  auto blog = platform::as<GUI::CValueContainer>(dispatcher_.Of("self_microblog")[0]->GetValue(u"contact_microblog"));
  EXPECT_EQ(Str(blog, u"mblog_last_record"), "hello world");
  EXPECT_EQ(N(session_->GetMicroblog()->GetText()), "hello world");
  EXPECT_EQ(N(session_->GetUserInfo()->GetNick()), "Alice");
  EXPECT_EQ(N(session_->GetUserInfo()->GetImageUrl()),
            "http://api.test/expressions/get?f=native&type=buddyIcon&t=alice_1");

  auto login = session_->GetTazuLogin();
  EXPECT_EQ(N(login->GetInternalLogin()), "alice_1");
  // The login record gets the same addresses as the user information, so the saved account and the
  // running session agree.
  EXPECT_EQ(N(login->GetAvatarUrl()), N(session_->GetUserInfo()->GetImageUrl()));
  EXPECT_EQ(N(login->GetBigAvatarUrl()), N(session_->GetUserInfo()->GetBigImageUrl()));
  EXPECT_FALSE(login->IsFromRegistration());
  EXPECT_EQ(settings_->marks, 1);
  // The changed login is handed out once, already with the new internal login, and not once for
  // each field that changed.
  ASSERT_EQ(dispatcher_.logins.size(), 1u);
  EXPECT_EQ(N(dispatcher_.logins[0]->GetInternalLogin()), "alice_1");
  EXPECT_EQ(dispatcher_.Count("self_info"), 1u);
  // The own status is not changed by the event.
  EXPECT_EQ(session_->GetCurrentStatus()->GetCode(), XOBRA_CIMUserStatus::kOffline);

  // Without a friendly name the nick is the account's login; no icon, no
  // image addresses.
  session_->OnMyInfo(ReadEvent<qarotype::MyInfoEvent>("<event><eventData><aimId>alice_1</aimId></eventData></event>"));
  // The fallback is the login the user signed in with, not the alice_1 sent by the event.
  EXPECT_EQ(N(session_->GetUserInfo()->GetNick()), "alice");
  // The address from the first event is cleared. This differs from a listed contact, whose avatars
  // stay when a later list brings no icon.
  EXPECT_TRUE(session_->GetUserInfo()->GetImageUrl().IsEmpty());
}

}  // namespace
