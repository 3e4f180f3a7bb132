// The contact list of the Velkin session against the loopback server: where
// each kind of contact goes, what the GUI and the cache receive, temporary
// contacts across lists, identical lists, refused lists and the push
// registration renewed after every list.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/core/velkin/velkin_session_harness.h"

namespace {

using namespace velkin_test;
using S = XOBRA_CIMUserStatus;

// Message codes that the test sends as a cue. On kTrigger the server scripts below write their
// second list, so a test decides when it arrives and can change the session before that.
constexpr std::uint32_t kTrigger = 0x7E02;
constexpr std::uint32_t kTrigger2 = 0x7E03;

// Names of the special groups. The ignore and removed groups are looked up in the service tree,
// the chat and temporary groups in the main tree.
constexpr const char16_t* kIgnore = u"{C504CC90-0BAD-11E2-892E-0800200C9A66}";
constexpr const char16_t* kRemoved = u"{EFCF04C4-E7C6-4388-9137-5779600B7048}";
constexpr const char16_t* kChats = u"{EE998B21-4CF5-4DF4-8644-0859B43FBE43}";
constexpr const char16_t* kTemporary = u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}";

ListContact Contact(const std::string& login, std::uint32_t flags = 0, std::uint32_t group = 0) {
  ListContact c;
  c.login = login;
  c.nick = "N " + login.substr(0, login.find('@'));
  c.flags = flags;
  c.group = group;
  return c;
}

// The contacts container of a group in a tree container.
platform::Ref<GUI::CValueContainer> GroupContacts(const platform::Ref<GUI::CValueContainer>& tree,
                                                  const char16_t* group) {
  return Sub(Sub(tree, group), u"contacts");
}

// A flat text of a container's content (keys sorted, nested containers and
// lists written out), to compare two reports.
std::u16string Dump(const platform::Ref<platform::Object>& value, int depth = 0) {
  // Bounds the recursion, so a container that holds itself cannot run without end. Differences
  // deeper than 20 levels are not seen by the comparison.
  if (depth > 20) return u"...";
  if (auto c = platform::as<GUI::CValueContainer>(value)) {
    std::u16string out = u"{";
    for (const std::u16string& key : Keys(c)) {
      out += key + u"=" + Dump(c->GetValue(platform::String(key)), depth + 1) + u";";
    }
    return out + u"}";
  }
  if (auto list = platform::as<GUI::CObjectsCustomList>(value)) {
    std::u16string out = u"[";
    for (auto item = list->First(); item; item = list->Next()) out += Dump(item, depth + 1) + u",";
    return out + u"]";
  }
  if (auto pair = platform::as<GUI::CValueContainerPair>(value)) {
    return std::u16string(pair->Key().View()) + u":" + Dump(pair->Value(), depth + 1);
  }
  // Strings are quoted, so the text '1' and the number 1 give different output. Signed and
  // unsigned numbers are written alike, so a change between those two types goes unnoticed.
  if (auto s = platform::try_unbox<platform::String>(value)) return u"'" + std::u16string(s->View()) + u"'";
  if (auto i = platform::try_unbox<std::int32_t>(value)) return platform::Utf8ToUtf16(std::to_string(*i));
  if (auto u = platform::try_unbox<std::uint32_t>(value)) return platform::Utf8ToUtf16(std::to_string(*u));
  if (auto b = platform::try_unbox<bool>(value)) return *b ? u"true" : u"false";
  // A value of another type becomes "?", whatever it holds. Two reports that differ in such a
  // value alone compare as equal.
  return value ? u"?" : u"null";
}

class VelkinContactListTest : public VelkinSessionHarness {};

