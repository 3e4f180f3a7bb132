// The account's contact-list events: the three full lists (made by the
// core's own writers) and their reloads, single additions, the queued
// presence changes and their 3-second flush, the statuses list, search
// results, and hand-made records with missing keys and wrong kinds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GUI/chat/microblog.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "core/model/cl_contact.h"
#include "core/model/cl_group.h"
#include "core/model/contacts_tree.h"
#include "core/model/user_info.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/xaml/dispatcher_timer.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/GUI/model/model_test_times.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using model_test::Notice;
using platform::Ref;
using platform::String;

using model_test::kSecond;

// One contact as the core holds it.
struct CoreContact {
  const char16_t* login;
  std::int32_t status = 1;
  const char16_t* blog = u"";
  // Null means the login serves as the nick as well.
  const char16_t* nick = nullptr;
  std::int32_t mutual = 0;
};

// The login is written twice, on the contact and on its profile. The mutual count lives only in
// the profile, so it reaches the GUI only through records that carry one.
std::shared_ptr<XOBRA_CCLContact> MakeCoreContact(const CoreContact& c) {
  auto contact = std::make_shared<XOBRA_CCLContact>(nullptr);
  contact->SetService(XOBRA_CCLContact::kServiceVelkin);
  contact->SetLogin(XOBRA_CString(c.login));
  contact->SetNick(XOBRA_CString(c.nick ? c.nick : c.login));
  contact->SetStatus(std::make_shared<XOBRA_CIMUserStatus>(c.status, XOBRA_CString(), XOBRA_CString()));
  contact->GetMicroblog()->SetText(XOBRA_CString(c.blog));
  auto info = std::make_shared<XOBRA_CUserInfo>();
  info->SetLogin(XOBRA_CString(c.login));
  info->SetMutualCount(c.mutual);
  contact->SetUserInfo(info);
  return contact;
}

// The key is used as both login and nick, so FindGroup on the GUI side finds the group by the same
// text the test passed in.
std::shared_ptr<XOBRA_CCLGroup> MakeCoreGroup(const char16_t* key, const std::vector<CoreContact>& members,
                                              bool collapsed = false) {
  auto group = std::make_shared<XOBRA_CCLGroup>();
  group->SetLogin(XOBRA_CString(key));
  group->SetNick(XOBRA_CString(key));
  group->SetService(XOBRA_CCLContact::kServiceVelkin);
  group->SetCollapsed(collapsed);
  for (const CoreContact& c : members) group->AddContact(MakeCoreContact(c));
  return group;
}

struct CoreGroup {
  const char16_t* key;
  std::vector<CoreContact> members;
};

// The "contacts_tree" value the core writes for these groups.
Ref<CValueContainer> CoreTree(const std::vector<CoreGroup>& groups) {
  XOBRA_CContactsTree tree(nullptr);
  for (const CoreGroup& g : groups) {
    // The group goes into the tree empty and its contacts are then added through the tree, unlike
    // a single group record, where MakeCoreGroup fills the group itself.
    auto group = MakeCoreGroup(g.key, {});
    tree.InsertItem(group);
    for (const CoreContact& c : g.members) tree.AddContact(MakeCoreContact(c), group);
  }
  auto out = platform::make<CValueContainer>();
  tree.WriteToContainer(out);
  return out;
}

// One group record ("contacts_ignore", "contacts_suggest"), with profiles.
Ref<CValueContainer> CoreGroupRecord(const char16_t* key, const std::vector<CoreContact>& members,
                                     bool collapsed = false) {
  auto out = platform::make<CValueContainer>();
  MakeCoreGroup(key, members, collapsed)->WriteToContainerWithInfo(out);
  return out;
}

// The queued-change container the core sends for one contact.
Ref<CValueContainer> CoreChange(const CoreContact& c) {
  // This form has the contact, its status and its microblog but no "contact_info", which is enough
  // for a change or an addition but not for a search result.
  auto out = platform::make<CValueContainer>();
  MakeCoreContact(c)->WriteToContainer(out);
  return out;
}

