// The contacts tree: contacts by login, groups by the login they were added
// under, the suggested group last, moves, removals and the swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"

namespace {

using namespace GUI;
using model_test::NewContact;
using platform::Ref;
using platform::String;

// Checks the contacts tree through its public calls, comparing lookups, counts, listing order and
// the group a contact reports. The tree holds an index of contacts by login beside the groups, and
// a contact may be in one without the other, so the tests usually check both sides after a change.
// Groups have to be added before SetContact or MoveContact can use their login. The later tests
// pin the order of the index, which ListedLogins and VisitedLogins read by two different routes.
// GoogleTest builds a new fixture for each test, so no contacts carry over.
class ContactsTreeTest : public ::testing::Test {
 protected:
  // Declared before tree_, so it is constructed first and destroyed last: the dispatcher is in
  // place for the tree's whole life.
  velkin_test::ScopedGuiDispatcher gui_;
  CContactsTree tree_;
};

TEST_F(ContactsTreeTest, SetContactToAnUnknownGroupStillIndexesTheContact) {
  auto a = NewContact(u"a");
  // An unknown group login is neither an error nor a reason to create the group. The contact goes
  // into the index alone, and its group stays null.
  tree_.SetContact(u"nowhere", a);
  EXPECT_EQ(tree_.FindContact(u"a"), a);
  EXPECT_EQ(tree_.FindGroupOfContact(a), nullptr);
  EXPECT_EQ(a->Group(), nullptr);

  auto g = platform::make<CGroup>(u"friends");
  tree_.AddGroup(g);
  auto b = NewContact(u"b");
  tree_.SetContact(u"friends", b);
  EXPECT_EQ(tree_.FindGroupOfContact(b), g);
  EXPECT_EQ(b->Group(), g);
  // The earlier contact without a group has not brought an empty-named group into being.
  EXPECT_EQ(tree_.FindNamedGroup(u""), nullptr);
  EXPECT_EQ(tree_.FindNamedGroup(u"friends"), g);
}

TEST_F(ContactsTreeTest, GetGroupsPutsTheSuggestedGroupLast) {
  auto suggested = platform::make<CGroup>(kSuggestGroupId);
  // Added first on purpose: in plain insertion order it would be groups[0], so finding it at index
  // 3 proves that it is placed last.
  tree_.AddGroup(suggested);
  for (const char16_t* login : {u"a", u"b", u"c"}) tree_.AddGroup(platform::make<CGroup>(login));
  auto groups = tree_.GetGroups();
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[3], suggested);
}

TEST_F(ContactsTreeTest, MoveContact) {
  auto from = platform::make<CGroup>(u"from");
  auto to = platform::make<CGroup>(u"to");
  tree_.AddGroup(from);
  tree_.AddGroup(to);
  auto a = NewContact(u"a");
  tree_.SetContact(u"from", a);
  // A missing target leaves everything as it was. The contact must not be taken out of its old
  // group before the new one is known to exist, or it would end up in neither.
  tree_.MoveContact(a, u"missing");
  EXPECT_EQ(a->Group(), from);
  EXPECT_EQ(from->ContactCount(), 1u);
  // The move changes both groups and the contact's own link, from 1 member to 0 on the old side,
  // while the index entry stays.
  tree_.MoveContact(a, u"to");
  EXPECT_EQ(a->Group(), to);
  EXPECT_EQ(from->ContactCount(), 0u);
  EXPECT_EQ(to->FindContact(u"a"), a);
  EXPECT_EQ(tree_.FindContact(u"a"), a);
}