TEST_F(VelkinContactListTest, PlacementOfIgnoredRemovedChatAndPlainContacts) {
  // The flags decide the place: 0x10 goes to the ignore group, 0x1 to the removed group, 0x80 to
  // the chats, and the rest stays in its own group. A contact with 0x10 and 0x1 checks which one
  // wins.
  std::vector<ListContact> contacts = {
      Contact("plain@velkin.net"),
      Contact("ignored@velkin.net", 0x10),
      Contact("removed@velkin.net", 0x1),
      Contact("chat@chat.velkin.net", 0x80),
      Contact("both@velkin.net", 0x10 | 0x1),
      Contact("phone", 0),
      Contact("friend@tazu.test", 0x8 | 0x4),
  };
  contacts[0].status = 4;
  contacts[0].statusName = "status_dnd";
  contacts[0].title = "Do not";
  contacts[0].description = "disturb";
  contacts[0].features = 0x0880;
  contacts[0].phones = "+1 (234) 567,890";
  contacts[0].microblog = "hello";
  contacts[0].microblog2 = "two";
  contacts[0].microblog3 = "three";
  // The two halves, 5 and 7, differ, so an id put together in the wrong order would be noticed.
  contacts[0].microblogId = 0x0000000500000007ull;
  contacts[0].microblogTime = 1000;
  // Not authorised: shown with the status of wire status 3 whatever it sent.
  ListContact unauthorised = Contact("stranger@velkin.net");
  // Status 1 is shown as online for an ordinary contact, as the test of known contacts has it.
  // Here the server flag must override it and give kGray.
  unauthorised.serverFlags = 0x1;
  unauthorised.status = 1;
  contacts.push_back(unauthorised);

  VelkinServerScript script;
  // The list is handed to the script before the session starts, since the server sends it right
  // after the login answer.
  script.afterLoginAck.push_back(VelkinFrame(DwexCode::kContactList2, 1, ContactListBody({{0, "Friends"}}, contacts)));
  ASSERT_TRUE(StartOnline(script));
  ASSERT_TRUE(WaitReports("contact_list", 1));

  // Trees.
  auto& main = session_->GetContactList();
  auto& service = session_->GetServiceList();
  ASSERT_NE(main.FindGroup(u"Friends"), nullptr);
  ASSERT_NE(main.FindGroup(kChats), nullptr);
  EXPECT_EQ(main.FindGroup(kTemporary), nullptr);  // the previous list had none
  // Friends and the chats here, ignored and removed in the service tree.
  EXPECT_EQ(main.GetGroups().size(), 2u);
  EXPECT_EQ(service.GetGroups().size(), 2u);
  const auto friends = main.FindGroup(u"Friends")->GetContacts();
  EXPECT_NE(friends->FindContact(u"plain@velkin.net"), nullptr);
  EXPECT_NE(friends->FindContact(u"phone"), nullptr);
  EXPECT_NE(friends->FindContact(u"friend@tazu.test"), nullptr);
  EXPECT_NE(friends->FindContact(u"stranger@velkin.net"), nullptr);
  // The eight contacts are split without loss or repeats: four in Friends, one chat, two ignored
  // and one removed.
  EXPECT_EQ(friends->GetCount(), 4u);
  EXPECT_NE(main.FindGroup(kChats)->GetContacts()->FindContact(u"chat@chat.velkin.net"), nullptr);
  EXPECT_EQ(main.FindGroup(kChats)->GetContactCount(), 1u);
  const auto ignoreGroup = service.FindGroup(kIgnore);
  ASSERT_NE(ignoreGroup, nullptr);
  EXPECT_NE(ignoreGroup->GetContacts()->FindContact(u"ignored@velkin.net"), nullptr);
  // Ignored wins over removed. The count of 1 in the removed group below confirms that the contact
  // was not placed in both.
  EXPECT_NE(ignoreGroup->GetContacts()->FindContact(u"both@velkin.net"), nullptr);
  EXPECT_EQ(ignoreGroup->GetContactCount(), 2u);
  ASSERT_NE(service.FindGroup(kRemoved), nullptr);
  EXPECT_NE(service.FindGroup(kRemoved)->GetContacts()->FindContact(u"removed@velkin.net"), nullptr);
  EXPECT_EQ(service.FindGroup(kRemoved)->GetContactCount(), 1u);
  // Contacts in the service tree must not be found through the main tree as well.
  EXPECT_EQ(main.FindContactByLogin(u"ignored@velkin.net"), nullptr);
  EXPECT_EQ(main.FindContactByLogin(u"removed@velkin.net"), nullptr);
  // Groups: list groups service 1 with their number as id; special groups 0.
  EXPECT_EQ(main.FindGroup(u"Friends")->GetService(), 1);
  EXPECT_EQ(main.FindGroup(kChats)->GetService(), 0);
  EXPECT_EQ(ignoreGroup->GetService(), 0);

  // Items.
  const auto plain = main.FindContactByLogin(u"plain@velkin.net");
  EXPECT_EQ(plain->GetStatus()->GetCode(), S::kDnd);
  // The server sent 0x0880, and the status holds 0x0C81: the bits sent are kept and 0x0401 is
  // added to them.
  EXPECT_EQ(plain->GetStatus()->GetFeatureFlags(), 0x0C81u);
  EXPECT_EQ(plain->GetStatus()->GetStatusName(), XOBRA_CString(u"status_dnd"));
  EXPECT_EQ(plain->GetStatus()->GetTitle(), XOBRA_CString(u"Do not"));
  EXPECT_EQ(plain->GetStatus()->GetDescription(), XOBRA_CString(u"disturb"));
  EXPECT_EQ(plain->GetServerId(), 20);
  EXPECT_EQ(plain->GetService(), 1);
  EXPECT_EQ(plain->GetNick(), XOBRA_CString(u"N plain"));
  EXPECT_EQ(plain->GetAvatarUrl(), XOBRA_CString(u"http://photos.test/velkin/plain/_dwexavatarsmall"));
  EXPECT_EQ(plain->GetBigAvatarUrl(), XOBRA_CString(u"http://photos.test/velkin/plain/_dwexavatar"));
  EXPECT_EQ(plain->GetPhonesText(), XOBRA_CString(u"+1 (234) 567,890"));
  // The comma separates numbers, so "+1 (234) 567,890" gives two entries. In the first one the
  // spaces and brackets are dropped and the plus sign stays, which makes "+1234567". The original
  // text remains available through GetPhonesText.
  ASSERT_EQ(plain->GetPhones().size(), 2u);
  EXPECT_EQ(plain->GetPhones()[0].number, XOBRA_CString(u"+1234567"));
  EXPECT_EQ(plain->GetPhones()[1].kind, 1);
  const auto blog = plain->GetMicroblog();
  EXPECT_EQ(blog->GetText(), XOBRA_CString(u"hello"));
  EXPECT_EQ(blog->GetId(), 0x0000000500000007ll);
  EXPECT_EQ(blog->GetTime(), platform::Clock::UnixSecondsToTicks(1000));
  // The order is easy to get wrong: the third microblog text is the author's login field,
  // GetAuthor, and the second is the author's nick.
  EXPECT_EQ(blog->GetAuthor(), XOBRA_CString(u"three"));
  EXPECT_EQ(blog->GetAuthorNick(), XOBRA_CString(u"two"));
  // The service follows from the login: 8 for one without a domain, 0 for the tazu.test address
  // and 1 for velkin.net.
  EXPECT_EQ(main.FindContactByLogin(u"phone")->GetService(), 8);
  const auto tazu = main.FindContactByLogin(u"friend@tazu.test");
  EXPECT_EQ(tazu->GetService(), 0);
  EXPECT_TRUE(tazu->IsAlwaysVisible());
  EXPECT_TRUE(tazu->IsInvisible());
  EXPECT_EQ(main.FindContactByLogin(u"stranger@velkin.net")->GetStatus()->GetCode(), S::kGray);
  EXPECT_TRUE(main.FindContactByLogin(u"chat@chat.velkin.net")->IsMultichat());
  const auto both = service.FindContactByLogin(u"both@velkin.net");
  // Placement followed one of its two flags, but both marks stay readable on the contact.
  EXPECT_TRUE(both->IsIgnored());
  EXPECT_TRUE(both->HasServerMark());

  // The report: the main tree and the ignore group only.
  const auto report = dispatcher_.Of("contact_list")[0];
  EXPECT_NE(Sub(report, u"im_login_data"), nullptr);
  const auto tree = Sub(report, u"contacts_tree");
  // Keys come back sorted by character, and '{' sorts after the letters, so the special groups
  // follow Friends.
  EXPECT_EQ(Keys(tree), (std::vector<std::u16string>{u"Friends", kChats}));
  // The removed contact appears neither here nor in the ignore part, so a receiver of the report
  // does not learn about it.
  EXPECT_EQ(Keys(GroupContacts(tree, u"Friends")),
            (std::vector<std::u16string>{u"friend@tazu.test", u"phone", u"plain@velkin.net", u"stranger@velkin.net"}));
  EXPECT_EQ(Int(Sub(tree, u"Friends"), u"group_service"), 1);
  const auto ignore = Sub(report, u"contacts_ignore");
  EXPECT_EQ(Str(ignore, u"login"), kIgnore);
  EXPECT_EQ(Keys(Sub(ignore, u"contacts")), (std::vector<std::u16string>{u"both@velkin.net", u"ignored@velkin.net"}));
  const auto chat = Sub(Sub(GroupContacts(tree, kChats), u"chat@chat.velkin.net"), u"contact");
  EXPECT_EQ(Bool(chat, u"contact_multichat"), true);

  // The cache: both files written.
  bool contactList = false;
  bool serviceList = false;
  for (const auto& entry : settings_->files) {
    const std::u16string& name = entry.first;
    // Both suffixes are seven characters long. The size test comes first because size() - 7 would
    // wrap around for a shorter name and make substr throw.
    contactList |= name.size() > 7 && name.substr(name.size() - 7) == u"/cntlst";
    serviceList |= name.size() > 7 && name.substr(name.size() - 7) == u"/svclst";
  }
  EXPECT_TRUE(contactList);
  EXPECT_TRUE(serviceList);
}