std::vector<std::string> GroupMemberLogins(const Ref<CGroup>& group) {
  std::vector<std::string> out;
  // The list is held in a local variable so that it stays alive for the whole loop, whatever
  // Items() hands out.
  auto members = group->GetContacts();
  for (const auto& c : members->Items()) out.push_back(c->Login().ToUtf8());
  return out;
}

using LoginList = std::vector<std::string>;

// Each test feeds records to one account and looks at its trees and at what the hub raised:
// updates_ keeps the arguments of every ContactListUpdate, and loaded_ counts ContactListLoaded.
// The members are built in the order they are declared, so the test dispatcher and the fixed clock
// are in place before the account is made, and hub_ can be taken from gui_.
class ContactListEventsTest : public ::testing::Test {
 protected:
  ContactListEventsTest() {
    hub_->ContactListUpdate.add([this](const Ref<platform::Object>& sender, const Ref<CContactListUpdateArgs>& a) {
      EXPECT_EQ(sender, Ref<platform::Object>(hub_));
      updates_.push_back(a);
    });
    hub_->ContactListLoaded.add([this](const Ref<platform::Object>&, const Ref<CContactListUpdateArgs>& a) {
      // The loaded event carries no arguments, so listeners have to look at the tree themselves.
      EXPECT_FALSE(a);
      ++loaded_;
    });
  }

  Ref<CContact> Find(const char16_t* login) { return account_->GetContacts()->FindContact(login); }
  // There is no check for null here, so this is only for logins that the test knows to be in the
  // main tree.
  std::int32_t StatusOf(const char16_t* login) { return Find(login)->Status()->Id(); }

  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<CGUINotificationManager> hub_ = gui_->GetNotificationManager();
  platform::ScopedTestClock clock_{platform::Clock::UnixSecondsToTicks(1700000000)};
  Ref<CBaseIM> account_ = model_test::VelkinAccount();
  std::vector<Ref<CContactListUpdateArgs>> updates_;
  int loaded_ = 0;
};

// --- the contact list ---

TEST_F(ContactListEventsTest, ContactsTreeFillsGroupsAndContactsInKeyOrder) {
  account_->OnContactsTree(CoreTree({{u"friends", {{u"b2", 6, u"hi"}, {u"b10", 3}, {u"a", 1}}},
                                     {u"work", {{u"boss", 2}}}}));
  auto tree = account_->GetContacts();
  ASSERT_EQ(tree->GroupCount(), 2u);
  // Three friends and one contact at work: the count runs over all groups.
  ASSERT_EQ(tree->ContactCount(), 4u);
  auto friends = tree->FindGroup(u"friends");
  ASSERT_TRUE(friends);
  EXPECT_EQ(friends->IM(), account_);
  // Text order of the keys: "b10" before "b2".
  EXPECT_EQ(GroupMemberLogins(friends), (LoginList{"a", "b10", "b2"}));
  EXPECT_EQ(Find(u"b2")->Group(), friends);
  EXPECT_EQ(Find(u"b2")->IM(), account_);
  EXPECT_EQ(StatusOf(u"b2"), 6);
  EXPECT_EQ(StatusOf(u"boss"), 2);
  // The text the core holds as the microblog arrives as the last record of the GUI contact.
  EXPECT_EQ(Find(u"b2")->Microblog()->LastRecord(), String(u"hi"));
  EXPECT_EQ(Find(u"boss")->Group(), tree->FindGroup(u"work"));
  // The dispatcher announces the list; the handler raises nothing.
  EXPECT_TRUE(updates_.empty());
  EXPECT_EQ(loaded_, 0);
}

