// The account's lists and own state: the offline sweep of its contacts,
// SetStatus and SetMicroblogText with their posts, the group choices, Reset,
// the 3-second flush timer and the hub subscription, and what a dropped
// account leaves behind (nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GUI/calls/call.h"
#include "GUI/chat/microblog.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_search_info.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/xaml/dispatcher_timer.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/GUI/model/model_test_times.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using model_test::ChangeRecorder;
using platform::Ref;
using platform::String;
using Names = std::vector<std::string>;

using model_test::kSecond;

// Works on a faked dispatcher and records each contact list update the hub raises. The tests drive
// an account directly and then read the updates, the posted calls and the account's own change
// notices.
class AccountListsTest : public ::testing::Test {
 protected:
  AccountListsTest() {
    hub_->ContactListUpdate.add([this](const Ref<platform::Object>&, const Ref<CContactListUpdateArgs>& a) {
      updates_.push_back(a);
    });
  }

  // A contact of `account` in group `group` with a status of `id`.
  Ref<CContact> AddContact(const Ref<CBaseIM>& account, const char16_t* login, std::int32_t id,
                           const char16_t* group = u"friends") {
    auto tree = account->GetContacts();
    // The group is made by the first contact that needs it and reused after that, so several
    // contacts can share "friends".
    if (!tree->FindGroup(group)) {
      auto g = platform::make<CGroup>(group);
      g->IM(account);
      tree->AddGroup(g);
    }
    auto contact = account->CreateContact();
    // The login is set before the contact goes into the tree, where contacts are looked up by
    // login.
    contact->Login(login);
    auto status = account->CreateStatus(id, 1);
    contact->Status(status);
    tree->SetContact(group, contact);
    return contact;
  }

  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedGuiDispatcher gui_;
  // Taken from gui_, so it has to be declared after it. The constructor's subscription relies on
  // both.
  Ref<CGUINotificationManager> hub_ = gui_->GetNotificationManager();
  std::vector<Ref<CContactListUpdateArgs>> updates_;
};

// Covers the sweep that runs when an account drops back to connecting. Its calls are ended, its
// contacts go offline, and the hub hears about it once for the whole list.
TEST_F(AccountListsTest, GoingToConnectingEndsCallsAndSetsContactsOffline) {
  auto account = model_test::VelkinAccount();
  // Starts from online, so that the step to connecting below is a real change of the status id.
  account->Status(account->CreateOwnStatus(kStatusOnline));
  auto online = AddContact(account, u"online", kStatusOnline);
  auto away = AddContact(account, u"away", kStatusAway);
  // This status must survive the sweep: it says that authorization is missing, which losing the
  // connection does not alter.
  auto unauthorized = AddContact(account, u"unauthorized", kStatusNotAuthorized);
  // The two calls are in different states on purpose. The incoming one has to be declined, while
  // the one in state 3 is hung up.
  auto call = platform::make<CCall>(platform::Guid::NewGuid(), 3);
  call->Contact(platform::WeakRef<CContact>(online));
  auto ringing = platform::make<CCall>(platform::Guid::NewGuid(), CCall::kStateIncoming);
  ringing->Contact(platform::WeakRef<CContact>(away));
  gui_->Calls().AddCall(call);
  gui_->Calls().AddCall(ringing);
  // Attached only now, so that the notices of the first status change are not among the recorded
  // ones.
  ChangeRecorder changes(*account);

  account->Status(account->CreateOwnStatus(kStatusConnecting));

  EXPECT_EQ(online->Status()->Id(), kStatusOffline);
  EXPECT_EQ(away->Status()->Id(), kStatusOffline);
  EXPECT_EQ(unauthorized->Status()->Id(), kStatusNotAuthorized);
  const auto& requests = gui_->Calls().requests;
  ASSERT_EQ(requests.size(), 2u);
  // Sorted because the order in which the calls are ended is not part of what is checked.
  std::vector<std::string> kinds{requests[0].what, requests[1].what};
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"decline", "hangup"}));
  ASSERT_EQ(updates_.size(), 1u);
  // The update carries null arguments, so listeners on the hub must cope with a notice that names
  // no contacts.
  EXPECT_EQ(updates_[0], nullptr);
  EXPECT_EQ(changes.Names(), (Names{"Status", "IsOnline"}));
  EXPECT_FALSE(account->IsOnline());

  // The same id again: the notices, no sweep.
  online->Status()->Id(kStatusOnline);
  changes.Clear();
  account->Status(account->CreateOwnStatus(kStatusConnecting));
  // The contact was put back online by hand. Had the sweep run again for the unchanged id, it
  // would be offline here.
  EXPECT_EQ(online->Status()->Id(), kStatusOnline);
  EXPECT_EQ(updates_.size(), 1u);
  EXPECT_EQ(changes.Names(), (Names{"Status", "IsOnline"}));
}