TEST_F(VelkinContactListTest, TemporaryContactsSurviveANewList) {
  VelkinServerScript script;
  script.afterLoginAck.push_back(
      VelkinFrame(DwexCode::kContactList2, 1, ContactListBody({{0, "Friends"}}, {Contact("bob@velkin.net")})));
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != kTrigger) return;
    // Now the list holds mia (one of the temporary contacts) too.
    c.Write(DwexCode::kContactList2, 2,
            ContactListBody({{0, "Friends"}}, {Contact("bob@velkin.net"), Contact("mia@velkin.net")}));
  };
  ASSERT_TRUE(StartOnline(script));
  ASSERT_TRUE(WaitReports("contact_list", 1));
  // Added after the first list has arrived, so they belong to the tree that the second list
  // replaces. Sam is missing from both lists, and mia is in the second one.
  session_->AddNotInListContact(u"sam@velkin.net", u"Sam");
  session_->AddNotInListContact(u"mia@velkin.net", u"Mia");
  ASSERT_NE(session_->FindGroup(kTemporary), nullptr);
  // The temporary group has service 1, unlike the chats and the ignore group with 0. The value has
  // to survive the move to the new list, as checked again below.
  EXPECT_EQ(session_->FindGroup(kTemporary)->GetService(), 1);
  Trigger(kTrigger);
  ASSERT_TRUE(WaitReports("contact_list", 2));

  auto& main = session_->GetContactList();
  const auto temporary = main.FindGroup(kTemporary);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(temporary->GetService(), 1);
  // Sam alone is carried over. Counting as well as searching shows that mia was not kept here as a
  // second entry.
  EXPECT_EQ(temporary->GetContactCount(), 1u);
  const auto sam = temporary->GetContacts()->FindContact(u"sam@velkin.net");
  ASSERT_NE(sam, nullptr);
  EXPECT_TRUE(sam->IsTemporary());
  // mia comes from the list now.
  EXPECT_NE(main.FindGroup(u"Friends")->GetContacts()->FindContact(u"mia@velkin.net"), nullptr);
  EXPECT_FALSE(main.FindContactByLogin(u"mia@velkin.net")->IsTemporary());
  const auto tree = Sub(dispatcher_.Of("contact_list")[1], u"contacts_tree");
  // Sorted order again: "{12D5..." comes before "{EE99...", so the temporary group precedes the
  // chats.
  EXPECT_EQ(Keys(tree), (std::vector<std::u16string>{u"Friends", kTemporary, kChats}));
}