// Views may hold on to these objects, so a reload has to update them in place. The test compares
// references before and after, and holding the old ones keeps their addresses from being used
// again by new objects, which would hide a replacement.
TEST_F(ContactListEventsTest, ReloadKeepsObjectsMovesAndDrops) {
  account_->OnContactsTree(CoreTree({{u"friends", {{u"anna", 6}, {u"bob", 1}, {u"gone", 1}}}, {u"work", {}}}));
  const Ref<CGroup> friends = account_->GetContacts()->FindGroup(u"friends");
  const Ref<CGroup> work = account_->GetContacts()->FindGroup(u"work");
  const Ref<CContact> anna = Find(u"anna");
  const Ref<CContact> bob = Find(u"bob");
  const Ref<CStatus> anna_status = anna->Status();

  // bob moved to work, gone vanished, anna went away.
  account_->OnContactsTree(CoreTree({{u"friends", {{u"anna", 3}}}, {u"work", {{u"bob", 6}}}}));
  auto tree = account_->GetContacts();
  EXPECT_EQ(tree->FindGroup(u"friends"), friends);
  EXPECT_EQ(tree->FindGroup(u"work"), work);
  EXPECT_EQ(Find(u"anna"), anna);
  EXPECT_EQ(anna->Status(), anna_status);  // updated, not replaced
  EXPECT_EQ(anna->Status()->Id(), 3);
  EXPECT_EQ(Find(u"bob"), bob);
  // A move changes three things together: the contact's own group, the old group's list and the
  // new group's list. The next two checks cover the lists.
  EXPECT_EQ(bob->Group(), work);
  EXPECT_EQ(GroupMemberLogins(friends), (LoginList{"anna"}));
  EXPECT_EQ(GroupMemberLogins(work), (LoginList{"bob"}));
  EXPECT_FALSE(Find(u"gone"));
  EXPECT_EQ(tree->ContactCount(), 2u);

  // A group the new list does not name leaves the tree.
  account_->OnContactsTree(CoreTree({{u"friends", {{u"anna", 3}}}}));
  EXPECT_FALSE(account_->GetContacts()->FindGroup(u"work"));
  // bob was only in the work group, so he leaves the tree with it, although the local reference
  // still keeps the object alive.
  EXPECT_FALSE(Find(u"bob"));
}

TEST_F(ContactListEventsTest, EntriesWithoutPartsOrOfWrongKindsAreReadAsAbsent) {
  account_->OnContactsTree(CoreTree({{u"friends", {{u"anna", 6, u"blog"}}}}));
  const Ref<CContact> anna = Find(u"anna");

  // A reload entry without "contact_status" and "contact_microblog" leaves
  // them as they were; wrong kinds are passed by without a failure.
  auto entry = Notice({{u"contact", Notice({{u"login", platform::box(String(u"anna"))}})}});
  // A login of the wrong kind gives no contact, and it must not stop the entries after it from
  // being read.
  auto bad_login = Notice({{u"contact", Notice({{u"login", platform::box(7)}})}});
  auto bad_contact = Notice({{u"contact", platform::box(String(u"anna"))}});
  // Of these four entries only the first names a usable login. The others have a number as login,
  // a text in place of the contact and a number in place of the whole entry.
  auto contacts = Notice({{u"1", entry}, {u"2", bad_login}, {u"3", bad_contact}, {u"4", platform::box(3)}});
  auto group = Notice({{u"login", platform::box(String(u"friends"))}, {u"contacts", contacts}});
  auto odd_group = Notice({{u"login", platform::box(5)}, {u"contacts", platform::box(String(u"x"))}});
  // The third value is no container, so it makes no group at all, while the second is one and
  // does.
  auto list = Notice({{u"g1", group}, {u"g2", odd_group}, {u"g3", platform::box(String(u"no group"))}});
  account_->OnContactsTree(list);

  EXPECT_EQ(Find(u"anna"), anna);
  EXPECT_EQ(anna->Status()->Id(), 6);
  EXPECT_EQ(anna->Microblog()->LastRecord(), String(u"blog"));
  EXPECT_EQ(account_->GetContacts()->ContactCount(), 1u);
  // The group whose login was of another kind is still a group (login empty).
  EXPECT_EQ(account_->GetContacts()->GroupCount(), 2u);

  // Null and empty lists empty the tree.
  account_->OnContactsTree(nullptr);
  EXPECT_EQ(account_->GetContacts()->GroupCount(), 0u);
  // The test still holds a reference to anna, but the tree no longer finds her.
  EXPECT_FALSE(Find(u"anna"));
}

