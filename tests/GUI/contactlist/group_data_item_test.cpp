// Group header rows over real accounts, groups and contacts: sections built
// into a row collection, counts, keys across two accounts, placing changed
// contacts, taps and drops.
#include "GUI/contactlist/group_data_item.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GUI/contactlist/contactlist_types.h"
#include "GUI/model/active_chat_group.h"
#include "GUI/model/event_args.h"
#include "GUI/search/suggest_data_item.h"
#include "GUI/settings/settings.h"
#include "tests/GUI/contactlist/row_test_support.h"
#include "tests/GUI/model/model_test_support.h"

namespace {

using GUI::CActiveChatGroupDataItem;
using GUI::CContact;
using GUI::CContactDataItem;
using GUI::CGroup;
using GUI::CGroupDataItem;
using GUI::CGroupWholeListDataItem;
using GUI::ContactsCollection;
using GUI::CValueContainer;
using model_test::ChangeRecorder;
using platform::make;
using platform::Ref;
using platform::String;
namespace controls = platform::xaml::controls;
using Texts = std::vector<std::string>;

// Puts contacts into named groups of one signed-in account, wraps groups in header rows and keeps
// what the hub raises. Tests act on a row or its container, then read the row collection, the
// recorded updates or the moves sent.
class GroupRowTest : public model_test::AccountOperationsRig<GUI::CVelkinIM> {
 protected:
  // The handler stays subscribed for the whole test, so updates pile up across steps: a test with
  // several steps clears them in between. Each update must also name the hub itself as its sender.
  GroupRowTest() {
    hub_->ContactListUpdate.add([this](const Ref<platform::Object>& sender, const Ref<GUI::CContactListUpdateArgs>& a) {
      EXPECT_EQ(sender, Ref<platform::Object>(hub_));
      updates.push_back(a);
    });
  }
  // Makes the contact in its group first and sets the status afterwards. No row collection is
  // touched, so a contact made after AddRows has no row until a test places it.
  Ref<CContact> With(const char16_t* login, const char16_t* group, std::int32_t status) {
    auto c = Contact(login, group);
    c->Status(account_->CreateStatus(status, 1));
    return c;
  }
  // Each call gives a new row, so two calls for one group share the group's state but not the
  // row's: the counter of the new one starts at (0/0).
  template <class Row = CGroupDataItem>
  Ref<Row> HeaderOf(const Ref<CGroup>& group) {
    auto row = make<Row>();
    row->Group(group);
    return row;
  }
  // One text per row: the header's key, or the contact's login.
  static Texts Shown(const Ref<ContactsCollection>& rows) {
    Texts out;
    for (const auto& item : *rows) {
      // The contact cast comes first, and whatever fails it is read as a templated row. The
      // brackets keep a header's key from passing for a login.
      if (auto c = platform::as<CContactDataItem>(item)) {
        out.push_back(c->Contact()->Login().ToUtf8());
      } else {
        out.push_back("[" + GUI::AsTemplatedRow(item)->GetKey().ToUtf8() + "]");
      }
    }
    return out;
  }
  // Counts the moves in what Flush() returns. HeaderDropTable calls Flush() once before its loop
  // so that requests from the setup are not counted in the first case.
  std::size_t MovesSent() { return row_test::CountMoves(Flush()); }

