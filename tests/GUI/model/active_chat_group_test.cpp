// The open-chats group on the test clock: activation, bring to top and
// removal with their events and stored text, the expiry pass, the rebuild,
// the stored text written by hand and read back, and contacts of the same
// login on two accounts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/model/active_chat_group.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "GUI/model/status.h"
#include "GUI/settings/settings.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/resources/calendar.h"
#include "platform/xaml/dispatcher_timer.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/GUI/model/model_test_times.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using platform::Ref;
using platform::String;

using model_test::kHour;
using model_test::kMinute;

// Turns a raw tick count into the shared calendar object that LastEventTime takes, so tests can
// place an event at an exact moment.
CContact::Calendar At(std::int64_t ticks) {
  auto c = std::make_shared<platform::resources::Calendar>();
  c->SetDateTime(ticks);
  return c;
}

// Members are built in the order they are declared: the dispatcher first, then the hub taken from
// it, and group_ last because it subscribes to that hub when constructed. Destruction runs the
// other way, so the group leaves while the hub is still there. Keep that order when adding
// members.
class ActiveChatGroupTest : public ::testing::Test {
 protected:
  ActiveChatGroupTest() {
    // Journal lines read "counts <chats>/<unread>", with " activated" added when the notice comes
    // from an activation; one chat with three unread messages gives "counts 1/3".
    hub_->ActiveChatGroup.add([this](const Ref<platform::Object>&, const Ref<CActiveChatGroupEventArgs>& a) {
      journal_.push_back("counts " + std::to_string(a->ChatCount()) + "/" + std::to_string(a->UnreadCount()) +
                         (a->IsActivation() ? " activated" : ""));
    });
    // The number is the update type. A single contact follows bare, as in "update 1 a", and a
    // contact list follows in brackets, as in "update 7 [a]", so the two argument forms can be
    // told apart.
    hub_->ContactListUpdate.add([this](const Ref<platform::Object>&, const Ref<CContactListUpdateArgs>& a) {
      std::string line = "update " + std::to_string(a->UpdateType());
      if (a->Contact()) line += " " + a->Contact()->Login().ToUtf8();
      if (a->Contacts) {
        for (const auto& c : a->Contacts->Items()) line += " [" + c->Login().ToUtf8() + "]";
      }
      journal_.push_back(line);
    });
  }
  // Runs before the members are destroyed, so no UI timer is left running into the next test.
  ~ActiveChatGroupTest() override { platform::xaml::UiTimePump::StopAllForTest(); }

  // Makes a contact that belongs to the account's tree. The "friends" group is created on the
  // first call for an account and reused later, and the status is made for the contact's own
  // service, so the helper works for both networks.
  Ref<CContact> NewContact(const Ref<CBaseIM>& account, const String& login, std::int32_t status = kStatusOnline) {
    auto tree = account->GetContacts();
    if (!tree->FindGroup(u"friends")) {
      auto g = platform::make<CGroup>(u"friends");
      g->IM(account);
      tree->AddGroup(g);
    }
    auto c = account->CreateContact();
    c->Login(login);
    c->Status(account->CreateStatus(status, static_cast<std::int32_t>(c->Service())));
    tree->SetContact(u"friends", c);
    return c;
  }
  // Goes through the hub rather than calling group_, so the subscription is tested along with the
  // handling. Kind 1, the default, opens the chat or brings an open one to the top.
  void Activate(const Ref<CContact>& c, std::int32_t kind = 1) {
    auto args = platform::make<CContactChatActivationArgs>();
    args->Contact(c);
    args->Reason = kind;
    hub_->Raise(hub_->ContactChatActivation, args);
  }
  // Keeps the order of the open chats, top first, which is what most order checks here compare.
  std::vector<std::string> Logins() const {
    std::vector<std::string> out;
    for (const auto& c : group_->OpenChats()) out.push_back(c->Login().ToUtf8());
    return out;
  }
  String Stored() const { return gui_->GetSettings()->ActiveChatSettings(); }
  // Reads the platform clock, which moves when driver_ advances it, so an expected time can be
  // compared for equality.
  std::int64_t Now() const { return platform::Clock::NowTicks(); }

  platform::xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<CGUINotificationManager> hub_ = gui_->GetNotificationManager();
  std::vector<std::string> journal_;
  Ref<CBaseIM> velkin_ = model_test::VelkinAccount(u"100");
  Ref<CBaseIM> tazu_ = model_test::TazuAccount(u"300");
  Ref<CActiveChatGroup> group_ = platform::make<CActiveChatGroup>();
};