// --- the ignore list ---

TEST_F(ContactListEventsTest, IgnoreListSharesListedContactsWithoutUpdatingThem) {
  account_->OnIgnoreList(CoreGroupRecord(kIgnoreGroupId, {{u"x"}}));  // no contacts tree yet: nothing
  EXPECT_FALSE(account_->HasContactsTree());
  EXPECT_FALSE(account_->GetIgnoreGroup());

  account_->OnContactsTree(CoreTree({{u"friends", {{u"anna", 6}}}}));
  const Ref<CContact> anna = Find(u"anna");
  // The record gives anna status 1 while she has 6 in the main tree, so an update by mistake would
  // show in the check below.
  account_->OnIgnoreList(CoreGroupRecord(kIgnoreGroupId, {{u"anna", 1}, {u"spam", 6}}));
  const Ref<CGroup> ignore = account_->GetIgnoreGroup();
  ASSERT_TRUE(ignore);
  EXPECT_EQ(account_->GetIgnoreContacts()->FindContact(u"anna"), anna);
  EXPECT_EQ(anna->Status()->Id(), 6);  // not updated by the ignore list
  // The contact points to the group that took it last, yet the friends group goes on listing it.
  // So Group() does not name every group that holds a contact.
  EXPECT_EQ(anna->Group(), ignore);
  EXPECT_EQ(GroupMemberLogins(ignore), (LoginList{"anna", "spam"}));
  EXPECT_EQ(GroupMemberLogins(account_->GetContacts()->FindGroup(u"friends")), (LoginList{"anna"}));
  const Ref<CContact> spam = account_->GetIgnoreContacts()->FindContact(u"spam");
  ASSERT_TRUE(spam);
  // A contact that only the ignore list knows is new, so its status does come from the record: the
  // rule against updating covers contacts that are already listed.
  EXPECT_EQ(spam->Status()->Id(), 6);
  EXPECT_FALSE(Find(u"spam"));

  // A reload keeps the ignore group; null empties the ignore list.
  account_->OnIgnoreList(CoreGroupRecord(kIgnoreGroupId, {}));
  // An empty record and a null one differ: the first empties the group but keeps the object, the
  // second removes the group.
  EXPECT_EQ(account_->GetIgnoreGroup(), ignore);
  EXPECT_EQ(ignore->GetContactCount(), 0);
  account_->OnIgnoreList(nullptr);
  EXPECT_FALSE(account_->GetIgnoreGroup());
}

// --- the suggested contacts ---