TEST_F(VelkinContactListTest, KnownContactsAreCopiedWithNewStatusRecords) {
  ListContact phone = Contact("phone");
  ListContact bob = Contact("bob@velkin.net");
  bob.status = 2;
  VelkinServerScript script;
  script.afterLoginAck.push_back(VelkinFrame(DwexCode::kContactList2, 1, ContactListBody({{0, "A"}}, {bob, phone})));
  // Changed after the first frame was built and before the lambda copies bob. The first list
  // therefore says status 2, away, and the second says 1, online. Moving this line would make the
  // two lists equal.
  bob.status = 1;
  script.onPacket = [bob, phone](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != kTrigger) return;
    c.Write(DwexCode::kContactList2, 2, ContactListBody({{0, "A"}}, {bob, phone}));
  };
  ASSERT_TRUE(StartOnline(script));
  ASSERT_TRUE(WaitReports("contact_list", 1));
  // Holding the old contact and its status record keeps both alive, so the new ones cannot reuse
  // their addresses and the pointer comparisons below mean something.
  const auto before = session_->FindContact(u"bob@velkin.net");
  const auto statusBefore = before->GetStatus();
  before->SetUnreadCounter(4);  // kept by the copy
  // Neither the collapsed state nor the unread counter is in the server's list. They survive only
  // if the session copies them from the old tree.
  session_->GetContactList().FindGroup(u"A")->SetCollapsed(true);
  Trigger(kTrigger);
  ASSERT_TRUE(WaitReports("contact_list", 2));
  const auto after = session_->FindContact(u"bob@velkin.net");
  EXPECT_NE(after, before);
  EXPECT_NE(after->GetStatus(), statusBefore);
  // The new status must go into a new record. Writing to the old one would change the status for
  // whoever still holds the previous contact.
  EXPECT_EQ(statusBefore->GetCode(), S::kAway);
  EXPECT_EQ(after->GetStatus()->GetCode(), S::kOnline);
  EXPECT_EQ(after->GetUnreadCounter(), 4);
  EXPECT_TRUE(session_->GetContactList().FindGroup(u"A")->IsCollapsed());
  // The service worked out from the login has to hold for a copied contact too.
  EXPECT_EQ(session_->GetContactList().FindContactByLogin(u"phone")->GetService(), 8);
}