// A status change takes effect on the account at once and reaches the core as a posted container.
// A null status or one with the current id is turned down and posts nothing.
TEST_F(AccountListsTest, SetStatusAndMicroblogPostTheirContainers) {
  auto account = model_test::TazuAccount(u"123456");
  // A new account is offline already, which is why this call returns false.
  EXPECT_FALSE(account->SetStatus(account->CreateOwnStatus(kStatusOffline)));  // the same id
  EXPECT_FALSE(account->SetStatus(nullptr));
  // The posted work runs before the check, so an empty list means that nothing was queued and not
  // that it is still waiting.
  gui_->root.RunPosted();
  EXPECT_TRUE(gui_->root.calls.empty());

  ChangeRecorder changes(*account);
  auto busy = account->CreateOwnStatus(kStatusBusy);
  EXPECT_TRUE(account->SetStatus(busy));
  EXPECT_EQ(account->Status(), busy);
  account->SetMicroblogText(u"on holiday");
  EXPECT_EQ(account->Microblog()->LastRecord(), u"on holiday");
  // All three notices are there before the posted calls run, so the interface does not wait for
  // the core.
  EXPECT_EQ(changes.Names(), (Names{"Status", "IsOnline", "Microblog"}));
  gui_->root.RunPosted();

  auto status = gui_->root.Of("SetStatus");
  ASSERT_EQ(status.size(), 1u);
  // The count is checked along with the values so that an extra key in the container is noticed.
  // Here the two are status_id and im_login_data.
  EXPECT_EQ(status[0]->GetCount(), 2u);
  EXPECT_EQ(platform::unbox<std::int32_t>(status[0]->GetValue(u"status_id")), kStatusBusy);
  auto login = platform::as<CValueContainer>(status[0]->GetValue(u"im_login_data"));
  ASSERT_TRUE(login);
  EXPECT_EQ(platform::unbox<String>(login->GetValue(u"login")), u"123456");
  EXPECT_EQ(platform::unbox<String>(login->GetValue(u"protocol")), u"tazu");

  auto blog = gui_->root.Of("SetMicroblog");
  ASSERT_EQ(blog.size(), 1u);
  EXPECT_EQ(blog[0]->GetCount(), 2u);
  EXPECT_TRUE(platform::as<CValueContainer>(blog[0]->GetValue(u"im_login_data")));
  // The text sits in a container of its own inside the posted one, with mblog_last_record as its
  // single key.
  auto record = platform::as<CValueContainer>(blog[0]->GetValue(u"contact_microblog"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetCount(), 1u);
  EXPECT_EQ(platform::unbox<String>(record->GetValue(u"mblog_last_record")), u"on holiday");
}

// The default name wins whatever its case: "gENERAL" matches "General" although "work" comes
// before it. Without such a group, one whose service is 0 or 5 will do, unless it is "Not In
// List". Groups of service 1 or 2 are passed over, and null comes back when nothing is left.
TEST_F(AccountListsTest, GroupForNewContact) {
  strings_.Write("en-US", {{"default_group_to_add_contact", "General"}});
  struct Group {
    const char16_t* login;
    std::int32_t service;
  };
  struct Case {
    const char* name;
    std::vector<Group> groups;
    const char16_t* expected;  // null: none
  };
  const std::vector<Case> cases = {
      {"by the default name in any case", {{u"work", 0}, {u"gENERAL", 1}}, u"gENERAL"},
      {"a tazu or aim group", {{u"Not In List", 0}, {u"friends", 5}}, u"friends"},
      {"none fits", {{u"not in list", 0}, {u"facebook", 2}, {u"velkin", 1}}, nullptr},
      {"no groups", {}, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new account for each case keeps the groups of one case out of the next.
    auto account = model_test::TazuAccount();
    for (const auto& g : k.groups) {
      auto group = platform::make<CGroup>(g.login);
      group->Service(g.service);
      account->GetContacts()->AddGroup(group);
    }
    auto chosen = account->GetGroupForNewContact();
    if (k.expected == nullptr) {
      EXPECT_EQ(chosen, nullptr);
    } else {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(chosen->Login(), k.expected);
    }
  }
}

// Follows one account through its three trees, the main, ignore and suggest ones, and then through
// Reset, which drops only the main one.
TEST_F(AccountListsTest, GroupsSpecialGroupsAndReset) {
  auto account = model_test::VelkinAccount();
  // HasContactsTree only reports, while GetGroups creates the tree as a side effect. Code that
  // must not create a list has to ask the former first.
  EXPECT_FALSE(account->HasContactsTree());
  EXPECT_TRUE(account->GetGroups().empty());  // makes an empty tree
  EXPECT_TRUE(account->HasContactsTree());
  EXPECT_EQ(account->GetIgnoreGroup(), nullptr);
  EXPECT_EQ(account->GetSuggestGroup(), nullptr);

  // Added to the main tree first, to show below that its place in the result does not depend on
  // when it was added.
  auto suggested = platform::make<CGroup>(kSuggestGroupId);
  suggested->Service(1);
  account->GetContacts()->AddGroup(suggested);
  auto chats = platform::make<CGroup>(kMultichatGroupId);
  chats->Service(1);
  account->GetContacts()->AddGroup(chats);
  auto friends = platform::make<CGroup>(u"friends");
  friends->Service(1);
  account->GetContacts()->AddGroup(friends);
  auto groups = account->GetGroups();
  ASSERT_EQ(groups.size(), 3u);
  // The suggest group is moved to the end although it was added before the other two.
  EXPECT_EQ(groups.back(), suggested);
  auto native = account->GetNativeGroups();
  // Leaves out the suggest group but keeps the multichat group, hence 2 out of 3.
  EXPECT_EQ(native.size(), 2u);
  EXPECT_EQ(std::count(native.begin(), native.end(), suggested), 0);
  EXPECT_EQ(account->GetSpecialGroup(), chats);
  // The ignore and suggest lookups read trees of their own, so each group is added to the matching
  // tree before it can be found.
  auto ignore = platform::make<CGroup>(kIgnoreGroupId);
  account->GetIgnoreContacts()->AddGroup(ignore);
  account->GetSuggestContacts()->AddGroup(suggested);
  EXPECT_EQ(account->GetIgnoreGroup(), ignore);
  EXPECT_EQ(account->GetSuggestGroup(), suggested);

  auto contact = AddContact(account, u"a", kStatusOnline);
  auto call = platform::make<CCall>(platform::Guid::NewGuid(), 3);
  contact->SetActiveCall(call);
  // The search info takes its login from a contact or, when built from three strings, from the
  // last of them.
  EXPECT_EQ(platform::make<ContactSearchInfo>(Ref<CContact>(contact))->ContactLogin(), u"a");
  EXPECT_EQ(account->GetContacts()->FindContact(platform::make<ContactSearchInfo>(u"", u"", u"a")->ContactLogin()),
            contact);

  // The calls have to be ended while the groups are still reachable, since the tree that leads to
  // them is gone afterwards.
  account->Reset();
  EXPECT_FALSE(account->HasContactsTree());
  ASSERT_EQ(gui_->Calls().requests.size(), 1u);  // the group's calls were ended
  EXPECT_EQ(gui_->Calls().requests[0].id, call->Id());
  EXPECT_EQ(account->GetIgnoreGroup(), ignore);  // the other trees stay
  EXPECT_EQ(account->GetPlainText(u"text :)"), u"text :)");
  // The base account has no contact type of its own and returns null. Only the accounts of a
  // network create contacts.
  EXPECT_EQ(platform::make<CBaseIM>()->CreateContact(), nullptr);
}

// Counts the queued changes the timer applies.
class CountingIM : public CVelkinIM {
 public:
  // Hands the login to the real account, whose construction starts the flush timer and subscribes
  // to the hub. The test checks both.
  explicit CountingIM(Ref<CLoginData> login) : CVelkinIM(std::move(login)) {}
  int applied = 0;
  int activations = 0;
  // Returns the same contact for each change, which makes a contact that is changed twice within
  // one flush.
  Ref<CContact> ApplyContactUpdate(const Container&) override {
    ++applied;
    return contact;
  }
  // Replaces the account's own reaction, so an activation is counted and nothing else happens.
  void OnChatActivation(const Ref<CContactChatActivationArgs>&) override { ++activations; }
  Ref<CContact> contact = platform::make<CVelkinContact>();
};

// Runs on a test clock, so the three seconds pass only when the test moves the time, and the timer
// fires only inside Pump. The second half checks that neither the timer nor the hub keeps an
// account alive.
TEST_F(AccountListsTest, TimerFlushesEveryThreeSecondsAndNothingReachesADroppedAccount) {
  platform::ScopedTestClock clock(platform::Clock::UnixSecondsToTicks(1700000000));
  // Counts taken before the account exists, so that timers and handlers of other objects do not
  // disturb the checks.
  const std::size_t timers_before = platform::xaml::UiTimePump::RunningTimerCount();
  const std::size_t handlers_before = hub_->ContactChatActivation.size();
  auto account = platform::make<CountingIM>(model_test::VelkinLogin(u"me@velkin.net"));
  EXPECT_EQ(platform::xaml::UiTimePump::RunningTimerCount(), timers_before + 1);
  EXPECT_EQ(hub_->ContactChatActivation.size(), handlers_before + 1);

  platform::Clock::AdvanceForTest(3 * kSecond);
  platform::xaml::UiTimePump::Pump();  // nothing queued: nothing raised
  EXPECT_TRUE(updates_.empty());

  account->OnContactUpdateQueued(platform::make<CValueContainer>());
  account->OnContactUpdateQueued(platform::make<CValueContainer>());
  // The timer last fired at second 3, so second 5 is too early for it. The further second below
  // reaches 6, where both queued changes are applied together.
  platform::Clock::AdvanceForTest(2 * kSecond);
  platform::xaml::UiTimePump::Pump();
  EXPECT_EQ(account->applied, 0);
  platform::Clock::AdvanceForTest(1 * kSecond);
  platform::xaml::UiTimePump::Pump();
  EXPECT_EQ(account->applied, 2);
  EXPECT_EQ(account->PendingUpdateCount(), 0u);
  // Two changes in one flush give a single update of type 7 that lists both, instead of one update
  // per change.
  ASSERT_EQ(updates_.size(), 1u);
  EXPECT_EQ(updates_[0]->UpdateType(), 7);
  ASSERT_TRUE(updates_[0]->Contacts);
  EXPECT_EQ(updates_[0]->Contacts->Size(), 2u);  // a contact changed twice is listed twice

  auto activation = platform::make<CContactChatActivationArgs>();
  hub_->Raise(hub_->ContactChatActivation, activation);
  EXPECT_EQ(account->activations, 1);

  // Dropped: its timer stops and its hub handler goes.
  account->OnContactUpdateQueued(platform::make<CValueContainer>());
  // Gives up the last reference while a change is still queued. If the timer kept running, that
  // change would show up as a second update further down.
  account = nullptr;
  EXPECT_EQ(platform::xaml::UiTimePump::RunningTimerCount(), timers_before);
  EXPECT_EQ(hub_->ContactChatActivation.size(), handlers_before);
  platform::Clock::AdvanceForTest(3 * kSecond);
  platform::xaml::UiTimePump::Pump();
  hub_->Raise(hub_->ContactChatActivation, activation);
  // Still the one update of the earlier flush.
  EXPECT_EQ(updates_.size(), 1u);

  // A closed account stops as well.
  auto closed = model_test::VelkinAccount();
  // Closing has to stop the timer and remove the handler even though the account is still
  // referenced here.
  closed->Dispose();
  EXPECT_EQ(platform::xaml::UiTimePump::RunningTimerCount(), timers_before);
  EXPECT_EQ(hub_->ContactChatActivation.size(), handlers_before);
}

}  // namespace