TEST_F(ContactListEventsTest, SuggestReloadKeepsFoldingAndNewContactsStartNotAuthorized) {
  // Before any contact list: the main tree is made and gets the group too.
  account_->OnSuggestList(CoreGroupRecord(kSuggestGroupId, {{u"s1", 6, u"", nullptr, 4}}));
  // Unlike the ignore list, which does nothing before the contacts arrive, the suggested contacts
  // make the main tree when there is none.
  ASSERT_TRUE(account_->HasContactsTree());
  const Ref<CGroup> suggest = account_->GetSuggestGroup();
  ASSERT_TRUE(suggest);
  EXPECT_EQ(account_->GetContacts()->FindGroup(kSuggestGroupId), suggest);
  const Ref<CContact> s1 = account_->GetSuggestContacts()->FindContact(u"s1");
  ASSERT_TRUE(s1);
  // Both trees share one object, so a later status change is seen through either of them.
  EXPECT_EQ(Find(u"s1"), s1);
  EXPECT_EQ(s1->Group(), suggest);
  // The count of 4 comes from the profile in the record, since group records are written with
  // "contact_info".
  EXPECT_EQ(s1->Info()->iMutalFriends(), 4);

  account_->OnContactsTree(CoreTree({{u"friends", {{u"anna", 6}}}}));
  suggest->IsCollapsed(true);  // the user folds it
  // The reload: the record says unfolded; a new contact whose status record
  // holds no id keeps the id it was made with (0).
  auto record = CoreGroupRecord(kSuggestGroupId, {{u"s1", 3}});
  // The container is taken out of the record and changed in place, so the entry added below is
  // part of the record when it is handed over.
  auto contacts = platform::as<CValueContainer>(record->GetValue(u"contacts"));
  contacts->SetValue(u"s2", Notice({{u"contact", Notice({{u"login", platform::box(String(u"s2"))}})},
                                    {u"contact_status", platform::make<CValueContainer>()},
                                    {u"contact_microblog", platform::make<CValueContainer>()}}));
  account_->OnSuggestList(record);
  EXPECT_EQ(account_->GetSuggestGroup(), suggest);
  // Folding belongs to the user: the record says unfolded, and taking that value would open the
  // group at every reload.
  EXPECT_TRUE(suggest->IsCollapsed());
  EXPECT_EQ(account_->GetSuggestContacts()->FindContact(u"s1"), s1);
  EXPECT_EQ(s1->Status()->Id(), 3);
  const Ref<CContact> s2 = account_->GetSuggestContacts()->FindContact(u"s2");
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2->Status()->Id(), 0);
  EXPECT_EQ(GroupMemberLogins(suggest), (LoginList{"s1", "s2"}));
  // The main tree lists it too, last.
  auto groups = account_->GetGroups();
  ASSERT_EQ(groups.size(), 2u);
  // The suggested group has to come after the user's own groups, here after "friends".
  EXPECT_EQ(groups.back(), suggest);
  EXPECT_EQ(Find(u"s2"), s2);

  account_->OnSuggestList(nullptr);  // the suggest tree empties; the main tree keeps its group
  EXPECT_FALSE(account_->GetSuggestGroup());
  EXPECT_EQ(account_->GetContacts()->FindGroup(kSuggestGroupId), suggest);
}

// --- single additions ---

