// Groups: membership and its notices, duplicates, lookup, enumeration, the
// ownership rule across the five kinds, the update from the core's group
// records, the collapsed flag with its post, IsNaitive, closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "GUI/model/active_chat_group.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_list_sort_strategy.h"
#include "GUI/model/group.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"
#include "tests/support/hresult_of.h"

namespace {

using namespace GUI;
using model_test::ChangeRecorder;
using model_test::NewContact;
using platform::Ref;
using platform::String;
using Names = std::vector<std::string>;

// Returns the members by value in list order, duplicates included, so one comparison against an
// expected vector checks both membership and order.
std::vector<Ref<CContact>> Members(CGroup& g) { return g.GetContacts()->Items(); }

class GroupTest : public ::testing::Test {
 protected:
  // The order of these two members matters: the string table is built before the dispatcher and
  // destroyed after it, so the resources are there for the dispatcher's whole lifetime.
  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedGuiDispatcher gui_;
};

TEST_F(GroupTest, CountFollowsTheIndexWithNotices) {
  auto g = platform::make<CGroup>(u"friends");
  EXPECT_EQ(g->Count(), u"0");
  EXPECT_EQ(g->ContactCount(), 0u);
  // The recorder is attached after the checks on the empty group, so it holds only the notices of
  // the two additions below.
  ChangeRecorder changes(*g);
  g->AddContact(NewContact(u"a"));
  g->AddContact(NewContact(u"b"));
  EXPECT_EQ(g->Count(), u"2");
  EXPECT_EQ(g->GetContactCount(), 2);
  EXPECT_EQ(g->ContactCount(), 2u);
  // Each new login gives one notice: two additions, two entries. Count() is text for display,
  // while ContactCount() and GetContactCount() give the same number as integers.
  EXPECT_EQ(changes.Names(), (Names{"Count", "Count"}));
}

TEST_F(GroupTest, RoomReservedChangesNoMembersAndNoNotices) {
  auto g = platform::make<CGroup>(u"friends");
  auto a = NewContact(u"a");
  g->AddContact(a);
  ChangeRecorder changes(*g);
  g->ReserveContacts(1000);
  EXPECT_EQ(Members(*g), (std::vector<Ref<CContact>>{a}));
  EXPECT_TRUE(changes.Names().empty());
  // Mirrors the order the group is expected to keep: the contact that was there before the
  // reservation, then the hundred new ones as they are added.
  std::vector<Ref<CContact>> added{a};
  for (int i = 0; i < 100; ++i) {
    // The login is the letter, then the ones digit, then the tens digit. Each i below 100 gives a
    // different pair of digits, so no login repeats; a repeated one would take over an index entry
    // and the count below would fall short of 101.
    const std::u16string login{u'c', static_cast<char16_t>(u'0' + i % 10), static_cast<char16_t>(u'0' + i / 10)};
    added.push_back(NewContact(login.c_str()));
    g->AddContact(added.back());
  }
  EXPECT_EQ(Members(*g), added);
  EXPECT_EQ(g->ContactCount(), 101u);
  // In "c57" the ones digit is 5 and the tens digit is 7, so i was 75; the leading 1 steps over
  // `a` at the front of the list.
  EXPECT_EQ(g->FindContact(u"c57"), added[1 + 75]);
  EXPECT_EQ(g->FindContact(u"a"), a);
  g->RemoveContact(a);
  EXPECT_EQ(g->ContactCount(), 100u);
  EXPECT_FALSE(g->FindContact(u"a"));
}

TEST_F(GroupTest, OneContactAddedTwiceIsListedTwiceAndRemovedAtOnce) {
  auto g = platform::make<CGroup>(u"friends");
  auto a = NewContact(u"a");
  auto b = NewContact(u"b");
  g->AddContact(a);
  g->AddContact(b);
  // The index goes by login, so this second addition finds "a" already there and the count stays
  // at 2, while the list takes a third entry.
  g->AddContact(a);
  EXPECT_EQ(g->Count(), u"2");
  EXPECT_EQ(Members(*g), (std::vector<Ref<CContact>>{a, b, a}));
  ChangeRecorder changes(*g);
  // One call takes out both list entries of the contact, at positions 0 and 2, along with its
  // index entry, and raises a single notice.
  g->RemoveContact(a);
  EXPECT_EQ(Members(*g), (std::vector<Ref<CContact>>{b}));
  EXPECT_EQ(g->Count(), u"1");
  // A plain CGroup owns its members, so removal also clears the contact's reference back to the
  // group.
  EXPECT_EQ(a->Group(), nullptr);
  EXPECT_EQ(changes.Names(), Names{"Count"});
  g->RemoveContact(a);  // no longer indexed: nothing
  EXPECT_EQ(changes.Names(), Names{"Count"});
}

TEST_F(GroupTest, AnotherObjectUnderTheSameLogin) {
  auto g = platform::make<CGroup>(u"friends");
  auto first = NewContact(u"a");
  auto second = NewContact(u"a");
  g->AddContact(first);
  // The newer object takes over the index entry for "a", but the list keeps both. From here the
  // count is 1 with two listed members, and a lookup by login returns only the second.
  g->AddContact(second);
  EXPECT_EQ(g->Count(), u"1");
  EXPECT_EQ(g->FindContact(u"a"), second);
  EXPECT_EQ(Members(*g), (std::vector<Ref<CContact>>{first, second}));

  ChangeRecorder changes(*g);
  g->RemoveContactByLogin(u"a");  // the index entry and the first list entry only
  EXPECT_EQ(g->FindContact(u"a"), nullptr);
  EXPECT_EQ(Members(*g), (std::vector<Ref<CContact>>{second}));
  // Removal by login raises no notice although the count goes from 1 to 0; code that relies on the
  // notice gets it from RemoveContact.
  EXPECT_EQ(changes.Names(), Names{});
  EXPECT_EQ(first->Group(), g);  // untouched
  EXPECT_EQ(g->Count(), u"0");
}

TEST_F(GroupTest, ClearKeepsEachContactsGroupAndEmptyLoginFindsNothing) {
  auto g = platform::make<CGroup>(u"friends");
  auto a = NewContact(u"a");
  auto nameless = platform::make<CVelkinContact>();
  g->AddContact(a);
  g->AddContact(nameless);
  EXPECT_EQ(g->FindContact(u""), nullptr);
  ChangeRecorder changes(*g);
  // One notice covers the whole clearing, however many members there were. Unlike RemoveContact,
  // it leaves the contacts' Group() pointing here, so that reference alone does not prove
  // membership.
  g->Clear();
  EXPECT_EQ(changes.Names(), Names{"Count"});
  EXPECT_EQ(g->Count(), u"0");
  EXPECT_EQ(a->Group(), g);
  EXPECT_EQ(g->GetNextContact(), nullptr);  // after Clear
}

TEST_F(GroupTest, FirstAndNext) {
  auto empty = platform::make<CGroup>(u"e");
  EXPECT_EQ(empty->GetNextContact(), nullptr);
  EXPECT_EQ(empty->GetFirstContact(), nullptr);
  EXPECT_EQ(empty->GetNextContact(), nullptr);

  auto g = platform::make<CGroup>(u"g");
  EXPECT_EQ(g->GetNextContact(), nullptr);  // before any First
  auto a = NewContact(u"a");
  auto b = NewContact(u"b");
  auto c = NewContact(u"c");
  for (const auto& x : {a, b, c}) g->AddContact(x);
  // GetFirstContact puts the cursor on the first entry and each GetNextContact moves it by one.
  // Past the last entry the walk gives null until GetFirstContact starts it again, as the second
  // call below does.
  EXPECT_EQ(g->GetFirstContact(), a);
  EXPECT_EQ(g->GetNextContact(), b);
  EXPECT_EQ(g->GetNextContact(), c);
  EXPECT_EQ(g->GetNextContact(), nullptr);
  EXPECT_EQ(g->GetNextContact(), nullptr);  // stays at the end
  EXPECT_EQ(g->GetFirstContact(), a);
  g->RemoveContact(a);  // the entry under the cursor: the walk ends safely
  EXPECT_EQ(g->GetNextContact(), nullptr);
}

TEST_F(GroupTest, OwnershipAcrossTheFiveKinds) {
  struct Kind {
    const char* name;
    std::function<Ref<CGroup>()> make;
    // Tells whether adding a contact makes this group its Group() and whether removal clears that
    // again. Groups that do not own are views over contacts that live elsewhere.
    bool owns;
  };
  // Each row holds a factory instead of a group, so every pass of the loop works on a fresh one.
  // The derived kinds are converted to Ref<CGroup> so that one signature serves all rows.
  const std::vector<Kind> kinds = {
      {"CGroup", [] { return platform::make<CGroup>(u"g"); }, true},
      {"CGroupNotOwner", [] { return Ref<CGroup>(platform::make<CGroupNotOwner>(kSuggestionsViewGroupId)); }, false},
      {"CWholeContactListGroup", [] { return Ref<CGroup>(platform::make<CWholeContactListGroup>()); }, false},
      {"MultichatContactsList", [] { return Ref<CGroup>(platform::make<MultichatContactsList>()); }, false},
      {"CActiveChatGroup", [] { return Ref<CGroup>(platform::make<CActiveChatGroup>()); }, false},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // The contact first gets an owning group, so a kind that does not own has a reference it could
    // wrongly change. With CGroup, Group() goes from home to g and then to null, not back to home;
    // with the other kinds it stays home throughout.
    auto home = platform::make<CGroup>(u"home");
    auto contact = NewContact(u"a");
    home->AddContact(contact);
    auto g = kind.make();
    g->AddContact(contact);
    EXPECT_EQ(contact->Group(), kind.owns ? g : home);
    g->RemoveContact(contact);
    EXPECT_EQ(contact->Group(), kind.owns ? nullptr : home);
    EXPECT_EQ(g->Count(), u"0");
  }
  auto members = platform::make<MultichatContactsList>();
  EXPECT_EQ(members->Login(), kMultichatMembersGroupId);
  EXPECT_EQ(members->Nick(), u"MultichatContactsNick");
  auto own = platform::make<CVelkinContact>();
  // Both calls must give the same list. If each call made a new one, the member added next would
  // be lost and the count after it would be 0.
  EXPECT_EQ(own->MultichatContacts(), own->MultichatContacts());
  own->MultichatContacts()->AddContact(NewContact(u"member"));
  EXPECT_EQ(own->MultichatContacts()->Count(), u"1");
  auto chats = platform::make<CActiveChatGroup>();
  EXPECT_EQ(chats->Login(), kActiveChatGroupId);
  EXPECT_EQ(chats->Nick(), u"ActiveChat");
}

TEST_F(GroupTest, UpdateFromTheCoreRecordTakesSpecialCaptionsFromResources) {
  // The captions have to be in the table before the update runs, because that is when the group
  // takes its nick from them.
  strings_.Write("en-US", {{"ContactList_GroupSuggest", "Suggested for you"},
                           {"ContactList_GroupTemporary", "Not in list"}});
  auto record = platform::make<CValueContainer>();
  record->SetValue(u"login", platform::box(kSuggestGroupId));
  // This text must lose to the resource caption, since the login above is one of the special group
  // ids.
  record->SetValue(u"nick", platform::box(u"whatever the core says"));
  record->SetValue(u"group_service", platform::box<std::int32_t>(1));
  record->SetValue(u"group_collapsed", platform::box(false));

  auto g = platform::make<CGroup>();
  ChangeRecorder changes(*g);
  g->UpdateFromContainer(record);
  EXPECT_EQ(g->Login(), kSuggestGroupId);
  EXPECT_EQ(g->Nick(), u"Suggested for you");
  EXPECT_EQ(g->Service(), 1);
  // The nick is announced twice in one update, so a listener must accept repeats; the value left
  // at the end is the caption. Neither the service number nor the false collapsed flag adds a
  // notice here.
  EXPECT_EQ(changes.Names(), (Names{"Login", "Nick", "Nick"}));

  auto plain = platform::make<CGroup>(u"friends");
  // A record with none of the keys is accepted, and the missing nick is read as empty text.
  plain->UpdateFromContainer(platform::make<CValueContainer>());
  EXPECT_EQ(plain->Nick(), u"");
}

TEST_F(GroupTest, CollapsedPostsOnlyARealChangeOfAnAccountsGroup) {
  auto orphan = platform::make<CGroup>(u"friends");
  orphan->IsCollapsed(true);
  EXPECT_FALSE(orphan->IsCollapsed());  // no account: not even stored

  auto account = model_test::VelkinAccount(u"me@velkin.net");
  auto g = platform::make<CGroup>(u"friends");
  // The account has to be set before the flag is touched, since a group without one ignores the
  // change.
  g->IM(account);
  ChangeRecorder changes(*g);
  g->IsCollapsed(false);  // the same value
  // Posts wait in a queue until RunPosted. Without this call the check for an empty list would
  // pass even if something had been posted.
  gui_->root.RunPosted();
  EXPECT_TRUE(gui_->root.Of("OnClViewChange").empty());
  EXPECT_EQ(changes.Names(), Names{});

  g->IsCollapsed(true);
  gui_->root.RunPosted();
  EXPECT_TRUE(g->IsCollapsed());
  EXPECT_EQ(changes.Names(), Names{"IsCollapsed"});
  auto posted = gui_->root.Of("OnClViewChange");
  // Stops the test here if the post is missing, before posted[0] is read.
  ASSERT_EQ(posted.size(), 1u);
  // The sizes of both containers are checked as well as their values, so an extra key fails the
  // test: two keys outside, the kind of change and its data, and three inside, the group, its flag
  // and the account's login.
  EXPECT_EQ(posted[0]->GetCount(), 2u);
  EXPECT_EQ(platform::unbox<String>(posted[0]->GetValue(u"cl_view_change_type")), u"cl_view_change_group");
  auto data = platform::as<CValueContainer>(posted[0]->GetValue(u"cl_view_change_data"));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->GetCount(), 3u);
  EXPECT_EQ(platform::unbox<String>(data->GetValue(u"cl_view_group_target")), u"friends");
  EXPECT_TRUE(platform::unbox<bool>(data->GetValue(u"group_collapsed")));
  auto login = platform::as<CValueContainer>(data->GetValue(u"im_login_data"));
  ASSERT_TRUE(login);
  EXPECT_EQ(platform::unbox<String>(login->GetValue(u"login")), u"me@velkin.net");
  EXPECT_EQ(platform::unbox<String>(login->GetValue(u"protocol")), u"velkin");