TEST_F(ActiveChatGroupTest, ConstructedWithItsNameLoginRowsAndTimer) {
  EXPECT_EQ(group_->Nick(), u"ActiveChat");
  EXPECT_EQ(group_->Login(), u"{EA247499-8593-4716-8479-1D06D231A050}");
  EXPECT_EQ(group_->VisibleRowCount(), 12);
  EXPECT_TRUE(group_->IsTimerRunning());
  EXPECT_TRUE(group_->OpenChats().empty());
}

TEST_F(ActiveChatGroupTest, ActivationAddsThenBringsToTopAndWritesTheList) {
  auto a = NewContact(velkin_, u"a");
  auto b = NewContact(velkin_, u"b");
  Activate(a);
  EXPECT_EQ(journal_, (std::vector<std::string>{"counts 1/0", "update 1 a"}));
  EXPECT_TRUE(a->IsInActiveChatGroup());
  EXPECT_EQ(a->Group()->Login(), u"friends");  // the member keeps its own group
  EXPECT_EQ(group_->FindContact(u"a"), a);
  // Kept from before the clock moves: b is opened at this same moment, so its entry must still
  // carry t after a has been stamped with a later time.
  const std::string t = std::to_string(Now());
  EXPECT_EQ(Stored().ToUtf8(), "<r><i l=\"100\" p=\"velkin\"><c l=\"a\" t=\"" + t + "\"/></i></r>");

  Activate(b);
  driver_.AdvanceClockTicks(5 * kMinute);
  journal_.clear();
  Activate(a);
  // A chat that is already open is not added again. The count stays 2, the notice is marked as an
  // activation, and type 7 lists the contact that moved.
  EXPECT_EQ(journal_, (std::vector<std::string>{"counts 2/0 activated", "update 7 [a]"}));
  EXPECT_EQ(Logins(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a->LastEventTime()->GetDateTime(), Now());
  EXPECT_EQ(Stored().ToUtf8(), "<r><i l=\"100\" p=\"velkin\"><c l=\"a\" t=\"" + std::to_string(Now()) +
                                   "\"/><c l=\"b\" t=\"" + t + "\"/></i></r>");
}

// The listing puts presence first, then the latest event, whatever the
// order the chats were opened in.
TEST_F(ActiveChatGroupTest, ListingPutsPresenceBeforeTimeAndTheNewestFirst) {
  // The chats open a minute apart as a, b, c, with b away. By time alone the listing would be c,
  // b, a; presence moves b behind both online contacts and gives c, a, b.
  auto a = NewContact(velkin_, u"a");
  auto b = NewContact(velkin_, u"b", kStatusAway);
  auto c = NewContact(velkin_, u"c");
  Activate(a);
  driver_.AdvanceClockTicks(kMinute);
  Activate(b);
  driver_.AdvanceClockTicks(kMinute);
  Activate(c);
  const auto snapshot = group_->GetContacts();
  ASSERT_TRUE(snapshot);
  std::vector<std::string> listed;
  for (const auto& x : snapshot->Items()) listed.push_back(x->Login().ToUtf8());
  EXPECT_EQ(listed, (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(ActiveChatGroupTest, ActivationKindsFiveTwelveAndThirteen) {
  auto a = NewContact(velkin_, u"a");
  Activate(a);
  a->UnreadMessageCount(3);
  // Cleared only now because changing the unread count raises a counts notice of its own.
  journal_.clear();
  const String before = Stored();
  // Kind 5 only reports the totals again, here one chat with three unread; it moves nothing and is
  // not marked as an activation.
  Activate(a, 5);
  EXPECT_EQ(journal_, std::vector<std::string>{"counts 1/3"});
  journal_.clear();
  auto b = NewContact(velkin_, u"b");
  // b has no chat, so if kind 12 or 13 were treated like an ordinary activation it would appear in
  // the list, the journal and the stored text.
  Activate(b, 12);
  Activate(b, 13);
  EXPECT_TRUE(journal_.empty());
  EXPECT_EQ(Logins(), std::vector<std::string>{"a"});
  EXPECT_EQ(Stored(), before);
}

TEST_F(ActiveChatGroupTest, RemovalClosesTheChatAndAlsoTouchesAContactWithoutOne) {
  auto a = NewContact(velkin_, u"a");
  auto b = NewContact(velkin_, u"b");
  Activate(a);
  Activate(b);
  a->UnreadMessageCount(2);
  journal_.clear();
  auto args = platform::make<CRemoveContactArgs>();
  args->Contact(a);
  // Traced: clearing the unread count while both chats are still open gives "counts 2/0", then
  // taking a out gives "counts 1/0" and the type 0 update.
  hub_->Raise(hub_->RemoveContact, args);
  // The unread count leaving 2 raises kind 5 (counts) first.
  EXPECT_EQ(journal_, (std::vector<std::string>{"counts 2/0", "counts 1/0", "update 0 a"}));
  EXPECT_FALSE(a->IsInActiveChatGroup());
  EXPECT_EQ(a->UnreadMessageCount(), 0);
  EXPECT_EQ(group_->FindContact(u"a"), nullptr);
  EXPECT_EQ(Logins(), std::vector<std::string>{"b"});
  EXPECT_EQ(group_->ContactCount(), 1u);

  // A contact without an open chat: flag and count cleared, events, write.
  auto c = NewContact(velkin_, u"c");
  c->UnreadMessageCount(1);
  journal_.clear();
  // Blanked by hand so that a non-empty text afterwards proves the removal wrote the list, even
  // though no chat was closed.
  gui_->GetSettings()->ActiveChatSettings(u"");
  args = platform::make<CRemoveContactArgs>();
  args->Contact(c);
  hub_->Raise(hub_->RemoveContactConfirmed, args);
  EXPECT_EQ(c->UnreadMessageCount(), 0);
  // Only the last entry is compared, since clearing the unread count puts notices of its own ahead
  // of it.
  EXPECT_EQ(journal_.back(), "update 0 c");
  EXPECT_FALSE(Stored().IsEmpty());
  // BringToTop of a contact that has no chat changes nothing.
  journal_.clear();
  group_->BringToTop(c);
  EXPECT_TRUE(journal_.empty());
}

TEST_F(ActiveChatGroupTest, TheLastChatLeavingWritesTheEmptyText) {
  auto a = NewContact(velkin_, u"a");
  Activate(a);
  EXPECT_FALSE(Stored().IsEmpty());
  group_->RemoveContact(a);
  // With no chats left the setting becomes an empty string, not an empty <r> element, and Restore
  // accepts that as nothing to restore.
  EXPECT_TRUE(Stored().IsEmpty());
}

TEST_F(ActiveChatGroupTest, ExpiryByPositionAgeAndUnreadMessages) {
  struct Case {
    const char* name;
    std::size_t position;
    std::int64_t age;
    std::int32_t unread;
    const char* outcome;  // "stays", "closed", "top"
  };
  // Positions count from 0 and the default is 12 visible rows. Positions 3 and 11 fall inside them
  // and last 24 hours; position 15 lies beyond and lasts one hour. The limit itself still stays,
  // as the 24 h row shows. Unread messages turn closing into a move to the top, and a time in the
  // future gives a negative age, which never expires.
  const Case cases[] = {
      {"position 3, 23 h", 3, 23 * kHour, 0, "stays"},
      {"position 3, 25 h", 3, 25 * kHour, 0, "closed"},
      {"position 11, 24 h exactly", 11, 24 * kHour, 0, "stays"},
      {"position 15, 59 min", 15, 59 * kMinute, 0, "stays"},
      {"position 15, 61 min", 15, 61 * kMinute, 0, "closed"},
      {"position 15, 61 min, unread", 15, 61 * kMinute, 4, "top"},
      {"position 3, last event a day ahead", 3, -24 * kHour, 0, "stays"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a group of its own, so a chat closed or moved by one row cannot shift the
    // positions in the next.
    auto group = platform::make<CActiveChatGroup>();
    std::vector<Ref<CContact>> chats;
    for (int i = 0; i < 16; ++i) {
      chats.push_back(NewContact(velkin_, String::FromUtf8("c" + std::to_string(i))));
    }
    // AddContact puts the newcomer on top, so adding from c15 down to c0 leaves c0 at index 0 and
    // makes a contact's number equal its position.
    for (auto it = chats.rbegin(); it != chats.rend(); ++it) group->AddContact(*it);  // c0 at the top
    auto target = group->OpenChats()[c.position];
    target->LastEventTime(At(Now() - c.age));
    target->UnreadMessageCount(c.unread);
    group->ExpireChats();
    const auto& open = group->OpenChats();
    const bool present = std::find(open.begin(), open.end(), target) != open.end();
    if (std::string(c.outcome) == "stays") {
      EXPECT_EQ(open[c.position], target);
      EXPECT_EQ(open.size(), 16u);
    } else if (std::string(c.outcome) == "closed") {
      EXPECT_FALSE(present);
      EXPECT_FALSE(target->IsInActiveChatGroup());
      EXPECT_EQ(open.size(), 15u);
    } else {
      EXPECT_EQ(open.front(), target);
      // Being brought up also stamps the current time, so the chat starts a fresh period instead
      // of expiring again on the next pass.
      EXPECT_EQ(target->LastEventTime()->GetDateTime(), Now());
      EXPECT_EQ(open.size(), 16u);
    }
    // Also called for a target the pass has already closed, so removal has to tolerate a contact
    // that is no longer open.
    for (const auto& contact : chats) group->RemoveContact(contact);
  }
}

TEST_F(ActiveChatGroupTest, NeighboursExpireInOnePassThroughTheTimer) {
  std::vector<Ref<CContact>> chats;
  for (const char16_t* login : {u"d", u"c", u"b", u"a"}) {
    chats.push_back(NewContact(velkin_, login));
    group_->AddContact(chats.back());
  }
  ASSERT_EQ(Logins(), (std::vector<std::string>{"a", "b", "c", "d"}));
  // With one visible row, positions 1 and 2 fall under the one-hour limit, so an age of two hours
  // closes both.
  group_->VisibleRowCount(1);
  group_->OpenChats()[1]->LastEventTime(At(Now() - 2 * kHour));
  group_->OpenChats()[2]->LastEventTime(At(Now() - 2 * kHour));
  journal_.clear();
  driver_.AdvanceClockTicks(30 * platform::Clock::kTicksPerSecond);  // one tick
  // Closing b moves c down to index 1. A pass that stepped on to index 2 after each removal would
  // skip c and leave it until the next tick.
  EXPECT_EQ(Logins(), (std::vector<std::string>{"a", "d"}));
  // Here the type 0 update comes before the counts, the reverse of a removal requested through the
  // hub. The counts fall from 4 open chats to 3 and then 2.
  EXPECT_EQ(journal_, (std::vector<std::string>{"update 0 b", "counts 3/0", "update 0 c", "counts 2/0"}));
}

TEST_F(ActiveChatGroupTest, TheTwentyFifthChatRefreshesPositionTwentyFour) {
  for (int i = 0; i < 24; ++i) group_->AddContact(NewContact(velkin_, String::FromUtf8("c" + std::to_string(i))));
  // c0 was added first, so it sits at index 23; the next chat added pushes it to index 24.
  auto oldest = group_->OpenChats().back();
  oldest->LastEventTime(At(Now() - 30 * kMinute));
  // Moves the clock off the moment the chats were added, so the refreshed time can only come from
  // the add below. At about 31 minutes old the chat is still within its hour and survives the
  // timer passes.
  driver_.AdvanceClockTicks(kMinute);
  group_->AddContact(NewContact(velkin_, u"new"));
  ASSERT_EQ(group_->OpenChats().size(), 25u);
  EXPECT_EQ(group_->OpenChats()[24], oldest);
  EXPECT_EQ(oldest->LastEventTime()->GetDateTime(), Now());
}

TEST_F(ActiveChatGroupTest, TheSameLoginOnTwoAccountsIsTwoChats) {
  auto mine = NewContact(velkin_, u"42");
  auto theirs = NewContact(tazu_, u"42");
  Activate(mine);
  // A chat is identified by account and login together; matching on the login alone would bring
  // mine up here instead of opening a second chat.
  Activate(theirs);  // not the same chat: a second one
  EXPECT_EQ(Logins(), (std::vector<std::string>{"42", "42"}));
  EXPECT_EQ(group_->OpenChats()[0], theirs);
  Activate(mine);  // brings the first one up, adds nothing
  EXPECT_EQ(group_->OpenChats()[0], mine);
  EXPECT_EQ(group_->OpenChats().size(), 2u);

  group_->RemoveContact(mine);
  ASSERT_EQ(group_->OpenChats().size(), 1u);
  EXPECT_EQ(group_->OpenChats()[0], theirs);
  // Removing mine must leave the other account's flag, its place in the list and its lookup entry
  // alone, although both share the key "42".
  EXPECT_TRUE(theirs->IsInActiveChatGroup());
  EXPECT_EQ(group_->FindContact(u"42"), theirs);
  EXPECT_EQ(group_->ContactCount(), 1u);
  group_->RemoveContact(theirs);
  EXPECT_EQ(group_->ContactCount(), 0u);
  EXPECT_TRUE(group_->OpenChats().empty());
}

TEST_F(ActiveChatGroupTest, TheStoredTextOfTwoAccountsByHand) {
  auto nine = NewContact(velkin_, u"9");
  auto seven = NewContact(tazu_, u"7");
  group_->AddContact(nine);
  group_->AddContact(seven);
  // Times are set after the adds and to fixed values, so the expected text can be written out
  // literally and does not depend on the clock.
  nine->LastEventTime(At(131999999990000000));
  seven->LastEventTime(At(132000000000000000));
  EXPECT_EQ(group_->BuildStoredText(),
            u"<r><i l=\"300\" p=\"tazu\"><c l=\"7\" t=\"132000000000000000\"/></i>"
            u"<i l=\"100\" p=\"velkin\"><c l=\"9\" t=\"131999999990000000\"/></i></r>");
  // The larger login goes first whatever the list order.
  group_->BringToTop(nine);
  // BringToTop has just stamped the current time, so the fixed value is put back. The list order
  // is now 9, 7, yet the text must be the same as before.
  nine->LastEventTime(At(131999999990000000));
  EXPECT_EQ(group_->BuildStoredText(),
            u"<r><i l=\"300\" p=\"tazu\"><c l=\"7\" t=\"132000000000000000\"/></i>"
            u"<i l=\"100\" p=\"velkin\"><c l=\"9\" t=\"131999999990000000\"/></i></r>");
}

TEST_F(ActiveChatGroupTest, AChatWhoseAccountIsGoneIsNotWritten) {
  auto kept = NewContact(velkin_, u"kept");
  group_->AddContact(kept);
  {
    // The block holds the only named reference to this account. When it ends the group still has
    // the chat, but there is no account left to supply the login and protocol its <i> element
    // needs.
    auto account = model_test::TazuAccount(u"gone");
    auto orphan = account->CreateContact();
    orphan->Login(u"orphan");
    group_->AddContact(orphan);
  }
  const std::string text = group_->BuildStoredText().ToUtf8();
  EXPECT_EQ(text.find("orphan"), std::string::npos);
  EXPECT_NE(text.find("kept"), std::string::npos);
}

// Signs in the product-network account "100" and the second network's
// "300" through the account container, with contacts "9" and "7", "8".
class ActiveChatRestoreTest : public ActiveChatGroupTest {
 protected:
  // Restore finds accounts by login and protocol, so they are signed in through the container
  // here. The contacts hang on mine_ and theirs_, not on velkin_ and tazu_ of the base fixture,
  // which are separate objects with the same logins.
  ActiveChatRestoreTest() {
    auto sessions = platform::make<CValueContainer>();
    int n = 0;
    for (const auto& [login, protocol] : {std::pair{u"100", u"velkin"}, std::pair{u"300", u"tazu"}}) {
      auto record = platform::make<CValueContainer>();
      record->SetValue(u"login", platform::box(String(login)));
      record->SetValue(u"protocol", platform::box(String(protocol)));
      auto session = platform::make<CValueContainer>();
      session->SetValue(u"im_login_data", record);
      // The post-increment stores the first session under "im1" and the second under "im2".
      sessions->SetValue(n++ == 0 ? u"im1" : u"im2", session);
    }
    gui_->GetIMContainer()->AddIM(sessions);
    mine_ = gui_->GetIMContainer()->FindIMByLogin(u"100", u"velkin");
    theirs_ = gui_->GetIMContainer()->FindIMByLogin(u"300", u"tazu");
    nine_ = NewContact(mine_, u"9");
    seven_ = NewContact(theirs_, u"7");
    eight_ = NewContact(theirs_, u"8");
  }
  // Writes the setting directly, bypassing the group, so a test can choose exactly what Restore
  // will read.
  void Store(const char16_t* text) { gui_->GetSettings()->ActiveChatSettings(text); }

  Ref<CBaseIM> mine_, theirs_;
  Ref<CContact> nine_, seven_, eight_;
};

TEST_F(ActiveChatRestoreTest, RestoreReadsTheTextByHandInReverseDocumentOrder) {
  // Only three entries can be restored. "nobody" is no known contact, login 999 is no signed-in
  // account, the note between the accounts is passed over, and the second entry for 9 is a
  // duplicate.
  const char16_t* text =
      u"<r><i l=\"300\" p=\"tazu\"><c l=\"7\" t=\"132000000000000000\"/><c l=\"8\" t=\" -120000x\"/>"
      u"<c l=\"nobody\" t=\"1\"/></i><!-- a note --><i l=\"100\" p=\"velkin\"><c l=\"9\" t=\"131999999990000000\"/>"
      u"<c l=\"9\" t=\"5\"/></i><i l=\"999\" p=\"velkin\"><c l=\"9\" t=\"5\"/></i></r>";
  Store(text);
  auto group = platform::make<CActiveChatGroup>();
  journal_.clear();
  group->Restore();
  ASSERT_EQ(group->OpenChats().size(), 3u);
  // Each restored chat goes on top of the one before, so 7, 8, 9 in the text becomes 9, 8, 7 in
  // the list.
  EXPECT_EQ(group->OpenChats()[0], nine_);
  EXPECT_EQ(group->OpenChats()[1], eight_);
  EXPECT_EQ(group->OpenChats()[2], seven_);
  EXPECT_EQ(seven_->LastEventTime()->GetDateTime(), 132000000000000000);
  // The stored " -120000x" is read leniently: the leading blank is skipped, the sign counts and
  // reading stops at the x.
  EXPECT_EQ(eight_->LastEventTime()->GetDateTime(), -120000);
  // The first entry for 9 wins; the duplicate neither overwrites the time with 5 nor raises a
  // notice.
  EXPECT_EQ(nine_->LastEventTime()->GetDateTime(), 131999999990000000);
  EXPECT_TRUE(nine_->IsInActiveChatGroup());
  EXPECT_EQ(group->FindContact(u"8"), eight_);
  // One count notice per restored chat, no list update, nothing written.
  EXPECT_EQ(journal_, (std::vector<std::string>{"counts 1/0 activated", "counts 2/0 activated", "counts 3/0 activated"}));
  EXPECT_EQ(Stored(), String(text));
}

TEST_F(ActiveChatRestoreTest, WrittenThenRestored) {
  group_->AddContact(nine_);
  group_->AddContact(seven_);
  group_->AddContact(eight_);  // list: 8, 7, 9
  nine_->LastEventTime(At(131999999990000000));
  seven_->LastEventTime(At(132000000000000000));
  eight_->LastEventTime(At(132000000010000000));
  group_->BringToTop(eight_);
  // Set a second time because bringing the chat up replaced its time, even though it was already
  // at the top.
  eight_->LastEventTime(At(132000000010000000));
  const String text = group_->BuildStoredText();
  EXPECT_EQ(text, u"<r><i l=\"300\" p=\"tazu\"><c l=\"8\" t=\"132000000010000000\"/><c l=\"7\" t=\"132000000000000000\"/>"
                  u"</i><i l=\"100\" p=\"velkin\"><c l=\"9\" t=\"131999999990000000\"/></i></r>");
  group_->Dispose();
  Store(text.Data());
  auto restored = platform::make<CActiveChatGroup>();
  restored->Restore();
  // The text holds 8, 7, 9, and since restoring stacks each chat on top, the list comes back as 9,
  // 7, 8. One round trip therefore reverses the order.
  std::vector<Ref<CContact>> expected = {nine_, seven_, eight_};
  EXPECT_EQ(restored->OpenChats(), expected);
}

TEST_F(ActiveChatRestoreTest, MalformedOrForeignTextRestoresNothing) {
  // In turn: text cut off inside an element, text that is no XML, a wrong root element around
  // valid entries, an account element without attributes, and the empty string. None may throw or
  // leave a partial list.
  for (const char16_t* text : {u"<r><i l=\"300\" p=\"tazu\"><c l=\"7\"", u"not xml at all", u"<q><i l=\"300\" p=\"tazu\"><c l=\"7\"/></i></q>",
                               u"<r>text<i>more</i></r>", u""}) {
    Store(text);
    auto group = platform::make<CActiveChatGroup>();
    EXPECT_NO_THROW(group->Restore());
    EXPECT_TRUE(group->OpenChats().empty());
  }
}

TEST_F(ActiveChatRestoreTest, RebuildOnContactListLoadedRaisesElevenAndWritesNothing) {
  auto size = platform::make<CContactListSizeChangedArgs>();
  size->RowCount(5);
  gui_->GetSettings()->ContactListSize(size);
  group_->AddContact(seven_);
  // Stored after the add so that this is the text the rebuild reads; it names only 9, while the
  // group currently holds only 7.
  Store(u"<r><i l=\"100\" p=\"velkin\"><c l=\"9\" t=\"131999999990000000\"/></i></r>");
  journal_.clear();
  // The event carries null arguments, so the handler must not depend on them.
  hub_->Raise(hub_->ContactListLoaded, Ref<CContactListUpdateArgs>());
  // The first line comes from restoring 9; the plain counts and the type 11 update then close the
  // rebuild once. Chat 7 is dropped without a type 0 update of its own.
  EXPECT_EQ(journal_, (std::vector<std::string>{"counts 1/0 activated", "counts 1/0", "update 11"}));
  EXPECT_EQ(group_->OpenChats(), std::vector<Ref<CContact>>{nine_});
  EXPECT_FALSE(seven_->IsInActiveChatGroup());
  EXPECT_EQ(group_->FindContact(u"7"), nullptr);
  // The row count of 5 was put into the settings above, and the rebuild leaves the group using it
  // instead of the default 12.
  EXPECT_EQ(group_->VisibleRowCount(), 5);
  EXPECT_EQ(Stored(), u"<r><i l=\"100\" p=\"velkin\"><c l=\"9\" t=\"131999999990000000\"/></i></r>");
}

TEST_F(ActiveChatRestoreTest, AStoredTimeThatIsNoNumberClosesAtTheNextPass) {
  Store(u"<r><i l=\"300\" p=\"tazu\"><c l=\"7\" t=\"soon\"/><c l=\"8\"/></i></r>");
  group_->Restore();
  ASSERT_EQ(group_->OpenChats().size(), 2u);
  // A time that cannot be read becomes 0 and the chat is still restored. Its age is then far
  // beyond even the 24-hour limit, so the next pass closes it unless it has unread messages, as 8
  // does.
  EXPECT_EQ(seven_->LastEventTime()->GetDateTime(), 0);
  eight_->UnreadMessageCount(1);
  group_->ExpireChats();
  EXPECT_EQ(group_->OpenChats(), std::vector<Ref<CContact>>{eight_});  // brought up, not closed
}

TEST_F(ActiveChatGroupTest, ContactListSizeSetsTheVisibleRows) {
  auto args = platform::make<CContactListSizeChangedArgs>();
  args->RowCount(7);
  // The event takes effect at once on a live group, with no rebuild needed.
  hub_->Raise(hub_->ContactListSizeChanged, args);
  EXPECT_EQ(group_->VisibleRowCount(), 7);
}

TEST_F(ActiveChatGroupTest, DisposeAndDestructionStopTheTimerAndLeaveTheHub) {
  // Taken as baselines with group_ already counted, so the checks below measure only what one more
  // group adds and gives back.
  const auto handlers = hub_->ContactChatActivation.size();
  const auto timers = platform::xaml::UiTimePump::RunningTimerCount();
  {
    // This group is never disposed explicitly; leaving the block has to release its handlers and
    // timer through destruction alone.
    auto other = platform::make<CActiveChatGroup>();
    EXPECT_EQ(hub_->ContactChatActivation.size(), handlers + 1);
    EXPECT_EQ(platform::xaml::UiTimePump::RunningTimerCount(), timers + 1);
  }
  EXPECT_EQ(hub_->ContactChatActivation.size(), handlers);
  // Just one handler is left, that of group_, which shows that the inner group left this event as
  // well.
  EXPECT_EQ(hub_->RemoveContactConfirmed.size(), 1u);
  EXPECT_EQ(platform::xaml::UiTimePump::RunningTimerCount(), timers);
  // The explicit path, on a group that is still referenced: the timer stops and the handlers go
  // now, and the later destruction of group_ has to cope with having been disposed already.
  group_->Dispose();
  EXPECT_FALSE(group_->IsTimerRunning());
  EXPECT_EQ(hub_->ContactChatActivation.size(), handlers - 1);
  EXPECT_EQ(hub_->ContactListLoaded.size(), 0u);
}

}  // namespace