TEST_F(ContactListEventsTest, GroupAndContactAdditions) {
  // Before the list: no group is found, nothing happens.
  account_->OnContactAdded(Notice({{u"contact_group", platform::box(String(u"friends"))}}));
  EXPECT_EQ(loaded_, 0);

  account_->OnContactsTree(CoreTree({{u"friends", {{u"anna", 6}}}}));
  auto group_record = platform::make<CValueContainer>();
  MakeCoreGroup(u"new", {})->WriteToContainer(group_record);
  account_->OnGroupAdded(group_record);
  ASSERT_EQ(updates_.size(), 1u);
  // Type 2 announces a new group and carries it in Group(). The batches of changed contacts
  // further down use type 7 and Contacts.
  EXPECT_EQ(updates_[0]->UpdateType(), 2);
  ASSERT_TRUE(updates_[0]->Group());
  EXPECT_EQ(updates_[0]->Group()->Login(), String(u"new"));
  EXPECT_EQ(account_->GetContacts()->FindGroup(u"new"), updates_[0]->Group());
  EXPECT_EQ(updates_[0]->Group()->IM(), account_);

  auto added = CoreChange({u"carl", 3, u"note"});
  // The target group is named by its login in the same container. Without this key the record
  // would be only a change to a known contact.
  added->SetValue(u"contact_group", platform::box(String(u"new")));
  account_->OnContactAdded(added);
  // A new contact is announced by the loaded event, not by an update with the contact in it.
  EXPECT_EQ(loaded_, 1);
  const Ref<CContact> carl = Find(u"carl");
  ASSERT_TRUE(carl);
  EXPECT_EQ(carl->Group(), account_->GetContacts()->FindGroup(u"new"));
  EXPECT_EQ(carl->Status()->Id(), 3);
  EXPECT_EQ(carl->Microblog()->LastRecord(), String(u"note"));

  // A known login: the new object is dropped, nothing raised.
  account_->OnContactAdded(added);
  // The very same record is sent twice; the count stays at 1 and the tree keeps the first object.
  EXPECT_EQ(loaded_, 1);
  EXPECT_EQ(Find(u"carl"), carl);
  // Incomplete records and unknown groups do nothing.
  auto incomplete = CoreChange({u"dave"});
  incomplete->SetValue(u"contact_group", platform::box(String(u"new")));
  // A text in place of the microblog counts as a missing part. A reload passes over such parts for
  // a contact it knows, but an addition needs them all, so dave is not made.
  incomplete->SetValue(u"contact_microblog", platform::box(String(u"wrong kind")));
  account_->OnContactAdded(incomplete);
  auto elsewhere = CoreChange({u"erin"});
  elsewhere->SetValue(u"contact_group", platform::box(String(u"nowhere")));
  account_->OnContactAdded(elsewhere);
  account_->OnContactAdded(nullptr);
  EXPECT_EQ(loaded_, 1);
  EXPECT_FALSE(Find(u"dave"));
  EXPECT_FALSE(Find(u"erin"));
}

// --- presence changes ---

TEST_F(ContactListEventsTest, FlushRaisesOneBatchEveryThreeSeconds) {
  account_->OnContactsTree(CoreTree({{u"friends", {{u"anna", 1}, {u"bob", 1}}}}));
  // The flag is set by hand so that the end of the test can show that an update clears it.
  Find(u"bob")->IsTemporary(true);
  platform::Clock::AdvanceForTest(3 * kSecond);
  platform::xaml::UiTimePump::Pump();  // an empty tick raises nothing
  EXPECT_TRUE(updates_.empty());

  account_->OnContactUpdateQueued(CoreChange({u"anna", 6}));
  account_->OnContactUpdateQueued(CoreChange({u"bob", 3, u"b1"}));
  account_->OnContactUpdateQueued(CoreChange({u"stranger", 6}));  // dropped
  // The second and third changes for one contact are added to the queue and do not replace the
  // first. Without the stranger that leaves five, in the order anna, bob, anna, bob, anna.
  account_->OnContactUpdateQueued(CoreChange({u"anna", 2}));
  account_->OnContactUpdateQueued(CoreChange({u"bob", 4, u"b2"}));
  account_->OnContactUpdateQueued(CoreChange({u"anna", 3, u"a"}));
  // Two seconds are short of the interval, and the one second added below completes it.
  platform::Clock::AdvanceForTest(2 * kSecond);
  platform::xaml::UiTimePump::Pump();
  EXPECT_TRUE(updates_.empty());
  EXPECT_EQ(StatusOf(u"anna"), 1);  // nothing applied before the tick

  platform::Clock::AdvanceForTest(1 * kSecond);
  platform::xaml::UiTimePump::Pump();
  ASSERT_EQ(updates_.size(), 1u);
  EXPECT_EQ(updates_[0]->UpdateType(), 7);
  ASSERT_TRUE(updates_[0]->Contacts);
  const auto items = updates_[0]->Contacts->Items();
  // The batch has one item per queued change, so a contact can appear more than once and listeners
  // must allow for that.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0], Find(u"anna"));
  EXPECT_EQ(items[1], Find(u"bob"));
  EXPECT_EQ(items[4], Find(u"anna"));
  // The changes are applied in the order they came, so the last one wins: anna goes through 6 and
  // 2 to 3, and bob through 3 to 4.
  EXPECT_EQ(StatusOf(u"anna"), 3);
  EXPECT_EQ(StatusOf(u"bob"), 4);
  EXPECT_EQ(Find(u"bob")->Microblog()->LastRecord(), String(u"b2"));
  EXPECT_FALSE(Find(u"bob")->IsTemporary());
  EXPECT_EQ(account_->PendingUpdateCount(), 0u);

  // The flush emptied the queue, so the next tick finds nothing and the count of events stays at
  // 1.
  platform::Clock::AdvanceForTest(3 * kSecond);
  platform::xaml::UiTimePump::Pump();
  EXPECT_EQ(updates_.size(), 1u);
}