TEST_F(VelkinContactListTest, IdenticalListsAreIdempotent) {
  std::vector<ListContact> contacts = {Contact("bob@velkin.net", 0, 0), Contact("eve@velkin.net", 0x10, 1),
                                       Contact("chat@velkin.net", 0x80, 1), Contact("old@velkin.net", 0x1, 0)};
  // Built once, so the server sends the same bytes both times and a difference in the reports can
  // come from the session alone.
  const std::string body = ContactListBody({{0, "A"}, {0x01000000, ""}}, contacts);
  VelkinServerScript script;
  script.afterLoginAck.push_back(VelkinFrame(DwexCode::kContactList2, 1, body));
  script.onPacket = [body](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg == kTrigger) c.Write(DwexCode::kContactList2, 2, body);
  };
  ASSERT_TRUE(StartOnline(script));
  ASSERT_TRUE(WaitReports("contact_list", 1));
  // A copy and not a reference, because the second list writes to the same files.
  const auto filesBefore = settings_->files;
  Trigger(kTrigger);
  ASSERT_TRUE(WaitReports("contact_list", 2));
  const auto reports = dispatcher_.Of("contact_list");
  // Compared as text, since the two reports are separate objects and comparing pointers would say
  // nothing about their content.
  EXPECT_EQ(Dump(reports[0]), Dump(reports[1]));
  ASSERT_NE(Sub(Sub(reports[1], u"contacts_tree"), u"unknown group"), nullptr);
  // The cache files hold the same records apart from their save time.
  ASSERT_EQ(settings_->files.size(), filesBefore.size());
  // Sizes are compared because the save time changes some of the bytes. A missing name would be
  // added as an empty file by the [] access and then fail for any file that had content.
  for (const auto& [name, bytes] : filesBefore) EXPECT_EQ(settings_->files[name].size(), bytes.size());
}

