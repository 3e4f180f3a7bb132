// The contacts tree: contacts by login, groups by the login they were added
// under, the suggested group last, moves, removals and the swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "tests/support/gui/fake_gui_dispatcher.h"

namespace {

using namespace GUI;
using platform::Ref;
using platform::String;

Ref<CContact> NewContact(const char16_t* login) {
  auto c = platform::make<CVelkinContact>();
  c->Login(login);
  return c;
}

class ContactsTreeTest : public ::testing::Test {
 protected:
  velkin_test::ScopedGuiDispatcher gui_;
  CContactsTree tree_;
};

TEST_F(ContactsTreeTest, SetContactToAnUnknownGroupStillIndexesTheContact) {
  auto a = NewContact(u"a");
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
  EXPECT_EQ(tree_.FindNamedGroup(u""), nullptr);
  EXPECT_EQ(tree_.FindNamedGroup(u"friends"), g);
}

TEST_F(ContactsTreeTest, GetGroupsPutsTheSuggestedGroupLast) {
  auto suggested = platform::make<CGroup>(kSuggestGroupId);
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
  tree_.MoveContact(a, u"missing");
  EXPECT_EQ(a->Group(), from);
  EXPECT_EQ(from->ContactCount(), 1u);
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
  tree_.RemoveGroup(platform::make<CGroup>(u"g"));  // found by its login
  EXPECT_EQ(tree_.FindContact(u"a"), nullptr);
  EXPECT_EQ(tree_.FindContact(u"b"), nullptr);
  EXPECT_EQ(tree_.FindGroup(u"g"), nullptr);
  EXPECT_EQ(tree_.FindContact(u"c"), c);
  EXPECT_EQ(g->ContactCount(), 0u);
  EXPECT_EQ(a->Group(), nullptr);
  tree_.RemoveGroup(platform::make<CGroup>(u"absent"));  // nothing
  EXPECT_EQ(tree_.GroupCount(), 1u);
}

TEST_F(ContactsTreeTest, AddGroupWithMembersKeepsOrderAndRepetitions) {
  auto g = platform::make<CGroupNotOwner>(u"g");  // filled without taking the contacts
  auto a = NewContact(u"a");
  auto b = NewContact(u"b");
  g->AddContact(a);
  g->AddContact(b);
  g->AddContact(a);
  auto owner = platform::make<CGroup>(u"g");
  owner->AddContacts(g->GetContacts());
  tree_.AddGroupWithMembers(owner);
  EXPECT_EQ(owner->GetContacts()->Items(), (std::vector<Ref<CContact>>{a, b, a}));
  EXPECT_EQ(a->Group(), owner);
  EXPECT_EQ(tree_.FindContact(u"b"), b);
  EXPECT_EQ(tree_.ContactCount(), 2u);
}

TEST_F(ContactsTreeTest, RenamedGroupKeepsItsOldKey) {
  auto g = platform::make<CGroup>(u"old");
  tree_.AddGroup(g);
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
  tree_.Swap(fresh);
  EXPECT_EQ(tree_.GroupCount(), 0u);
  EXPECT_EQ(fresh->FindGroup(u"g"), g);
}

}  // namespace