TEST_F(ContactListEventsTest, ApplyContactUpdateMakesAMissingStatusAndKeepsAbsentParts) {
  account_->OnContactsTree(CoreTree({{u"friends", {{u"anna", 6, u"old"}}}}));
  const Ref<CContact> anna = Find(u"anna");
  // With the status taken away, the update has nothing to write into and must make a new one.
  anna->Status(nullptr);
  EXPECT_EQ(account_->ApplyContactUpdate(CoreChange({u"anna", 2, u"new"})), anna);
  ASSERT_TRUE(anna->Status());
  EXPECT_EQ(anna->Status()->Id(), 2);
  EXPECT_EQ(anna->Microblog()->LastRecord(), String(u"new"));
  // A change naming only the contact leaves status and microblog.
  auto bare = Notice({{u"contact", Notice({{u"login", platform::box(String(u"anna"))}})}});
  EXPECT_EQ(account_->ApplyContactUpdate(bare), anna);
  EXPECT_EQ(anna->Status()->Id(), 2);
  EXPECT_EQ(anna->Microblog()->LastRecord(), String(u"new"));
  // Null is the answer for a record that names no known contact, so callers have to test the
  // result before they use it.
  EXPECT_FALSE(account_->ApplyContactUpdate(Notice({{u"contact", platform::box(1)}})));
  EXPECT_FALSE(account_->ApplyContactUpdate(nullptr));
  EXPECT_EQ(account_->FindContactOf(bare), anna);
  // A contact record without a login is no match, just like one with an unknown login.
  EXPECT_FALSE(account_->FindContactOf(Notice({{u"contact", Notice({})}})));
}

TEST_F(ContactListEventsTest, StatusesListSkipsUnknownContactsAndReportsTheRest) {
  account_->OnContactsTree(CoreTree({{u"friends", {{u"a1", 1}, {u"a2", 1}, {u"a4", 1}}}}));
  auto list = platform::make<CObjectsCustomList>();
  list->Add(CoreChange({u"a1", 6}));
  list->Add(CoreChange({u"a2", 3}));
  list->Add(CoreChange({u"unknown", 6}));
  // Null entries and entries of another kind may stand anywhere in the list; the one added after
  // them must still be applied.
  list->Add(nullptr);
  list->Add(platform::box(String(u"not a container")));
  // Only the status: the microblog stays.
  list->Add(Notice({{u"contact", Notice({{u"login", platform::box(String(u"a4"))}})},
                    {u"contact_status", Notice({{u"status_id", platform::box(2)}})}}));
  // The text is set on the GUI contact directly, so it would be lost if a missing microblog were
  // read as an empty one.
  Find(u"a4")->Microblog()->LastRecord(u"kept");
  account_->OnContactsStatuses(Notice({{u"contacts_statuses_list", list}}));
  // The clock has not moved since the call: a statuses list is applied at once and does not wait
  // for the queue's timer.
  EXPECT_EQ(StatusOf(u"a1"), 6);
  EXPECT_EQ(StatusOf(u"a2"), 3);
  EXPECT_EQ(StatusOf(u"a4"), 2);
  EXPECT_EQ(Find(u"a4")->Microblog()->LastRecord(), String(u"kept"));
  ASSERT_EQ(updates_.size(), 1u);
  EXPECT_EQ(updates_[0]->UpdateType(), 7);
  const auto items = updates_[0]->Contacts->Items();
  // The batch keeps the order of the list and holds only the contacts that were found, so three of
  // the six entries remain.
  EXPECT_EQ(items, (std::vector<Ref<CContact>>{Find(u"a1"), Find(u"a2"), Find(u"a4")}));

  // An empty list raises an empty batch; no list (or one of another kind)
  // raises nothing.
  account_->OnContactsStatuses(Notice({{u"contacts_statuses_list", platform::make<CObjectsCustomList>()}}));
  ASSERT_EQ(updates_.size(), 2u);
  EXPECT_EQ(updates_[1]->Contacts->Size(), 0u);
  // A value container is not the list type, so it counts as no list, while the empty list above
  // still raised its event.
  account_->OnContactsStatuses(Notice({{u"contacts_statuses_list", platform::make<CValueContainer>()}}));
  account_->OnContactsStatuses(Notice({}));
  EXPECT_EQ(updates_.size(), 2u);
}