  // A record with the same flag posts nothing.
  auto record = platform::make<CValueContainer>();
  record->SetValue(u"group_collapsed", platform::box(true));
  g->UpdateFromContainer(record);
  gui_->root.RunPosted();
  // Still the one post from IsCollapsed(true): Of() returns what has been gathered since the start
  // of the test, not only the latest run.
  EXPECT_EQ(gui_->root.Of("OnClViewChange").size(), 1u);
}

TEST_F(GroupTest, IsNaitiveTable) {
  struct Case {
    const char16_t* login;
    std::int32_t service;
    bool native;
  };
  // For an ordinary login, service 2 is the only one of the tried values 0, 1, 2 and 5 that makes
  // the group not native. The "not in list" name is matched whatever its case, and the temporary,
  // unauthorized and suggestion ids are refused even with service 1. The multichat id follows the
  // service like an ordinary login.
  const Case cases[] = {
      {u"friends", 1, true},       {u"friends", 0, true},       {u"friends", 5, true},
      {u"friends", 2, false},      {u"NOT IN LIST", 1, false},  {u"Not In List", 0, false},
      {kTemporaryGroupId, 1, false}, {kNotAuthorizedGroupId, 1, false}, {kSuggestGroupId, 1, false},
      {kMultichatGroupId, 1, true}, {kMultichatGroupId, 2, false},
  };
  for (const auto& k : cases) {
    // All rows share one expectation, so the trace names the login and service of the row that
    // failed.
    SCOPED_TRACE(String(k.login).ToUtf8() + " " + std::to_string(k.service));
    auto g = platform::make<CGroup>(k.login);
    g->Service(k.service);
    EXPECT_EQ(g->IsNaitive(), k.native);
  }
}

