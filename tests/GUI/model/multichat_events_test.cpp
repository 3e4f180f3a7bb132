// The account's handlers of the core's group-chat notices: member lists and
// system messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "platform/core/box.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using model_test::ChangeRecorder;
using model_test::Notice;
using model_test::S;
using model_test::Text;
using platform::Ref;
using platform::String;
using Names = std::vector<std::string>;

// The member-list notice: "multichat_contacts" / "contacts" / <key> /
// "contact" / "login" (+ nick).
Ref<CValueContainer> MemberList(const char16_t* chat, std::vector<std::pair<const char16_t*, const char16_t*>> members) {
  // Each pair is an entry key and a login. The key decides the member's place in the list, and the
  // nick is derived from the login, so "carol" gets "carol nick".
  auto contacts = platform::make<CValueContainer>();
  for (const auto& [key, login] : members) {
    auto record = Notice({{u"login", S(login)}, {u"nick", S((std::u16string(login) + u" nick").c_str())}});
    contacts->SetValue(key, Notice({{u"contact", record}}));
  }
  return Notice({{u"contact_login", S(chat)}, {u"multichat_contacts", Notice({{u"contacts", contacts}})}});
}

// Boxes the logins in the order given. An empty vector gives an empty list, which is not the same
// as the null that System() takes to mean no list.
Ref<CObjectsCustomList> Logins(std::vector<const char16_t*> logins) {
  auto list = platform::make<CObjectsCustomList>();
  for (const char16_t* login : logins) list->Add(S(login));
  return list;
}

// Reads the logins from a snapshot, in list order, so comparisons with Names check the order as
// well as the content. The chat must have a member list object, as it is dereferenced unchecked.
std::vector<std::string> MemberLogins(const Ref<CContact>& chat) {
  std::vector<std::string> out;
  auto snapshot = chat->MultichatContacts()->GetContacts();
  for (std::uint32_t i = 0; i < snapshot->Size(); ++i) out.push_back(Text(snapshot->GetAt(i)->Login()));
  return out;
}

// Sets up an account whose contact list holds one group chat and one ordinary contact, and records
// the system-message events raised on the hub. Tests call the account's handlers directly with
// built notices and then look at the chat's member list, its change notices and the recorded
// events.
class MultichatEventsTest : public ::testing::Test {
 protected:
  MultichatEventsTest() {
    account_ = model_test::VelkinAccount(u"me@velkin.net");
    // Listed() creates contacts through account_, so the account has to be made first.
    chat_ = Listed(u"chat-1@conference");
    chat_->IsMultichat(true);
    alice_ = Listed(u"alice");
    hub_->IncommingMessageMultichatSystem.add(
        [this](const Ref<platform::Object>& sender, const Ref<CIncommingMessageMultichatSystemArgs>& a) {
          EXPECT_EQ(sender.get(), hub_.get());
          system_.push_back(a);
          log_.push_back("system");
        });
  }

  // The login is set before the contact goes into the tree, because the handlers and FindContact
  // look contacts up by it.
  Ref<CContact> Listed(const char16_t* login) {
    auto contact = account_->CreateContact();
    contact->Login(login);
    account_->GetContacts()->SetContact(String(), contact);
    return contact;
  }

  // Builds a system notice whose author is "alice" and whose time is 1234567. With null logins the
  // "multichat_contacts" key is left out altogether, which is the case of a removal that doesn't
  // say whom it removes.
  Ref<CValueContainer> System(std::int32_t type, const char16_t* chat, Ref<CObjectsCustomList> logins) {
    auto notice = Notice({{u"multichat_login", S(chat)},
                          {u"time", platform::box<std::int64_t>(1234567)},
                          {u"multichat_system_message_type", platform::box<std::int32_t>(type)},
                          {u"multichat_action_author", S(u"alice")}});
    if (logins) notice->SetValue(u"multichat_contacts", logins);
    return notice;
  }