// --- search results ---

TEST_F(ContactListEventsTest, SearchResultsMakeAGroupOfCompleteEntries) {
  // Even a notice without results gives a group and not null, so the caller can show it without a
  // check.
  auto none = account_->OnSearchResults(Notice({}));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->GetContactCount(), 0);
  const std::u16string prefix = u"search_group#";
  const std::u16string login = none->Login().Str();
  // The login is the prefix followed by a GUID in braces: 36 characters and the two braces make
  // 38.
  ASSERT_EQ(login.size(), prefix.size() + 38);
  EXPECT_EQ(login.substr(0, prefix.size()), prefix);
  EXPECT_EQ(login[prefix.size()], u'{');
  EXPECT_EQ(login.back(), u'}');
  // Each search gets a login of its own, so the groups of two searches cannot be taken for each
  // other.
  EXPECT_NE(account_->OnSearchResults(Notice({}))->Login(), none->Login());

  // The core's page of results: one group record with profiles.
  auto page = CoreGroupRecord(u"results", {{u"r1", 6, u"blog", u"Rita", 2}, {u"r2", 3}});
  auto contacts = platform::as<CValueContainer>(page->GetValue(u"contacts"));
  auto partial = CoreChange({u"r3", 6});  // no "contact_info": skipped
  contacts->SetValue(u"r3", partial);
  auto results = Notice({{u"search_results", Notice({{u"0", page}})}});
  auto group = account_->OnSearchResults(results);
  // The order follows the record's keys, and r3 is missing although its status and microblog are
  // complete, because an entry without a profile is left out.
  EXPECT_EQ(GroupMemberLogins(group), (LoginList{"r1", "r2"}));
  auto r1 = group->FindContact(u"r1");
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->Nick(), String(u"Rita"));
  EXPECT_EQ(r1->Status()->Id(), 6);
  EXPECT_EQ(r1->Microblog()->LastRecord(), String(u"blog"));
  // The profile is read as well as the contact, so a result can show its mutual friends before it
  // is in any list.
  EXPECT_EQ(r1->Info()->iMutalFriends(), 2);
  EXPECT_EQ(r1->IM(), account_);
  EXPECT_FALSE(Find(u"r1"));  // in no tree

  // Results of the wrong kind give an empty group.
  EXPECT_EQ(account_->OnSearchResults(Notice({{u"search_results", platform::box(1)}}))->GetContactCount(), 0);
  // The kind is checked at two levels: above, the results value itself is no container; here it is
  // one, but the page inside it is a number.
  EXPECT_EQ(account_->OnSearchResults(Notice({{u"search_results", Notice({{u"0", platform::box(1)}})}}))
                ->GetContactCount(),
            0);
}

}  // namespace