  std::vector<Ref<GUI::CContactListUpdateArgs>> updates;
  // A member because a case of PlaceContactRowsTable removes rows from inside its change function,
  // before the contacts are placed. Tests that declare a local of this name do not use it.
  Ref<ContactsCollection> rows;
};

// Of the seven contacts, the open chat, the deleting one and the ignored one get no row, which
// leaves four. One of these counts as online, hence (1/4) in every case: neither collapsing nor
// the online-only setting changes the count, only the rows.
TEST_F(GroupRowTest, AddRowsFiltersAndCounts) {
  // Names sort the rows of one status; higher status ids come first.
  auto home = Group(u"home");
  With(u"a-notauth", u"home", GUI::kStatusNotAuthorized);
  With(u"b-offline", u"home", GUI::kStatusOffline);
  With(u"c-online", u"home", GUI::kStatusOnline);
  With(u"d-connecting", u"home", GUI::kStatusConnecting);
  // An open chat leaves the rows and the count of its group but stays in CollectContacts, which is
  // why that list has five entries and not four.
  With(u"e-chat", u"home", GUI::kStatusOnline)->IsInActiveChatGroup(true);
  With(u"f-deleting", u"home", GUI::kStatusOnline)->IsAwaitForDeleting(true);
  With(u"g-ignored", u"home", GUI::kStatusOnline)->IsIgnored(true);
  struct Case {
    const char* name;
    bool collapsed, ignore, online_only;
    Texts rows;
    const char* size;
  };
  // The last two parts come from the account. A group without one stops after its first two parts,
  // as the key of the loose group "5" shows further down.
  const std::string header = "[home###home###velkin###me@velkin.net]";
  // Connecting sorts above online, yet the online-only setting hides it together with offline. A
  // not-authorized contact keeps its row under that setting.
  const Case cases[] = {
      {"expanded", false, false, false, {header, "d-connecting", "c-online", "b-offline", "a-notauth"}, "(1/4)"},
      {"collapsed", true, false, false, {header}, "(1/4)"},
      {"collapsed, ignored", true, true, false, {header, "d-connecting", "c-online", "b-offline", "a-notauth"}, "(1/4)"},
      {"online only", false, false, true, {header, "c-online", "a-notauth"}, "(1/4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both switches are set in each pass because the group and the settings outlive it; otherwise
    // a case would inherit the state of the one before.
    home->IsCollapsed(c.collapsed);
    gui_->GetSettings()->OnlineOnly(c.online_only);
    auto row = HeaderOf(home);
    // Recording starts after the group is set, so the single VisibleSize expected below can only
    // come from AddRows.
    ChangeRecorder heard(*row);
    EXPECT_EQ(row->VisibleSize(), u"(0/0)");
    auto rows = make<ContactsCollection>();
    // With true as the second argument the collapsed state is ignored: the third case lists all
    // four contacts although the group is collapsed.
    row->AddRows(rows, c.ignore);
    EXPECT_EQ(Shown(rows), c.rows);
    EXPECT_EQ(row->VisibleSize().ToUtf8(), c.size);
    // One notice for the whole pass, not one per contact counted.
    EXPECT_EQ(heard.Names(), std::vector<std::string>{"VisibleSize"});
  }
  std::vector<Ref<CContact>> listed;
  HeaderOf(home)->CollectContacts(&listed);
  EXPECT_EQ(listed.size(), 5u);  // the open chat is listed, deleting and ignored are not
}

TEST_F(GroupRowTest, SuggestionsLeaveOutTheSystemContactAndADeletingGroupAddsNothing) {
  auto suggest = Group(GUI::kSuggestGroupId);
  With(u"12111", GUI::kSuggestGroupId, GUI::kStatusOnline);
  With(u"sam", GUI::kSuggestGroupId, GUI::kStatusOnline);
  With(u"12111", u"home", GUI::kStatusOnline);
  auto rows = make<ContactsCollection>();
  HeaderOf(suggest)->AddRows(rows, false);
  // Header and sam only. This has to stop the test on failure, since the lines below read position
  // 1.
  ASSERT_EQ(rows->Size(), 2u);
  EXPECT_EQ(platform::as<CContactDataItem>(rows->GetAt(1))->Contact()->Login(), u"sam");
  // Suggested contacts have rows of their own kind.
  EXPECT_TRUE(platform::as<GUI::CSuggestDataItem>(rows->GetAt(1)));
  auto home_rows = make<ContactsCollection>();
  HeaderOf(Group(u"home"))->AddRows(home_rows, false);
  EXPECT_EQ(home_rows->Size(), 2u);  // elsewhere the system contact has a row

  auto gone = Group(u"gone");
  With(u"x", u"gone", GUI::kStatusOnline);
  // Neither the header nor the online contact x is added, and the counter keeps its starting text.
  gone->IsAwaitForDeleting(true);
  auto row = HeaderOf(gone);
  auto none = make<ContactsCollection>();
  row->AddRows(none, false);
  EXPECT_EQ(none->Size(), 0u);
  EXPECT_EQ(row->VisibleSize(), u"(0/0)");
}

// Rows are found and removed by key, so two headers with equal keys could not be told apart. The
// account at the end of the key separates groups that share a login.
TEST_F(GroupRowTest, HeadersOfOneLoginOnTwoAccountsBothShow) {
  auto tazu = model_test::TazuAccount(u"777");
  auto velkin_temp = Group(GUI::kTemporaryGroupId);
  // The second account's group is wired by hand: it needs its account set, which its key is built
  // from, and a place in that account's contacts.
  auto tazu_temp = make<CGroup>(GUI::kTemporaryGroupId);
  tazu_temp->IM(tazu);
  tazu->GetContacts()->AddGroup(tazu_temp);
  auto loose = make<CGroup>(u"5");
  EXPECT_EQ(CGroupDataItem::GetGroupKey(loose), u"5###5");
  // A null group gives an empty key instead of failing.
  EXPECT_EQ(CGroupDataItem::GetGroupKey(nullptr), u"");
  auto rows = make<ContactsCollection>();
  HeaderOf(velkin_temp)->AddRows(rows, false);
  HeaderOf(tazu_temp)->AddRows(rows, false);
  EXPECT_EQ(rows->Size(), 2u);
  EXPECT_NE(GUI::AsTemplatedRow(rows->GetAt(0))->GetKey(), GUI::AsTemplatedRow(rows->GetAt(1))->GetKey());

  // Whole-list headers over groups of one (localized) login.
  auto whole = make<CGroup>(u"A");
  auto first = make<CGroupWholeListDataItem>(), second = make<CGroupWholeListDataItem>();
  // Neither group has an account of its own here, so the account part of the key comes from the
  // second argument of SetGroup.
  first->SetGroup(whole, account_);
  second->SetGroup(make<CGroup>(u"A"), tazu);
  EXPECT_EQ(first->GetKey(), u"WholeList###A###A###velkin###me@velkin.net");
  EXPECT_EQ(second->GetKey(), u"WholeList###A###A###tazu###777");
  // Without a group the key is the bare prefix. With a group but a null account it ends after the
  // group's two parts.
  auto bare = make<CGroupWholeListDataItem>();
  EXPECT_EQ(bare->GetKey(), u"WholeList###");
  bare->SetGroup(make<CGroup>(u"A"), nullptr);
  EXPECT_EQ(bare->GetKey(), u"WholeList###A###A");
  auto lists = make<ContactsCollection>();
  // Both groups are empty, so the two rows are the headers themselves: a section without contacts
  // still shows its header.
  first->AddRows(lists, false);
  second->AddRows(lists, false);
  EXPECT_EQ(lists->Size(), 2u);
  EXPECT_EQ(first->GetStyleName(), u"ContactListGroupWholeListItemStyle");
  EXPECT_EQ(HeaderOf(whole)->GetStyleName(), u"ContactListGroupItemStyle");
}

// A list of two sections (home, then work) and the contacts to place.
TEST_F(GroupRowTest, PlaceContactRowsTable) {
  struct Case {
    const char* name;
    // Runs once the list is built, changes contacts, settings or rows, and returns the contacts to
    // place in the order PlaceContactRows receives them.
    std::function<std::vector<Ref<CContact>>()> change;
    Texts after;
    bool kept_b;  // the row object of b is the one from before
  };
  const Case cases[] = {
      {"in place", [this] { return std::vector{account_->GetContacts()->FindContact(u"b")}; },
       {"[home]", "b", "d", "[work]", "w"}, true},
      {"went offline, online only",
       [this] {
         // Switched on after both sections were built, so d still has a row when it goes offline
         // and placing it must take that row out.
         gui_->GetSettings()->OnlineOnly(true);
         auto d = account_->GetContacts()->FindContact(u"d");
         d->Status(account_->CreateStatus(GUI::kStatusOffline, 1));
         return std::vector{d};
       },
       {"[home]", "b", "[work]", "w"}, true},
      {"sorted elsewhere",
       [this] {
         auto d = account_->GetContacts()->FindContact(u"d");
         // Connecting has the higher status id, so d moves ahead of b although its name sorts
         // later.
         d->Status(account_->CreateStatus(GUI::kStatusConnecting, 1));
         return std::vector{d};
       },
       {"[home]", "d", "b", "[work]", "w"}, true},
      {"two new rows", [this] { return std::vector{With(u"c", u"home", 6), With(u"a", u"home", 6)}; },
       {"[home]", "a", "b", "c", "d", "[work]", "w"}, true},
      {"two rows come back together",
       [this] {
         gui_->GetSettings()->OnlineOnly(true);
         auto b = account_->GetContacts()->FindContact(u"b");
         auto d = account_->GetContacts()->FindContact(u"d");
         // Both contacts stay online and in the group; only their rows go. They are handed back as
         // d, b and must still come out as b, d. The row of b is a new object, hence the false in
         // this case.
         rows->Remove(GUI::CContactDataItem::GetContactKey(b));
         rows->Remove(GUI::CContactDataItem::GetContactKey(d));
         return std::vector{d, b};
       },
       {"[home]", "b", "d", "[work]", "w"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The account lives through the whole table, so each pass first undoes the earlier ones: the
    // setting, the extra contacts a and c, and the statuses changed for d.
    gui_->GetSettings()->OnlineOnly(false);
    for (auto* login : {u"a", u"c"}) {
      if (auto extra = account_->GetContacts()->FindContact(login)) account_->GetContacts()->RemoveContact(extra);
    }
    for (auto [login, group] : {std::pair{u"b", u"home"}, {u"d", u"home"}, {u"w", u"work"}}) {
      // The first pass creates the three contacts. Later passes find them and only put them back
      // online, which also restores the order b, d.
      if (auto known = account_->GetContacts()->FindContact(login)) {
        known->Status(account_->CreateStatus(GUI::kStatusOnline, 1));
      } else {
        With(login, group, GUI::kStatusOnline);
      }
    }
    auto home = HeaderOf(Group(u"home")), work = HeaderOf(Group(u"work"));
    rows = make<ContactsCollection>();
    home->AddRows(rows, false);
    work->AddRows(rows, false);
    const auto b_key = CContactDataItem::GetContactKey(account_->GetContacts()->FindContact(u"b"));
    // Taken before the change, to be compared with the row found under the same key afterwards.
    auto b_row = rows->Find(b_key);
    auto contacts = c.change();
    home->PlaceContactRows(rows, &contacts);
    Texts shown = Shown(rows);
    // Headers print their group login only.
    for (auto& text : shown) {
      if (text.rfind("[home", 0) == 0) text = "[home]";
      if (text.rfind("[work", 0) == 0) text = "[work]";
    }
    EXPECT_EQ(shown, c.after);
    // Compares row objects, not keys. Placing other contacts, or b in its old position, must leave
    // b's row object alone; only a row that was removed is made anew.
    EXPECT_EQ(rows->Find(b_key) == b_row, c.kept_b);
  }
}

// Starts from home, b, work, w. With b's row removed and a third header appended, placing z must
// give home, z, work, w and the third header: five rows, z at 1 and w at 3.
TEST_F(GroupRowTest, ANewRowBeyondTheNextHeaderGoesToTheSectionEnd) {
  With(u"b", u"home", GUI::kStatusOnline);
  With(u"w", u"work", GUI::kStatusOnline);
  auto home = HeaderOf(Group(u"home")), work = HeaderOf(Group(u"work"));
  auto rows = make<ContactsCollection>();
  home->AddRows(rows, false);
  work->AddRows(rows, false);
  // The list shows no row of b: a row of "z" would go to position 2 (after
  // b) of the section; b's row gone, that is beyond the next header.
  auto z = With(u"z", u"home", GUI::kStatusOnline);
  auto b = account_->GetContacts()->FindContact(u"b");
  auto w = account_->GetContacts()->FindContact(u"w");
  rows->Remove(CContactDataItem::GetContactKey(b));
  // Placing has to cope with a header whose group is null further down the list.
  rows->Append(make<CGroupDataItem>());  // a third section without a group
  std::vector<Ref<CContact>> contacts{z};
  home->PlaceContactRows(rows, &contacts);
  ASSERT_EQ(rows->Size(), 5u);
  EXPECT_EQ(platform::as<CContactDataItem>(rows->GetAt(1))->Contact(), z);
  EXPECT_EQ(platform::as<CContactDataItem>(rows->GetAt(3))->Contact(), w);
}

TEST_F(GroupRowTest, InsertRowsAtAndIndexOfContact) {
  auto home = Group(u"home");
  auto b = With(u"b", u"home", GUI::kStatusOnline);
  auto d = With(u"d", u"home", GUI::kStatusOnline);
  auto header = HeaderOf(home);
  std::uint32_t at = 0;
  // The position is worked out from the group, before any collection exists, and counts the header
  // as 0: b is 1 and d is 2.
  EXPECT_TRUE(header->IndexOfContact(d, &at));
  EXPECT_EQ(at, 2u);
  EXPECT_FALSE(header->IndexOfContact(nullptr, &at));
  auto rows = make<ContactsCollection>();
  home->IsCollapsed(true);
  header->AddRows(rows, false);
  // A collapsed group inserts nothing, so the header stays alone. After expanding, the same call
  // adds b and d but no second header, which gives three rows.
  header->InsertRowsAt(rows, 1, false);
  EXPECT_EQ(rows->Size(), 1u);
  home->IsCollapsed(false);
  header->InsertRowsAt(rows, 1, false);
  EXPECT_EQ(rows->Size(), 3u);
}

TEST_F(GroupRowTest, TapsCollapseAndRaiseOneUpdate) {
  auto home = Group(u"home");
  auto header = HeaderOf(home);
  ChangeRecorder heard(*header);
  auto container = make<controls::ListViewItem>();
  // Setting the container is what connects the row to taps and drops, and it also turns on
  // AllowDrop.
  header->ViewItem(container);
  EXPECT_TRUE(container->AllowDrop());
  auto tap = [&](const Ref<controls::ListViewItem>& on) {
    auto e = make<platform::xaml::input::TappedRoutedEventArgs>();
    // Starts as handled so that a handler which clears the flag can be told from one that never
    // ran; the open chats header below is checked this way.
    e->Handled(true);
    on->Tapped.invoke(Ref<platform::Object>(on), e);
    return e;
  };
  tap(container);
  EXPECT_TRUE(home->IsCollapsed());
  // The header reports its arrow image once per tap; this is read before the second tap adds
  // another notice.
  EXPECT_EQ(heard.Names(), std::vector<std::string>{"CollapsedImage"});
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]->UpdateType(), 4);
  EXPECT_EQ(updates[0]->Group(), home);
  EXPECT_EQ(header->CollapsedImage()->UriSource(), u"ms-appx:///Resources/arrow_down.png");
  // Each read builds a new image object, so callers must compare the address and not the object.
  EXPECT_NE(header->CollapsedImage(), header->CollapsedImage());
  tap(container);
  EXPECT_FALSE(home->IsCollapsed());
  EXPECT_EQ(header->CollapsedImage()->UriSource(), u"ms-appx:///Resources/arrow_up.png");

  updates.clear();
  auto whole = make<CGroupWholeListDataItem>();
  auto whole_group = make<CGroup>(u"all");
  whole->SetGroup(whole_group, account_);
  auto whole_container = make<controls::ListViewItem>();
  whole->ViewItem(whole_container);
  tap(whole_container);
  // A whole-list header leaves its group expanded on a tap but still raises one update.
  EXPECT_FALSE(whole_group->IsCollapsed());
  EXPECT_EQ(updates.size(), 1u);

  updates.clear();
  auto chats = make<CActiveChatGroupDataItem>();
  chats->Group(make<GUI::CActiveChatGroup>());
  auto chats_container = make<controls::ListViewItem>();
  chats->ViewItem(chats_container);
  // The open chats header neither collapses nor raises an update: it hands the tap back as
  // unhandled and leaves the drop unhandled too.
  EXPECT_FALSE(tap(chats_container)->Handled());
  auto drop = row_test::DropOf(nullptr, false);
  chats_container->Drop.invoke(Ref<platform::Object>(chats_container), drop);
  EXPECT_FALSE(drop->Handled());
  EXPECT_TRUE(updates.empty());
  EXPECT_EQ(chats->GetStyleName(), u"ContactListActiveChatGroupItemStyle");

  // Detached: the container reaches the row no more.
  header->ViewItem(nullptr);
  // The group is expanded at this point, so a handler still connected would collapse it.
  tap(container);
  EXPECT_FALSE(home->IsCollapsed());
}

// The section appears only when it has a contact to show. While ann is being deleted not even the
// header is added, though GetItems turns from null into an empty collection.
TEST_F(GroupRowTest, OpenChatsSection) {
  auto group = make<GUI::CActiveChatGroup>();
  auto chats = make<CActiveChatGroupDataItem>();
  chats->Group(group);
  EXPECT_EQ(chats->GetItems(), nullptr);
  auto ann = With(u"ann", u"home", GUI::kStatusOnline);
  ann->IsAwaitForDeleting(true);
  group->AddContact(ann);
  auto rows = make<ContactsCollection>();
  chats->AddRows(rows, false);
  EXPECT_EQ(rows->Size(), 0u);
  ASSERT_TRUE(chats->GetItems());
  EXPECT_EQ(chats->GetItems()->Size(), 0u);
  ann->IsAwaitForDeleting(false);
  chats->AddRows(rows, false);
  ASSERT_EQ(rows->Size(), 2u);
  EXPECT_TRUE(platform::as<GUI::CActiveChatContactDataItem>(rows->GetAt(1)));
  // GetItems holds the contacts only, so it has one entry where the list has two rows.
  EXPECT_EQ(chats->GetItems()->Size(), 1u);
}

TEST_F(GroupRowTest, HeaderDropTable) {
  auto ann = With(u"ann", u"home", GUI::kStatusOnline);
  auto sam = With(u"sam", GUI::kSuggestGroupId, GUI::kStatusOnline);
  auto work = Group(u"work");
  auto tazu = model_test::TazuAccount(u"777");
  // Has the same login as the first account's group, so only the account can make the drop
  // invalid.
  auto tazu_group = make<CGroup>(u"work");
  tazu_group->IM(tazu);
  tazu->GetContacts()->AddGroup(tazu_group);
  Flush();
  auto row_of = [](const Ref<CContact>& c) {
    auto row = make<CContactDataItem>();
    row->Contact(c);
    return row;
  };
  // A refused drop still counts as handled and just sends no move. Only a drag without an entry is
  // left unhandled.
  struct Case {
    const char* name;
    Ref<CGroup> group;
    Ref<platform::Object> dragged;
    bool handled;
    std::size_t moves;
  };
  const Case cases[] = {
      {"another account's header", tazu_group, row_of(ann), true, 0},
      {"a suggestion", work, row_of(sam), true, 0},
      {"no entry", work, nullptr, false, 0},
      {"valid", work, row_of(ann), true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = HeaderOf(c.group);
    auto container = make<controls::ListViewItem>();
    header->ViewItem(container);
    // The second argument tells whether the drag data carries an entry at all, so a null row
    // stands for foreign data.
    auto e = row_test::DropOf(c.dragged, c.dragged != nullptr);
    container->Drop.invoke(Ref<platform::Object>(container), e);
    EXPECT_EQ(e->Handled(), c.handled);
    EXPECT_EQ(MovesSent(), c.moves);
  }
}

TEST_F(GroupRowTest, RowContractAndDisposal) {
  auto home = Group(u"home");
  auto header = HeaderOf(home);
  ChangeRecorder heard(*header);
  // The setter is accepted but has no effect, as a header cannot be selected.
  header->IsSelected(true);
  EXPECT_FALSE(header->IsSelected());
  EXPECT_FALSE(header->IsSelectable());
  EXPECT_EQ(header->ColorAnimation(), nullptr);
  // A change of the group's Count reaches the list as a change of the header's VisibleSize.
  home->RaisePropertyChanged(u"Count");
  EXPECT_EQ(heard.Names(), std::vector<std::string>{"VisibleSize"});
  platform::WeakRef<CGroupDataItem> weak(header);
  auto container = make<controls::ListViewItem>();
  header->ViewItem(container);
  // The second call must do nothing. After it, even reading the style name throws.
  header->Dispose();
  header->Dispose();
  EXPECT_THROW(header->GetStyleName(), platform::ObjectDisposedException);
  header = nullptr;
  // Nothing else may keep the row alive, neither the group it listened to nor the container it was
  // attached to.
  EXPECT_FALSE(weak.Resolve());
  // Both sources of events outlive the row. Raising them now must neither reach freed memory nor
  // collapse the group.
  home->RaisePropertyChanged(u"IsCollapsed");
  container->Tapped.invoke(Ref<platform::Object>(container), make<platform::xaml::input::TappedRoutedEventArgs>());
  EXPECT_FALSE(home->IsCollapsed());
}

}  // namespace

namespace {

TEST(ContactListTypesTest, RowsByTypeAndTheirMembers) {
  platform::xaml::markup::XamlTypeRegistry registry;
  GUI::RegisterContactListTypes(registry);
  auto contact_type = registry.GetXamlType(u"GUI.CContactDataItem");
  ASSERT_TRUE(contact_type && contact_type->activator);
  EXPECT_TRUE(platform::as<CContactDataItem>(contact_type->activator()));
  // The header types are registered with an activator that throws, so markup cannot create them;
  // code still makes them directly, as the next step does.
  for (const char16_t* name : {u"GUI.CGroupDataItem", u"GUI.CGroupWholeListDataItem", u"GUI.CActiveChatGroupDataItem"}) {
    auto type = registry.GetXamlType(name);
    ASSERT_TRUE(type && type->activator);
    EXPECT_THROW(type->activator(), platform::NotImplementedException);
  }
  auto header = make<CGroupDataItem>();
  auto size = registry.FindMember(u"GUI.CGroupDataItem", u"VisibleSize");
  ASSERT_TRUE(size);
  EXPECT_EQ(platform::unbox<String>(size->getter(header)), u"(0/0)");
  auto unread = registry.FindMember(u"GUI.CActiveChatContactDataItem", u"HasUnreadMessage");
  ASSERT_TRUE(unread);
  // The getter must return a boxed value even for a row without a contact, not null.
  EXPECT_TRUE(unread->getter(make<GUI::CActiveChatContactDataItem>()));
  EXPECT_TRUE(registry.FindMember(u"GUI.CActiveChatContactDataItem", u"FeatureImage"));  // from the base
}

}  // namespace