  velkin_test::ScopedStringTable strings_;
  // Declared before hub_, whose initializer asks this dispatcher for the notification manager;
  // members are initialized in declaration order.
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<CGUINotificationManager> hub_ = gui_->GetNotificationManager();
  Ref<CBaseIM> account_;
  Ref<CContact> chat_;
  Ref<CContact> alice_;
  std::vector<Ref<CIncommingMessageMultichatSystemArgs>> system_;
  std::vector<std::string> log_;
};

// By key the entries run c0 alice, c1 the account's own login, c2 carol. The own login is dropped,
// which leaves alice and carol. Alice is already a listed contact and is reused, while carol is
// made for this list only.
TEST_F(MultichatEventsTest, MemberListLeavesOutTheUserAndReusesContacts) {
  ChangeRecorder changes(*chat_);
  // Keys out of order: the members are taken in key order.
  account_->OnMultichatContacts(
      MemberList(u"chat-1@conference", {{u"c2", u"carol"}, {u"c0", u"alice"}, {u"c1", u"me@velkin.net"}}));
  EXPECT_EQ(MemberLogins(chat_), (Names{"alice", "carol"}));
  // One notice covers the whole list, however many members it brings.
  EXPECT_EQ(changes.Names(), Names{"MultichatContacts"});

  auto members = chat_->MultichatContacts();
  EXPECT_EQ(members->FindContact(u"alice"), alice_);  // the same object as in the contact list
  EXPECT_EQ(alice_->Group(), nullptr);                // a member list never owns its members
  auto carol = members->FindContact(u"carol");
  ASSERT_TRUE(carol);
  EXPECT_EQ(Text(carol->Nick()), "carol nick");
  ASSERT_TRUE(carol->Status());
  EXPECT_EQ(carol->Status()->Id(), kStatusNotAuthorized);
  EXPECT_EQ(carol->IM(), account_);
  EXPECT_EQ(account_->GetContacts()->FindContact(u"carol"), nullptr);  // not added to the list

  // A second list replaces the first as a whole.
  account_->OnMultichatContacts(MemberList(u"chat-1@conference", {{u"a", u"dave"}}));
  EXPECT_EQ(MemberLogins(chat_), Names{"dave"});
  EXPECT_NE(chat_->MultichatContacts(), members);
}

// The variant selects the notice built in the test's switch; the name becomes the suffix of the
// test's name.
struct BrokenListCase {
  const char* name;
  int variant;
};

class BrokenMemberListTest : public MultichatEventsTest, public ::testing::WithParamInterface<BrokenListCase> {};