TEST_F(VelkinContactListTest, RefusedListKeepsThePreviousOne) {
  VelkinServerScript script;
  script.afterLoginAck.push_back(
      VelkinFrame(DwexCode::kContactList2, 1, ContactListBody({{0, "A"}}, {Contact("bob@velkin.net")})));
  script.onPacket = [](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg != kTrigger) return;
    // A group count of 0, then a truncated list.
    c.Write(DwexCode::kContactList2, 2, ContactListBody({}, {}));
    std::string cut = ContactListBody({{0, "A"}}, {Contact("x@velkin.net")});
    // Cuts three bytes off the end, so the data runs out inside the last contact. The session has
    // to refuse the whole list and not keep the part it could read.
    cut.resize(cut.size() - 3);
    c.Write(DwexCode::kContactList2, 3, cut);
  };
  ASSERT_TRUE(StartOnline(script));
  ASSERT_TRUE(WaitReports("contact_list", 1));
  // Taken before the trigger, so that any save caused by a refused list shows as a higher number
  // at the end.
  const int saves = settings_->saves;
  Trigger(kTrigger);
  Trigger(kTrigger2);  // a round trip after the two bad lists
  // That nothing arrives cannot be waited for with a condition, so the test pumps for a fixed time
  // and then looks at the counts.
  PumpFor(400ms);
  EXPECT_EQ(dispatcher_.Count("contact_list"), 1u);
  EXPECT_NE(session_->FindContact(u"bob@velkin.net"), nullptr);
  EXPECT_EQ(settings_->saves, saves);
}

// Counts the push registrations the contact list renews.
class PushCountingSession : public XOBRA_CVelkinIM {
 public:
  using XOBRA_CVelkinIM::XOBRA_CVelkinIM;
  // Counts the call, remembers the request and passes it on, so the session behaves as it would
  // without the counter. The calls from the contact list reach it because the method is virtual.
  bool SetPushNotificationUrl(const ContainerRef& request) override {
    ++calls;
    last = request;
    return XOBRA_CVelkinIM::SetPushNotificationUrl(request);
  }
  std::atomic<int> calls{0};
  ContainerRef last;
};

TEST_F(VelkinContactListTest, EveryListRenewsThePushRegistration) {
  VelkinServerScript script;
  const std::string body = ContactListBody({{0, "A"}}, {Contact("bob@velkin.net")});
  script.afterLoginAck.push_back(VelkinFrame(DwexCode::kContactList2, 1, body));
  script.onPacket = [body](VelkinServerConnection& c, const VelkinPacket& p) {
    if (p.header.msg == kTrigger) c.Write(DwexCode::kContactList2, 2, body);
  };
  std::shared_ptr<PushCountingSession> counting;
  // The factory gives the harness the counting session and keeps a typed pointer to the same
  // object. It has to run before StartOnline, so that this session is the one that receives the
  // lists.
  MakeSession([&](std::shared_ptr<XOBRA_CIMLoginData> login) {
    counting = std::make_shared<PushCountingSession>(login, &dispatcher_, queue_.get(), options_);
    return counting;
  });
  ASSERT_TRUE(StartOnline(script));
  ASSERT_TRUE(WaitReports("contact_list", 1));
  // With no settings stored, the first list has nothing to renew and must not call the method at
  // all.
  EXPECT_EQ(counting->calls, 0);  // no push settings yet
  auto settings = platform::make<GUI::CValueContainer>();
  counting->SetPushNotificationUrl(settings);
  Trigger(kTrigger);
  ASSERT_TRUE(WaitReports("contact_list", 2));
  // One call is the test's own just above, and the other is the renewal by the second list.
  EXPECT_EQ(counting->calls, 2);
  // The renewal passes the very container that was given before, not a copy or a new one.
  EXPECT_EQ(counting->last, settings);
}

}  // namespace