TEST_F(ContactsTreeTest, RemoveGroupTakesItsMembersOutOfTheTree) {
  auto g = platform::make<CGroup>(u"g");
  auto other = platform::make<CGroup>(u"other");
  tree_.AddGroup(g);
  tree_.AddGroup(other);
  auto a = NewContact(u"a");
  auto b = NewContact(u"b");
  auto c = NewContact(u"c");
  tree_.SetContact(u"g", a);
  tree_.SetContact(u"g", b);
  tree_.SetContact(u"other", c);
  // The argument is a different object from g with an equal login, yet it is g that gets emptied
  // and its members that lose their group and index entries.
  tree_.RemoveGroup(platform::make<CGroup>(u"g"));  // found by its login
  EXPECT_EQ(tree_.FindContact(u"a"), nullptr);
  EXPECT_EQ(tree_.FindContact(u"b"), nullptr);
  EXPECT_EQ(tree_.FindGroup(u"g"), nullptr);
  EXPECT_EQ(tree_.FindContact(u"c"), c);
  EXPECT_EQ(g->ContactCount(), 0u);
  EXPECT_EQ(a->Group(), nullptr);
  tree_.RemoveGroup(platform::make<CGroup>(u"absent"));  // nothing
  // Two groups were added and one removed, so the count of 1 shows that the absent login took
  // nothing with it.
  EXPECT_EQ(tree_.GroupCount(), 1u);
}

TEST_F(ContactsTreeTest, AddGroupWithMembersKeepsOrderAndRepetitions) {
  auto g = platform::make<CGroupNotOwner>(u"g");  // filled without taking the contacts
  auto a = NewContact(u"a");
  auto b = NewContact(u"b");
  g->AddContact(a);
  g->AddContact(b);
  // The same contact a second time, so that the group's list and the index by login must disagree
  // on the count.
  g->AddContact(a);
  auto owner = platform::make<CGroup>(u"g");
  owner->AddContacts(g->GetContacts());
  tree_.AddGroupWithMembers(owner);
  // The group's list holds three items, a, b, a, while the index counts two because both entries
  // for a share one login.
  EXPECT_EQ(owner->GetContacts()->Items(), (std::vector<Ref<CContact>>{a, b, a}));
  EXPECT_EQ(a->Group(), owner);
  EXPECT_EQ(tree_.FindContact(u"b"), b);
  EXPECT_EQ(tree_.ContactCount(), 2u);
}

TEST_F(ContactsTreeTest, RenamedGroupKeepsItsOldKey) {
  auto g = platform::make<CGroup>(u"old");
  tree_.AddGroup(g);
  // The tree files a group under the login it has when AddGroup runs. A later rename doesn't reach
  // that key, so the group must be added again before the new login finds it.
  g->Login(u"new");
  EXPECT_EQ(tree_.FindGroup(u"old"), g);
  EXPECT_EQ(tree_.FindGroup(u"new"), nullptr);
  tree_.AddGroup(g);
  EXPECT_EQ(tree_.FindGroup(u"new"), g);
}

TEST_F(ContactsTreeTest, RemoveContactNeedsTheIndexAndSwapExchanges) {
  auto g = platform::make<CGroup>(u"g");
  tree_.AddGroup(g);
  auto loose = NewContact(u"loose");
  g->AddContact(loose);  // in the group only
  // RemoveContact starts from the index. This contact was never put there, so the call does
  // nothing and the group keeps its member.
  tree_.RemoveContact(loose);
  EXPECT_EQ(g->FindContact(u"loose"), loose);
  auto a = NewContact(u"a");
  a->Nick(u"Alice");
  tree_.SetContact(u"g", a);
  EXPECT_EQ(tree_.FindContactByNick(u"Alice"), a);
  tree_.RemoveContact(a);
  EXPECT_EQ(g->FindContact(u"a"), nullptr);
  EXPECT_EQ(tree_.FindContact(u"a"), nullptr);

  auto fresh = std::make_shared<CContactsTree>();
  // The contents change places: tree_ had one group and now has none, and the same group object g
  // is found through the other tree.
  tree_.Swap(fresh);
  EXPECT_EQ(tree_.GroupCount(), 0u);
  EXPECT_EQ(fresh->FindGroup(u"g"), g);
}

}  // namespace