TEST_F(GroupTest, SettersAwaitFlagSortAndClosing) {
  auto g = platform::make<CGroup>(u"g");
  auto a = NewContact(u"a");
  auto b = NewContact(u"b");
  g->AddContact(a);
  g->AddContact(b);
  ChangeRecorder changes(*g);
  g->Nick(u"n");
  g->Nick(u"n");
  g->Login(u"g");
  g->IM(nullptr);
  // The group passes the flag on to its members, which is checked on both contacts below, and
  // raises no notice of its own.
  g->IsAwaitForDeleting(true);
  // The Nick and Login setters announce every call, even one with the value already held, in
  // contrast to IsCollapsed. Setting the account raises nothing.
  EXPECT_EQ(changes.Names(), (Names{"Nick", "Nick", "Login"}));
  EXPECT_TRUE(a->IsAwaitForDeleting());
  EXPECT_TRUE(b->IsAwaitForDeleting());

  struct Reverse : CContactListSortStrategy {
    bool SortContacts(std::vector<Ref<CContact>>& m) override {
      std::reverse(m.begin(), m.end());
      return true;
    }
  };
  g->Sort(platform::make<Reverse>());
  // A null strategy is accepted and leaves the order alone: the result below is still the single
  // reversal, b then a.
  g->Sort(nullptr);
  EXPECT_EQ(Members(*g), (std::vector<Ref<CContact>>{b, a}));
  g->RemoveContact(b);  // the positions follow the new order
  EXPECT_EQ(Members(*g), (std::vector<Ref<CContact>>{a}));

  auto snapshot = g->GetContacts();
  g->AddContact(b);
  EXPECT_EQ(snapshot->Size(), 1u);  // a snapshot

  g->Dispose();
  // Closing twice is allowed. After it both a read and a change fail with RO_E_CLOSED.
  g->Dispose();
  EXPECT_EQ(velkin_test::HResultOf([&] { static_cast<void>(g->Count()); }), platform::RO_E_CLOSED);
  EXPECT_EQ(velkin_test::HResultOf([&] { g->AddContact(a); }), platform::RO_E_CLOSED);
}

TEST_F(GroupTest, EndCallsReachesEveryIndexedMember) {
  auto g = platform::make<CGroup>(u"g");
  auto a = NewContact(u"a");
  auto call = platform::make<CCall>(platform::Guid::NewGuid(), 3);
  a->SetActiveCall(call);
  g->AddContact(a);
  g->AddContact(NewContact(u"b"));
  // Only `a` has a call, so exactly one request may go out. The member without a call is passed
  // over and does not stop the walk.
  g->EndCalls();
  ASSERT_EQ(gui_->Calls().requests.size(), 1u);
  EXPECT_EQ(gui_->Calls().requests[0].id, call->Id());
}

}  // namespace