TEST_P(BrokenMemberListTest, ChangesNothing) {
  // A valid list is put in place first, so that a broken notice which cleared or replaced it would
  // show.
  account_->OnMultichatContacts(MemberList(u"chat-1@conference", {{u"a", u"alice"}}));
  auto before = chat_->MultichatContacts();
  ChangeRecorder changes(*chat_);
  Ref<CValueContainer> notice;
  switch (GetParam().variant) {
    // The notice is well formed, but its chat is not in the contact list.
    case 0: notice = MemberList(u"unknown-chat", {{u"a", u"bob"}}); break;
    case 1: notice = Notice({{u"contact_login", S(u"chat-1@conference")}}); break;
    case 2:
      // The member container is present but has no "contacts" entry inside.
      notice = Notice({{u"contact_login", S(u"chat-1@conference")}, {u"multichat_contacts", Notice({})}});
      break;
    case 3:
      // A boxed text stands where a container is expected, so the handler must cope with a value
      // of the wrong type.
      notice = Notice({{u"contact_login", S(u"chat-1@conference")}, {u"multichat_contacts", S(u"not a container")}});
      break;
    case 4:
      // The notice starts complete and then loses its chat login to a null, so the missing login
      // is the sole reason to ignore it.
      notice = MemberList(u"chat-1@conference", {{u"a", u"bob"}});
      notice->SetValue(u"contact_login", nullptr);
      break;
  }
  account_->OnMultichatContacts(notice);
  // Compares the list object itself, so even a new list with the same members would fail.
  EXPECT_EQ(chat_->MultichatContacts(), before);
  EXPECT_TRUE(changes.Names().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenMemberListTest,
                         ::testing::Values(BrokenListCase{"UnknownChat", 0}, BrokenListCase{"NoMembers", 1},
                                           BrokenListCase{"NoContacts", 2}, BrokenListCase{"MembersNotAContainer", 3},
                                           BrokenListCase{"NoChatLogin", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Entry a has no contact, b has a contact without a login, and c is a text instead of a container.
// The valid entry d comes last in key order, so the handler has to pass over all three bad ones to
// reach it.
TEST_F(MultichatEventsTest, EntriesWithoutContactOrLoginAreSkipped) {
  auto contacts = platform::make<CValueContainer>();
  contacts->SetValue(u"a", Notice({}));
  contacts->SetValue(u"b", Notice({{u"contact", Notice({})}}));
  contacts->SetValue(u"c", S(u"not a container"));
  contacts->SetValue(u"d", Notice({{u"contact", Notice({{u"login", S(u"alice")}})}}));
  account_->OnMultichatContacts(
      Notice({{u"contact_login", S(u"chat-1@conference")}, {u"multichat_contacts", Notice({{u"contacts", contacts}})}}));
  EXPECT_EQ(MemberLogins(chat_), Names{"alice"});
}

// One system message type with the members expected afterwards and the number of change notices
// the chat should raise.
struct SystemCase {
  const char* name;
  std::int32_t type;
  Names members_after;
  int member_notices;
};

class SystemMessageTest : public MultichatEventsTest, public ::testing::WithParamInterface<SystemCase> {};

TEST_P(SystemMessageTest, ActsByTypeThenRaises) {
  account_->OnMultichatContacts(
      MemberList(u"chat-1@conference", {{u"a", u"alice"}, {u"b", u"bob"}, {u"c", u"carol"}}));
  ChangeRecorder changes(*chat_);
  // Starts at -1 so that an event that never came can't be mistaken for one raised after 0
  // notices.
  int notices_at_raise = -1;
  hub_->IncommingMessageMultichatSystem.add(
      [&](const Ref<platform::Object>&, const Ref<CIncommingMessageMultichatSystemArgs>&) {
        notices_at_raise = static_cast<int>(changes.Names().size());
      });
  // "bob" is a member and "zed" is not. A removing type therefore turns alice, bob, carol into
  // alice, carol and passes over the unknown login.
  account_->OnMultichatSystemMessage(System(GetParam().type, u"chat-1@conference", Logins({u"bob", u"zed"})));

  EXPECT_EQ(MemberLogins(chat_), GetParam().members_after);
  EXPECT_EQ(static_cast<int>(changes.Names().size()), GetParam().member_notices);
  EXPECT_EQ(notices_at_raise, GetParam().member_notices);  // the model changes before the event
  // Stops here unless there is exactly one event, as the next line indexes the vector.
  ASSERT_EQ(system_.size(), 1u);
  const auto& a = system_[0];
  EXPECT_EQ(a->Contact(), chat_);
  EXPECT_EQ(a->Time().UniversalTime, 1234567);
  EXPECT_EQ(a->MessageType(), GetParam().type);
  EXPECT_EQ(Text(a->ActionAuthor()), "alice");
  ASSERT_TRUE(a->MemberLogins());
  // The event carries the logins as the notice gave them, so zed is reported although he was never
  // a member.
  ASSERT_EQ(a->MemberLogins()->Size(), 2u);
  EXPECT_EQ(Text(a->MemberLogins()->GetAt(0)), "bob");
  EXPECT_EQ(Text(a->MemberLogins()->GetAt(1)), "zed");

  // Types 3 and 4 ask the core for the member list again (a request on a
  // later turn). The members who are no contacts had their profiles asked
  // for when the list arrived; those requests are not counted here.
  gui_->Ui()->RunUntilIdle();
  gui_->root.RunPosted();
  const bool asks = GetParam().type == 3 || GetParam().type == 4;
  std::size_t member_list_requests = 0;
  for (const auto& request : gui_->root.Of("OnGuiRequest")) {
    // Requests of other kinds may be among those delivered, so they are told apart by type; an
    // absent or non-text type unboxes to nothing and isn't counted.
    const auto type = platform::try_unbox<String>(request->GetValue(u"gui_request_type"));
    if (type && *type == String(u"gui_request_type_multichat_contacts")) ++member_list_requests;
  }
  EXPECT_EQ(member_list_requests, asks ? 1u : 0u);
}

const Names kAll{"alice", "bob", "carol"};
const Names kWithoutBob{"alice", "carol"};

// Only types 5 and 8 take bob out, each with a single notice. The other types leave the list
// alone, and even 42, which stands for a type without an action of its own, still raises the
// event.
INSTANTIATE_TEST_SUITE_P(Cases, SystemMessageTest,
                         ::testing::Values(SystemCase{"Added", 3, kAll, 0}, SystemCase{"Changed", 4, kAll, 0},
                                           SystemCase{"Detached", 5, kWithoutBob, 1},
                                           SystemCase{"Destroyed", 6, kAll, 0}, SystemCase{"Invite", 7, kAll, 0},
                                           SystemCase{"DeletedMember", 8, kWithoutBob, 1},
                                           SystemCase{"TurnOut", 9, kAll, 0}, SystemCase{"Unknown", 42, kAll, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first notice names a chat that isn't listed, and the second has no chat login at all.
// Neither gives a contact to report, so no event is raised.
TEST_F(MultichatEventsTest, SystemMessageForAnUnknownChatRaisesNothing) {
  account_->OnMultichatSystemMessage(System(8, u"other-chat", Logins({u"alice"})));
  account_->OnMultichatSystemMessage(Notice({{u"multichat_system_message_type", platform::box<std::int32_t>(6)}}));
  EXPECT_TRUE(system_.empty());
}

TEST_F(MultichatEventsTest, RemovalWithoutItsListChangesNothingButIsReported) {
  account_->OnMultichatContacts(MemberList(u"chat-1@conference", {{u"a", u"alice"}}));
  ChangeRecorder changes(*chat_);
  // Type 8 would remove members, but without a list there is nobody to remove, so neither the
  // members nor their notices change.
  account_->OnMultichatSystemMessage(System(8, u"chat-1@conference", nullptr));
  EXPECT_EQ(MemberLogins(chat_), Names{"alice"});
  EXPECT_TRUE(changes.Names().empty());
  ASSERT_EQ(system_.size(), 1u);
  // The event still has a list object, of size 0, so handlers can read its size without a null
  // check.
  EXPECT_EQ(system_[0]->MemberLogins()->Size(), 0u);
}

TEST_F(MultichatEventsTest, RemoveMembersRaisesOnceEvenWhenNothingWasRemoved) {
  account_->OnMultichatContacts(MemberList(u"chat-1@conference", {{u"a", u"alice"}, {u"b", u"bob"}}));
  ChangeRecorder changes(*chat_);
  // Neither login matches a member, yet the call raises its notice: the notice goes with the call,
  // not with an actual change.
  account_->RemoveMultichatMembers(chat_, {String(u"nobody"), String()});
  EXPECT_EQ(changes.Names(), Names{"MultichatContacts"});
  // Two members go in one call and the count rises by one, from 1 to 2, not once per member.
  account_->RemoveMultichatMembers(chat_, {String(u"bob"), String(u"alice")});
  EXPECT_EQ(changes.Names(), (Names{"MultichatContacts", "MultichatContacts"}));
  EXPECT_TRUE(MemberLogins(chat_).empty());
  // The contact list itself is untouched.
  EXPECT_EQ(account_->GetContacts()->FindContact(u"alice"), alice_);
}

}  // namespace