namespace {

std::vector<String> ListedLogins(const CContactsTree& tree) {
  std::vector<String> out;
  for (const auto& c : tree.GetContacts()) out.push_back(c->Login());
  return out;
}

// Reads through the visitor instead of the GetContacts copy, so that both ways of walking the
// index are covered.
std::vector<String> VisitedLogins(const CContactsTree& tree) {
  std::vector<String> out;
  tree.ForEachContact([&out](CContact& c) { out.push_back(c.Login()); });
  return out;
}

TEST_F(ContactsTreeTest, ListingKeepsIndexOrderThroughReplacementsAndRemovals) {
  std::vector<Ref<CContact>> contacts;
  for (const char16_t* login : {u"a", u"b", u"c", u"d"}) {
    contacts.push_back(NewContact(login));
    // No group has been added, so these contacts live in the index only and the order seen below
    // is the index's own.
    tree_.SetContact(u"", contacts.back());
  }
  EXPECT_EQ(ListedLogins(tree_), (std::vector<String>{u"a", u"b", u"c", u"d"}));

  // The same login again replaces the object in its place.
  auto b2 = NewContact(u"b");
  tree_.SetContact(u"", b2);
  EXPECT_EQ(ListedLogins(tree_), (std::vector<String>{u"a", u"b", u"c", u"d"}));
  EXPECT_EQ(tree_.GetContacts()[1], b2);
  EXPECT_EQ(tree_.FindContact(u"b"), b2);

  // A removal moves the last contact into the freed place; the moved one is
  // still found and can itself be removed afterwards.
  tree_.RemoveContact(contacts[0]);
  // From a, b, c, d, removing a at place 0 moves d there, giving d, b, c. The order is therefore
  // not stable across removals.
  EXPECT_EQ(ListedLogins(tree_), (std::vector<String>{u"d", u"b", u"c"}));
  // contacts[3] is d, which now sits at place 0 and not 3. If its recorded place had not been
  // updated by the previous removal, the wrong entry would go.
  tree_.RemoveContact(contacts[3]);
  EXPECT_EQ(ListedLogins(tree_), (std::vector<String>{u"c", u"b"}));
  EXPECT_EQ(tree_.FindContact(u"d"), nullptr);
  // b2 took over the login b, so it is the object to remove here, not contacts[1].
  tree_.RemoveContact(b2);
  tree_.RemoveContact(contacts[2]);
  EXPECT_TRUE(ListedLogins(tree_).empty());
  EXPECT_EQ(tree_.ContactCount(), 0u);

  auto e = NewContact(u"e");
  // An index emptied by removals must take new entries from the first place again.
  tree_.SetContact(u"", e);
  EXPECT_EQ(VisitedLogins(tree_), (std::vector<String>{u"e"}));
  EXPECT_EQ(tree_.FindContactByNick(e->Nick()), e);
}

TEST_F(ContactsTreeTest, VisitAfterSwapWalksEachTreesOwnContacts) {
  auto other = std::make_shared<CContactsTree>();
  tree_.SetContact(u"", NewContact(u"mine"));
  other->SetContact(u"", NewContact(u"theirs1"));
  other->SetContact(u"", NewContact(u"theirs2"));
  // The two trees hold different numbers of contacts, so a swap that exchanged the list but not
  // the recorded places would show in the removals below.
  tree_.Swap(other);
  EXPECT_EQ(VisitedLogins(tree_), (std::vector<String>{u"theirs1", u"theirs2"}));
  EXPECT_EQ(VisitedLogins(*other), (std::vector<String>{u"mine"}));
  // The swapped index still removes through its own places.
  tree_.RemoveContact(tree_.FindContact(u"theirs1"));
  EXPECT_EQ(VisitedLogins(tree_), (std::vector<String>{u"theirs2"}));
  other->RemoveContact(other->FindContact(u"mine"));
  EXPECT_TRUE(VisitedLogins(*other).empty());
}

}  // namespace
