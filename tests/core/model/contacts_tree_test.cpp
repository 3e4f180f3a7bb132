/*
 * Tests the contact list from the single group up to the tree that holds all groups, with its
 * binary cache form and its GUI form. The tree reaches a contact in two ways, through the group
 * that holds it and through an index by login, so tests of adding, moving and removing look at
 * both. The cache tests compare the tree with a hand-written byte image and load that image whole,
 * cut short and damaged. Loading needs a session, which makes the contact objects. Save times come
 * from a replaceable clock that the fixture puts back after each of its tests.
 */
#include <gtest/gtest.h>

#include "core/model/cl_group.h"
#include "core/model/contacts_tree.h"
#include "core/runtime/xml/xml_tag.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "tests/support/tlv_bytes.h"
#include "tests/core/model/fake_session.h"
#include "tests/support/hex_bytes.h"

namespace {

using platform::unbox;
using velkin_test::Bytes;
using velkin_test::TlvBytes;
using velkin_test::TlvRecordOf;

constexpr std::int64_t kSecond = platform::Clock::kTicksPerSecond;
// 0x0102030405060708: a save time whose bytes are easy to read.
constexpr std::int64_t kSaveTicks = 0x0102030405060708LL;

// Key and name get the same text. A test that has to tell them apart sets them itself, because
// GetLogin answers the name and would hide a mix-up.
std::shared_ptr<XOBRA_CCLGroup> MakeGroup(const char16_t* key, std::int32_t service = 1, std::int32_t serverId = 0) {
  auto group = std::make_shared<XOBRA_CCLGroup>();
  group->SetLogin(XOBRA_CString(key));
  group->SetNick(XOBRA_CString(key));
  group->SetService(service);
  group->SetServerId(serverId);
  return group;
}

class XobraContactsTreeTest : public ::testing::Test {
 protected:
  // The login has to be set before the contact goes into a tree, since groups and index file it
  // under that text.
  std::shared_ptr<XOBRA_CCLContact> Contact(const char16_t* login) {
    auto contact = session->CreateContact(session->CreateUserStatus(1));
    contact->SetLogin(XOBRA_CString(login));
    contact->SetNick(XOBRA_CString(login));
    return contact;
  }

  // The test clock is static and would otherwise stay set for later tests in the same process.
  void TearDown() override { platform::Clock::ResetForTest(); }

  // Declared before the tree, which is given a raw pointer to it: members are built in this order
  // and destroyed in reverse, so the session outlives the tree.
  std::shared_ptr<FakeSession> session = FakeSession::Create();
  XOBRA_CContactsTree tree{session.get()};
};

// --- groups ---

TEST(XobraCLGroupTest, NewGroup) {
  XOBRA_CCLGroup group;
  EXPECT_EQ(group.GetContactCount(), 0u);
  ASSERT_TRUE(group.GetContacts());
  EXPECT_FALSE(group.IsCollapsed());
  EXPECT_FALSE(group.GetIM());
}

TEST(XobraCLGroupTest, LoginAnswersTheName) {
  XOBRA_CCLGroup group;
  // After both are set, GetLogin and GetKey give the name; the text passed to SetLogin comes back
  // through GetGroupKey, so SetLogin and GetLogin are not a pair here.
  group.SetLogin(XOBRA_CString(u"key"));
  group.SetNick(XOBRA_CString(u"name"));
  EXPECT_EQ(group.GetLogin(), XOBRA_CString(u"name"));
  EXPECT_EQ(group.GetKey(), XOBRA_CString(u"name"));
  EXPECT_EQ(group.GetGroupKey(), XOBRA_CString(u"key"));
}

TEST(XobraCLGroupTest, IsUserGroup) {
  // Both the service and the key have to qualify. Services 0, 1 and 5 pass and 2 and 8 fail; among
  // the keys, "not in list" is matched whole and whatever its case, while the braced ids are
  // matched exactly. The last row has a passing key and fails by its service.
  struct Case {
    const char16_t* key;
    int service;
    bool user;
  } cases[] = {
      {u"Friends", 0, true},
      {u"Friends", 1, true},
      {u"Friends", 5, true},
      {u"Friends", 8, false},
      {u"Friends", 2, false},
      {u"not in list", 1, false},
      {u"NOT IN LIST", 1, false},
      {u"Not In List", 0, false},
      {u"not in list2", 0, true},
      {u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}", 1, false},
      {u"{533322EE-AA23-4574-9A9F-FDF0DA6B4E58}", 1, false},
      {u"{743A1E3C-3AD8-11E2-A647-A5BF6188709B}", 0, false},
      {u"{743a1e3c-3ad8-11e2-a647-a5bf6188709b}", 0, true},  // exact comparison
      {u"{EE998B21-4CF5-4DF4-8644-0859B43FBE43}", 1, true},
      {u"{C504CC90-0BAD-11E2-892E-0800200C9A66}", 0, true},
      {u"{C504CC90-0BAD-11E2-892E-0800200C9A66}", 8, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeGroup(c.key, c.service)->IsUserGroup(), c.user)
        << XOBRA_CString(c.key).GetMultiByte(CP_UTF8) << " " << c.service;
  }
}

TEST(XobraCLGroupTest, ContainerForm) {
  auto session = FakeSession::Create();
  auto group = MakeGroup(u"G", 0);
  group->SetCollapsed(true);
  auto contact = session->CreateContact(session->CreateUserStatus(1));
  contact->SetLogin(XOBRA_CString(u"a"));
  group->AddContact(contact);
  auto c = platform::make<GUI::CValueContainer>();
  group->WriteToContainer(c);
  // The five entries are login, nick, service, collapsed state and the nested contacts, which are
  // keyed by contact login.
  EXPECT_EQ(c->GetCount(), 5u);
  EXPECT_EQ(unbox<platform::String>(c->GetValue(u"login")), platform::String(u"G"));
  EXPECT_EQ(unbox<platform::String>(c->GetValue(u"nick")), platform::String(u"G"));
  EXPECT_EQ(unbox<std::int32_t>(c->GetValue(u"group_service")), 0);
  EXPECT_TRUE(unbox<bool>(c->GetValue(u"group_collapsed")));
  auto contacts = platform::as<GUI::CValueContainer>(c->GetValue(u"contacts"));
  ASSERT_TRUE(contacts);
  EXPECT_EQ(contacts->GetCount(), 1u);
  auto entry = platform::as<GUI::CValueContainer>(contacts->GetValue(u"a"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->GetCount(), 3u);
  EXPECT_FALSE(entry->GetValue(u"contact_info"));

  auto withInfo = platform::make<GUI::CValueContainer>();
  // The choice is handed down: the group writes its contact with the profile, which the plain form
  // leaves out.
  group->WriteToContainerWithInfo(withInfo);
  auto infoEntry = platform::as<GUI::CValueContainer>(
      platform::as<GUI::CValueContainer>(withInfo->GetValue(u"contacts"))->GetValue(u"a"));
  EXPECT_TRUE(infoEntry->GetValue(u"contact_info"));
}

TEST(XobraCLGroupTest, TlvHeadReadsAtMostFourRecords) {
  auto record = std::make_shared<CTLV_Object>(3);
  // The head takes the records by tag in any order but stops after four, and an unknown one uses
  // up a place: 6, 99, 7 and 5 fill it here.
  record->WriteString(6, XOBRA_CString(u"name"));
  record->WriteUInt32(99, 1);  // unknown, still counts
  auto service = std::make_shared<CTLV_Object>(7);  // empty value: 8
  record->AddChild(service);
  record->WriteString(5, XOBRA_CString(u"key"));
  record->WriteUInt32(8, 1);  // fifth record: left for the tree's loader
  XOBRA_CCLGroup group;
  // Set to 0 first so that the 8 below can only come from the empty service record.
  group.SetService(0);
  group.ReadFromTLV(TlvRecordOf(TlvBytes(record)));
  EXPECT_EQ(group.GetNick(), XOBRA_CString(u"name"));
  EXPECT_EQ(group.GetGroupKey(), XOBRA_CString(u"key"));
  EXPECT_EQ(group.GetService(), 8);
  EXPECT_FALSE(group.IsCollapsed());
}

TEST(XobraCLGroupTest, XmlFormDropsContactsOnReading) {
  auto session = FakeSession::Create();
  auto group = MakeGroup(u"Work & fun", 0);
  group->SetCollapsed(true);
  auto contact = session->CreateContact(session->CreateUserStatus(1));
  contact->SetLogin(XOBRA_CString(u"c1"));
  group->AddContact(contact);
  XMLTag root(nullptr);
  root.SetName(u"Group");
  group->WriteToXml(&root);
  // The contacts are looked up in the tag before it becomes text, because the reader below passes
  // them over and could not show that they were written.
  XMLTag* contacts = root.FindChildTag(u"Contacts");
  ASSERT_NE(contacts, nullptr);
  ASSERT_EQ(contacts->GetChildTags().size(), 1u);
  EXPECT_EQ(XOBRA_CString(contacts->GetChildTags().front()->GetAttributeText(u"login")), XOBRA_CString(u"c1"));

  XMLTag parsed(nullptr);
  ASSERT_TRUE(parsed.Parse(XOBRA_CString(root.ToString())));
  XOBRA_CCLGroup read;
  read.ReadFromXml(&parsed);
  EXPECT_EQ(read.GetNick(), XOBRA_CString(u"Work & fun"));
  EXPECT_EQ(read.GetGroupKey(), XOBRA_CString(u"Work & fun"));
  EXPECT_EQ(read.GetService(), 0);
  EXPECT_TRUE(read.IsCollapsed());
  EXPECT_EQ(read.GetContactCount(), 0u);
}

TEST(XobraCLGroupTest, ApplyViewChange) {
  XOBRA_CCLGroup group;
  auto change = platform::make<GUI::CValueContainer>();
  group.ApplyViewChange(change);
  EXPECT_FALSE(group.IsCollapsed());
  change->SetValue(u"group_collapsed", platform::box(true));
  group.ApplyViewChange(change);
  EXPECT_TRUE(group.IsCollapsed());
}

TEST(XobraCLGroupTest, CopyClonesTheContacts) {
  auto session = FakeSession::Create();
  auto group = MakeGroup(u"G", 0, 3);
  group->SetCollapsed(true);
  group->SetBigAvatarUrl(XOBRA_CString(u"big"));
  auto contact = session->CreateContact(session->CreateUserStatus(1));
  contact->SetLogin(XOBRA_CString(u"a"));
  contact->AddPhone(0, XOBRA_CString(u"1"));
  group->AddContact(contact);
  // Copying a group clones its contacts, so the copies follow the rules of a contact clone: the
  // phone added above is lost. The list itself is new too, so adding to one group does not change
  // the other.
  XOBRA_CCLGroup copy(*group);
  EXPECT_EQ(copy.GetLogin(), XOBRA_CString(u"G"));
  EXPECT_EQ(copy.GetService(), 0);
  EXPECT_EQ(copy.GetServerId(), 3);
  EXPECT_TRUE(copy.IsCollapsed());
  EXPECT_TRUE(copy.GetBigAvatarUrl().IsEmpty());
  EXPECT_NE(copy.GetContacts(), group->GetContacts());
  auto cloned = copy.GetContacts()->FindContact(XOBRA_CString(u"a"));
  ASSERT_TRUE(cloned);
  EXPECT_NE(cloned, contact);
  EXPECT_TRUE(cloned->GetPhones().empty());
}

TEST(CContactsListTest, AddKeepsTheFirstAndRemoveErases) {
  auto session = FakeSession::Create();
  CContactsList list;
  auto first = session->CreateContact(session->CreateUserStatus(1));
  first->SetLogin(XOBRA_CString(u"a"));
  auto second = session->CreateContact(session->CreateUserStatus(1));
  second->SetLogin(XOBRA_CString(u"a"));
  // A list holds one contact per login: the first stays, and the second and the null are ignored.
  list.AddContact(first);
  list.AddContact(second);
  list.AddContact(nullptr);
  EXPECT_EQ(list.GetCount(), 1u);
  EXPECT_EQ(list.FindContact(XOBRA_CString(u"a")), first);
  EXPECT_FALSE(list.FindContact(XOBRA_CString(u"A")));
  // Logins are compared with their case, so this removes nothing.
  list.RemoveContact(XOBRA_CString(u"A"));
  EXPECT_EQ(list.GetCount(), 1u);
  list.RemoveContact(XOBRA_CString(u"a"));
  EXPECT_EQ(list.GetCount(), 0u);
}

// --- tree operations ---

TEST_F(XobraContactsTreeTest, InsertAndFindGroups) {
  auto g1 = MakeGroup(u"G");
  auto g2 = MakeGroup(u"G");
  tree.InsertItem(g1);
  // The key is taken, so this group is dropped and the first stays under it; the caller still
  // holds an object that is not in the tree.
  tree.InsertItem(g2);
  EXPECT_EQ(tree.GetGroups().size(), 1u);
  EXPECT_EQ(tree.FindGroup(XOBRA_CString(u"G")), g1);
  EXPECT_FALSE(tree.FindGroup(XOBRA_CString(u"g")));
}

TEST_F(XobraContactsTreeTest, AddSetsGroupIdAndKeepsFirstLogin) {
  auto g1 = MakeGroup(u"G1", 1, 11);
  auto g2 = MakeGroup(u"G2", 1, 22);
  tree.InsertItem(g1);
  tree.InsertItem(g2);
  auto a = Contact(u"a");
  auto a2 = Contact(u"a");
  tree.AddContact(a, g1);
  EXPECT_EQ(a->GetGroupId(), 11);
  // The login is already in the index, which keeps the first contact, yet the second still joins
  // its group and gets that group's server id. The total counts places in groups, hence 2 for one
  // login.
  tree.AddContact(a2, g2);
  EXPECT_EQ(a2->GetGroupId(), 22);
  EXPECT_EQ(tree.FindContactByLogin(XOBRA_CString(u"a")), a);
  EXPECT_EQ(g2->GetContacts()->FindContact(XOBRA_CString(u"a")), a2);
  EXPECT_EQ(tree.CountContacts(), 2u);
}

TEST_F(XobraContactsTreeTest, RemoveTable) {
  // The count includes y, which stays in every row. With x in both groups there are three places,
  // and removing x clears two of them, leaving 1.
  struct Case {
    const char* name;
    std::vector<int> groupsOfX;  // groups (0, 1) holding login "x"
    bool inIndexOnly;            // "x" only in the login map
    const char16_t* removed;
    std::size_t contactsAfter;
    bool xFoundAfter;
  } cases[] = {
      {"in one group", {0}, false, u"x", 1, false},
      {"double membership", {0, 1}, false, u"x", 1, false},
      {"in no group", {}, false, u"x", 1, false},
      {"other login", {0}, false, u"z", 2, true},
      {"case differs", {0}, false, u"X", 2, true},
  };
  for (const auto& c : cases) {
    XOBRA_CContactsTree t(session.get());
    auto g0 = MakeGroup(u"G0");
    auto g1 = MakeGroup(u"G1");
    t.InsertItem(g0);
    t.InsertItem(g1);
    t.AddContact(Contact(u"y"), g1);
    auto x = Contact(u"x");
    for (int g : c.groupsOfX) t.AddContact(x, g == 0 ? g0 : g1);
    // The call answers true even when the login is nowhere in the tree, so the result does not
    // tell whether something was removed.
    EXPECT_TRUE(t.RemoveContact(XOBRA_CString(c.removed))) << c.name;
    EXPECT_EQ(t.CountContacts(), c.contactsAfter) << c.name;
    EXPECT_EQ(static_cast<bool>(t.FindContactByLogin(XOBRA_CString(u"x"))), c.xFoundAfter) << c.name;
    EXPECT_TRUE(t.FindContactByLogin(XOBRA_CString(u"y"))) << c.name;
  }
}

TEST_F(XobraContactsTreeTest, MoveTable) {
  auto g0 = MakeGroup(u"G0", 1, 1);
  auto g1 = MakeGroup(u"G1", 1, 2);
  tree.InsertItem(g0);
  tree.InsertItem(g1);
  auto x = Contact(u"x");
  tree.AddContact(x, g0);

  // The contact leaves whichever groups hold it and takes over the server id of the new one, from
  // 1 to 2.
  EXPECT_TRUE(tree.MoveContact(x, g1));
  EXPECT_EQ(g0->GetContactCount(), 0u);
  EXPECT_EQ(g1->GetContactCount(), 1u);
  EXPECT_EQ(x->GetGroupId(), 2);
  EXPECT_EQ(tree.FindContactByLogin(XOBRA_CString(u"x")), x);

  EXPECT_TRUE(tree.MoveContact(x, g1));  // into its own group: stays once
  EXPECT_EQ(g1->GetContactCount(), 1u);
  EXPECT_EQ(tree.CountContacts(), 1u);

  tree.AddContact(x, g0);  // double membership, then a move gathers it in one group
  EXPECT_EQ(tree.CountContacts(), 2u);
  EXPECT_TRUE(tree.MoveContact(x, g0));
  EXPECT_EQ(tree.CountContacts(), 1u);
  EXPECT_EQ(g0->GetContactCount(), 1u);
  EXPECT_EQ(x->GetGroupId(), 1);
}

TEST_F(XobraContactsTreeTest, FindByLoginAndPhone) {
  auto g = MakeGroup(u"G");
  tree.InsertItem(g);
  auto a = Contact(u"a@velkin.ua");
  a->AddPhone(0, XOBRA_CString(u"+380501112233"));
  auto b = Contact(u"+380441234567");
  auto c = Contact(u"c@velkin.ua");
  // This number is only in the profile, and the contact after it has no profile at all, so the
  // phone search has to look there and also cope with null.
  c->GetUserInfo()->AddPhone(3, XOBRA_CString(u"0501112244"));
  auto d = Contact(u"d@velkin.ua");
  d->SetUserInfo(nullptr);
  tree.AddContact(a, g);
  tree.AddContact(b, g);
  tree.AddContact(c, g);
  tree.AddContact(d, g);

  // Numbers are compared as written, without removing blanks or hyphens. The phone search also
  // tries the logins, which is why even a login that is no number finds its contact there.
  struct Case {
    const char16_t* key;
    std::shared_ptr<XOBRA_CCLContact> byPhone;
    std::shared_ptr<XOBRA_CCLContact> byLogin;
  } cases[] = {
      {u"+380501112233", a, nullptr},
      {u"+380 50 111 2233", nullptr, nullptr},   // written with blanks: no match
      {u"+380-501112233", nullptr, nullptr},
      {u"+380441234567", b, b},                  // a login, found through the login map
      {u"0501112244", c, nullptr},               // through the profile's phones
      {u"a@velkin.ua", a, a},
      {u"A@velkin.ua", nullptr, nullptr},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(tree.FindContactByPhone(XOBRA_CString(k.key)), k.byPhone)
        << XOBRA_CString(k.key).GetMultiByte(CP_UTF8);
    EXPECT_EQ(tree.FindContactByLogin(XOBRA_CString(k.key)), k.byLogin)
        << XOBRA_CString(k.key).GetMultiByte(CP_UTF8);
  }
}

TEST_F(XobraContactsTreeTest, SessionFindContactChoosesByKeyForm) {
  auto& list = session->ContactList();
  auto g = MakeGroup(u"G");
  list.InsertItem(g);
  auto a = Contact(u"a@velkin.ua");
  a->AddPhone(0, XOBRA_CString(u"+380501112233"));
  // This contact has the login of the other as its phone number, so a phone search for that key
  // could hit the wrong one; the form of the key has to select the search by login.
  auto odd = Contact(u"12345");
  odd->AddPhone(0, XOBRA_CString(u"a@velkin.ua"));
  list.AddContact(a, g);
  list.AddContact(odd, g);
  EXPECT_EQ(session->FindContact(XOBRA_CString(u"+380501112233")), a);
  EXPECT_EQ(session->FindContact(XOBRA_CString(u"a@velkin.ua")), a);
  EXPECT_EQ(session->FindContact(XOBRA_CString(u"12345")), odd);  // no phone number form: by login
  EXPECT_FALSE(session->FindContact(XOBRA_CString(u"0501112233")));
}

TEST_F(XobraContactsTreeTest, CountUserGroups) {
  tree.InsertItem(MakeGroup(u"Friends", 1));
  tree.InsertItem(MakeGroup(u"Not in list", 1));
  tree.InsertItem(MakeGroup(XOBRA_CCLGroup::kTemporaryGroup, 1));
  tree.InsertItem(MakeGroup(XOBRA_CCLGroup::kIgnoreGroup, 1));
  tree.InsertItem(MakeGroup(u"Phones", 8));
  // Friends counts; "Not in list" fails by its key and Phones by its service. A total of 2
  // therefore means that exactly one of the two reserved groups above counts as a user group.
  EXPECT_EQ(tree.CountUserGroups(), 2u);
}

TEST_F(XobraContactsTreeTest, IsFreshAroundItsLimit) {
  EXPECT_FALSE(tree.IsFresh());  // never saved
  platform::Clock::SetForTest(kSaveTicks);
  // Writing the tree stamps the save time from the clock; the record itself is not needed here.
  tree.WriteToTLV(std::make_shared<CTLV_Object>(0));
  EXPECT_EQ(tree.GetSaveTime(), kSaveTicks);
  // The age is cut to whole seconds and may be at most 360, so one tick short of 361 seconds still
  // passes. A save time in the future fails even by one tick, so the sign has to be judged before
  // the division, which would turn -1 into 0.
  struct Case {
    std::int64_t offset;
    bool fresh;
  } cases[] = {
      {0, true},
      {360 * kSecond, true},
      {361 * kSecond - 1, true},  // 360 whole seconds
      {361 * kSecond, false},
      {-1, false},  // a save time in the future
      {-kSecond, false},
  };
  for (const auto& c : cases) {
    platform::Clock::SetForTest(kSaveTicks + c.offset);
    EXPECT_EQ(tree.IsFresh(), c.fresh) << c.offset;
  }
}

TEST_F(XobraContactsTreeTest, IsFreshWithAnySaveTimeFromTheCache) {
  // A cache holding only a save time (tag 25) and an empty tag 4; the save
  // times are the extremes of the signed range, the clock is a real date.
  struct Case {
    // Stored with the highest byte first. With the positive clock of the first two rows, now minus
    // save time exceeds the signed 64-bit range, which is undefined in C++, so the age cannot come
    // from a plain signed subtraction.
    std::uint8_t saveTime[8];
    std::int64_t now;
    bool fresh;
  } cases[] = {
      {{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, kSaveTicks, false},  // the most negative
      {{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, kSaveTicks, false},
      {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kSaveTicks, false},  // far in the future
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, true},           // -1: one tick before now
  };
  for (const auto& c : cases) {
    // A record is a two-byte tag and a four-byte length, then the value. The root holds 6 + 8
    // bytes of save time and the 6 of an empty group record, hence 20, or 0x14.
    Bytes image = {0x00, 0x00, 0x00, 0x00, 0x00, 0x14,  // root: tag 0, 20 bytes
                   0x00, 0x19, 0x00, 0x00, 0x00, 0x08};  // 25 save time, 8 bytes
    image.insert(image.end(), std::begin(c.saveTime), std::end(c.saveTime));
    image.insert(image.end(), {0x00, 0x04, 0x00, 0x00, 0x00, 0x00});  // 4 groups, empty
    XOBRA_CContactsTree loaded(session.get());
    ASSERT_TRUE(loaded.ReadFromTLV(TlvRecordOf(image)));
    platform::Clock::SetForTest(c.now);
    EXPECT_EQ(loaded.IsFresh(), c.fresh) << loaded.GetSaveTime();
  }
}

TEST_F(XobraContactsTreeTest, AssignSharesGroupsAndLogins) {
  auto other = std::make_shared<XOBRA_CContactsTree>(nullptr);
  auto g = MakeGroup(u"G");
  other->InsertItem(g);
  other->AddContact(Contact(u"a"), g);
  platform::Clock::SetForTest(kSaveTicks);
  tree.WriteToTLV(std::make_shared<CTLV_Object>(0));
  tree.Assign(other);
  EXPECT_EQ(tree.FindGroup(XOBRA_CString(u"G")), g);
  EXPECT_TRUE(tree.FindContactByLogin(XOBRA_CString(u"a")));
  // Both trees now point to one login index, while session and save time remain the tree's own.
  EXPECT_EQ(tree.GetIndex(), other->GetIndex());
  EXPECT_EQ(tree.GetSession(), session.get());
  EXPECT_EQ(tree.GetSaveTime(), kSaveTicks);
  // The groups map is a copy: a group added later to one tree is not in the other.
  other->InsertItem(MakeGroup(u"H"));
  EXPECT_FALSE(tree.FindGroup(XOBRA_CString(u"H")));
}

// --- cache form ---

// One group "G" (service 1, not collapsed) holding one Velkin contact "a"
// (nick "b", unread 2, offline, one phone "5" of kind 0), saved at
// 0x0102030405060708, written out from the tag tables.
const Bytes kTinyTree = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0xF4,                                      // root: tag 0, 244 bytes
    0x00, 0x19, 0x00, 0x00, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 25 save time
    0x00, 0x04, 0x00, 0x00, 0x00, 0xE0,                                      // 4 groups, 224 bytes
    0x00, 0x03, 0x00, 0x00, 0x00, 0xDA,                                      //  3 group, 218 bytes
    0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x47, 0x00,                          //   5 key "G"
    0x00, 0x06, 0x00, 0x00, 0x00, 0x02, 0x47, 0x00,                          //   6 name "G"
    0x00, 0x07, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01,              //   7 service 1
    0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,              //   8 collapsed 0
    0x00, 0x09, 0x00, 0x00, 0x00, 0xB0,                                      //   9 contacts, 176 bytes
    0x00, 0x0A, 0x00, 0x00, 0x00, 0xAA,                                      //    10 contact, 170 bytes
    0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x61, 0x00,                          //     16 login "a"
    0x00, 0x11, 0x00, 0x00, 0x00, 0x02, 0x62, 0x00,                          //     17 nick "b"
    0x00, 0x0B, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,              //     11 ignored
    0x00, 0x0C, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,              //     12 invisible
    0x00, 0x0D, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,              //     13 always visible
    0x00, 0x0E, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01,              //     14 service 1
    0x00, 0x0F, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02,              //     15 unread 2
    0x00, 0x16, 0x00, 0x00, 0x00, 0x00,                                      //     22 avatar ""
    0x00, 0x17, 0x00, 0x00, 0x00, 0x00,                                      //     23 big avatar ""
    0x00, 0x18, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01,              //     24 status 1
    0x00, 0x2E, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,              //     46 features 0
    0x00, 0x44, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,              //     68 temporary
    0x00, 0x45, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,              //     69 suggestion
    0x00, 0x47, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,              //     71 group chat
    0x00, 0x12, 0x00, 0x00, 0x00, 0x18,                                      //     18 phones, 24 bytes
    0x00, 0x13, 0x00, 0x00, 0x00, 0x12,                                      //      19 phone, 18 bytes
    0x00, 0x14, 0x00, 0x00, 0x00, 0x02, 0x35, 0x00,                          //       20 number "5"
    0x00, 0x15, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,              //       21 kind 0
    0x00, 0x1A, 0x00, 0x00, 0x00, 0x06,                                      //     26 microblog, 6 bytes
    0x00, 0x1B, 0x00, 0x00, 0x00, 0x00,                                      //      27 text ""
};

TEST_F(XobraContactsTreeTest, TinyTreeImage) {
  // Server id 7 has no record in the image, since the cache leaves it out.
  auto g = MakeGroup(u"G", 1, 7);
  tree.InsertItem(g);
  auto a = Contact(u"a");
  a->SetNick(XOBRA_CString(u"b"));
  a->SetUnreadCounter(2);
  a->AddPhone(0, XOBRA_CString(u"5"));
  tree.AddContact(a, g);
  platform::Clock::SetForTest(kSaveTicks);
  auto root = std::make_shared<CTLV_Object>(0);
  tree.WriteToTLV(root);
  // Compared byte for byte, so order counts too. Numbers are written with the highest byte first,
  // strings as UTF-16 with the lowest first. A new or longer record changes the length of each
  // record around it: two more bytes in the login would raise 170, 176, 218, 224 and 244 alike.
  EXPECT_EQ(TlvBytes(root), kTinyTree);
}

TEST_F(XobraContactsTreeTest, TinyTreeLoads) {
  ASSERT_TRUE(tree.ReadFromTLV(TlvRecordOf(kTinyTree)));
  EXPECT_EQ(tree.GetSaveTime(), kSaveTicks);
  auto g = tree.FindGroup(XOBRA_CString(u"G"));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->GetService(), 1);
  EXPECT_FALSE(g->IsCollapsed());
  auto a = tree.FindContactByLogin(XOBRA_CString(u"a"));
  ASSERT_TRUE(a);
  // Group and index have to hold the same object, or a change made through one would not show
  // through the other.
  EXPECT_EQ(g->GetContacts()->FindContact(XOBRA_CString(u"a")), a);
  EXPECT_NE(dynamic_cast<CVelkinContact*>(a.get()), nullptr);
  EXPECT_EQ(a->GetNick(), XOBRA_CString(u"b"));
  EXPECT_EQ(a->GetUnreadCounter(), 2);
  EXPECT_EQ(a->GetStatus()->GetCode(), 1);
  ASSERT_EQ(a->GetPhones().size(), 1u);
  EXPECT_EQ(a->GetPhones()[0].number, XOBRA_CString(u"5"));
  // The fake session remembers the code it was last asked for, which shows that the loader obtains
  // the status from the session.
  EXPECT_EQ(session->lastStatusCode, 1);
  EXPECT_EQ(a->GetIM().get(), session.get());
}

TEST_F(XobraContactsTreeTest, EmptyTreeImage) {
  platform::Clock::SetForTest(kSaveTicks);
  auto root = std::make_shared<CTLV_Object>(0);
  tree.WriteToTLV(root);
  // The group record is written even when there are no groups, so an empty tree still gives a root
  // of 20 bytes.
  EXPECT_EQ(TlvBytes(root), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x14,                                  //
                                  0x00, 0x19, 0x00, 0x00, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8,          //
                                  0x00, 0x04, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(XobraContactsTreeTest, WholeTreeRoundTrip) {
  auto friends = MakeGroup(u"Friends", 1, 3);
  friends->SetCollapsed(true);
  auto suggest = MakeGroup(XOBRA_CCLGroup::kSuggestGroup, 1, 9);
  auto empty = MakeGroup(u"Empty", 0);
  tree.InsertItem(friends);
  tree.InsertItem(suggest);
  tree.InsertItem(empty);
  auto a = Contact(u"a");
  a->GetStatus()->SetCode(6);
  a->GetStatus()->SetFeatureFlags(4);
  a->GetUserInfo()->SetNick(XOBRA_CString(u"not cached outside the suggestion group"));
  auto s = Contact(u"s");
  s->SetSuggestion(true);
  s->GetUserInfo()->SetFirstName(XOBRA_CString(u"Sue"));
  auto both = Contact(u"both");
  tree.AddContact(a, friends);
  tree.AddContact(s, suggest);
  tree.AddContact(both, friends);
  tree.AddContact(both, suggest);
  platform::Clock::SetForTest(kSaveTicks);
  auto root = std::make_shared<CTLV_Object>(0);
  tree.WriteToTLV(root);

  auto other = FakeSession::Create();
  XOBRA_CContactsTree loaded(other.get());
  ASSERT_TRUE(loaded.ReadFromTLV(TlvRecordOf(TlvBytes(root))));
  EXPECT_EQ(loaded.GetSaveTime(), kSaveTicks);
  EXPECT_EQ(loaded.GetGroups().size(), 3u);
  EXPECT_EQ(loaded.CountContacts(), 4u);
  // One object in two groups is written twice and becomes two objects on loading, which is why
  // four contacts are made for three logins.
  EXPECT_EQ(other->contactsMade, 4);
  auto lf = loaded.FindGroup(XOBRA_CString(u"Friends"));
  ASSERT_TRUE(lf);
  EXPECT_TRUE(lf->IsCollapsed());
  EXPECT_EQ(lf->GetService(), 1);
  EXPECT_EQ(lf->GetServerId(), 0);  // not cached
  EXPECT_EQ(loaded.FindGroup(XOBRA_CString(u"Empty"))->GetService(), 0);
  auto la = loaded.FindContactByLogin(XOBRA_CString(u"a"));
  ASSERT_TRUE(la);
  EXPECT_EQ(la->GetStatus()->GetCode(), 6);
  EXPECT_EQ(la->GetStatus()->GetFeatureFlags(), 4u);
  // The profile of a contact in an ordinary group does not come back, whereas the one in the
  // suggestion group below does.
  EXPECT_TRUE(la->GetUserInfo()->GetNick().IsEmpty());
  auto ls = loaded.FindGroup(XOBRA_CString(XOBRA_CCLGroup::kSuggestGroup))
                ->GetContacts()
                ->FindContact(XOBRA_CString(u"s"));
  ASSERT_TRUE(ls);
  EXPECT_TRUE(ls->IsSuggestion());
  EXPECT_EQ(ls->GetUserInfo()->GetFirstName(), XOBRA_CString(u"Sue"));
  // A loaded contact takes its group id from a server id that is not cached, so it is 0 here
  // instead of 9.
  EXPECT_EQ(ls->GetGroupId(), 0);
}

TEST_F(XobraContactsTreeTest, SuggestionContactsStartWithStatusZero) {
  auto suggest = MakeGroup(XOBRA_CCLGroup::kSuggestGroup, 1);
  auto plain = MakeGroup(u"Plain", 1);
  tree.InsertItem(suggest);
  tree.InsertItem(plain);
  // Without a status no tag 24 is cached, so the status given at creation shows.
  auto s = Contact(u"s");
  s->SetStatus(nullptr);
  auto p = Contact(u"p");
  p->SetStatus(nullptr);
  tree.AddContact(s, suggest);
  tree.AddContact(p, plain);
  auto root = std::make_shared<CTLV_Object>(0);
  tree.WriteToTLV(root);
  auto other = FakeSession::Create();
  XOBRA_CContactsTree loaded(other.get());
  ASSERT_TRUE(loaded.ReadFromTLV(TlvRecordOf(TlvBytes(root))));
  auto ls = loaded.FindContactByLogin(XOBRA_CString(u"s"));
  auto lp = loaded.FindContactByLogin(XOBRA_CString(u"p"));
  ASSERT_TRUE(ls && lp);
  // Without a record the loader's own choice remains: 0 inside the suggestion group and 1 in the
  // other.
  EXPECT_EQ(ls->GetStatus()->GetCode(), 0);
  EXPECT_EQ(lp->GetStatus()->GetCode(), 1);
}

TEST_F(XobraContactsTreeTest, LoadWithoutSessionDoesNothing) {
  XOBRA_CContactsTree orphan(nullptr);
  // The same image loads elsewhere, so the refusal comes from the absent session alone, and
  // neither groups nor save time are taken from it.
  EXPECT_FALSE(orphan.ReadFromTLV(TlvRecordOf(kTinyTree)));
  EXPECT_TRUE(orphan.GetGroups().empty());
  EXPECT_EQ(orphan.GetSaveTime(), 0);
}

TEST_F(XobraContactsTreeTest, UnknownRootRecordsAreSkipped) {
  auto root = std::make_shared<CTLV_Object>(0);
  // Unknown tags are passed over at both levels and do not make the load fail, unlike a length
  // that does not fit.
  root->WriteString(77, XOBRA_CString(u"junk"));
  auto groups = std::make_shared<CTLV_Object>(4);
  groups->WriteUInt32(9, 1);  // not a group record
  root->AddChild(groups);
  EXPECT_TRUE(tree.ReadFromTLV(TlvRecordOf(TlvBytes(root))));
  EXPECT_TRUE(tree.GetGroups().empty());
}

TEST_F(XobraContactsTreeTest, TruncatedRecordsAreRefused) {
  // Every cut of the root's payload, with the root's length made to fit, so
  // that only the nested records are cut short.
  const std::size_t payload = kTinyTree.size() - 6;
  for (std::size_t cut = 0; cut <= payload; ++cut) {
    // Keeps the root header and the first cut bytes, then writes the new length into bytes 2 to 5,
    // highest first.
    Bytes bytes(kTinyTree.begin(), kTinyTree.begin() + 6 + cut);
    bytes[2] = static_cast<std::uint8_t>(cut >> 24);
    bytes[3] = static_cast<std::uint8_t>(cut >> 16);
    bytes[4] = static_cast<std::uint8_t>(cut >> 8);
    bytes[5] = static_cast<std::uint8_t>(cut);
    XOBRA_CContactsTree t(session.get());
    // Cut 0 leaves an empty root, 14 ends after the save time (6 + 8 bytes) and 244 is the full
    // payload. A cut of 20 leaves the group header announcing 224 bytes with none behind it.
    const bool whole = cut == 0 || cut == 14 || cut == payload;  // ends between root records
    EXPECT_EQ(t.ReadFromTLV(TlvRecordOf(bytes)), whole) << cut;
    // A failed load leaves no trace: at cut 20 the save time was complete, yet it stays 0. What
    // has been read must not remain in the tree when a later record turns out short.
    if (!whole) {
      EXPECT_TRUE(t.GetGroups().empty()) << cut;
      EXPECT_EQ(t.GetIndex()->GetCount(), 0u) << cut;
      EXPECT_EQ(t.GetSaveTime(), 0) << cut;
    }
  }
}

TEST_F(XobraContactsTreeTest, DamagedLengthsAreRefused) {
  // Offsets of the length fields of nested records in the tiny image.
  const std::size_t lengthFields[] = {22, 28, 70, 76, 210, 216, 240, 246};
  // The pairs belong, in order, to groups and group, contacts and contact, phones and phone,
  // microblog and text. They have to be worked out again if the image changes.
  for (std::size_t at : lengthFields) {
    Bytes bytes = kTinyTree;
    // This is the lowest of the four length bytes; none of these is 0xFF, so adding one never
    // carries. 224 becomes 225, for example, which is one more than its parent has left.
    bytes[at + 3] = static_cast<std::uint8_t>(bytes[at + 3] + 1);  // one byte too long
    XOBRA_CContactsTree t(session.get());
    EXPECT_FALSE(t.ReadFromTLV(TlvRecordOf(bytes))) << at;
    EXPECT_TRUE(t.GetGroups().empty()) << at;
  }
}

TEST_F(XobraContactsTreeTest, AnyCorruptByteNeverCrashes) {
  // The root header is left alone, so only the records inside it are changed. The result is not
  // checked, as some changes, such as another letter in a name, still give a valid image; the test
  // is that loading returns and finds one contact at most.
  for (std::size_t at = 6; at < kTinyTree.size(); ++at) {
    for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
      Bytes bytes = kTinyTree;
      bytes[at] = value;
      XOBRA_CContactsTree t(session.get());
      t.ReadFromTLV(TlvRecordOf(bytes));
      EXPECT_LE(t.CountContacts(), 1u);
    }
  }
}

TEST_F(XobraContactsTreeTest, DuplicateGroupRecordsMerge) {
  auto root = std::make_shared<CTLV_Object>(0);
  auto groups = std::make_shared<CTLV_Object>(4);
  for (const char16_t* login : {u"a", u"b"}) {
    auto group = std::make_shared<CTLV_Object>(3);
    group->WriteString(5, XOBRA_CString(u"G"));
    group->WriteString(6, XOBRA_CString(u"G"));
    group->WriteUInt32(7, 1);
    group->WriteUInt32(8, 0);
    auto contacts = std::make_shared<CTLV_Object>(9);
    auto contact = std::make_shared<CTLV_Object>(10);
    contact->WriteString(16, XOBRA_CString(login));
    contacts->AddChild(contact);
    group->AddChild(contacts);
    groups->AddChild(group);
  }
  root->AddChild(groups);
  ASSERT_TRUE(tree.ReadFromTLV(TlvRecordOf(TlvBytes(root))));
  // Loading adds the second record's contact to the group that already exists, whereas InsertItem
  // simply drops a second group of the same key.
  ASSERT_EQ(tree.GetGroups().size(), 1u);
  EXPECT_EQ(tree.FindGroup(XOBRA_CString(u"G"))->GetContactCount(), 2u);
}

// --- GUI form ---

TEST_F(XobraContactsTreeTest, ContainerForm) {
  auto friends = MakeGroup(u"Friends", 1);
  auto suggest = MakeGroup(XOBRA_CCLGroup::kSuggestGroup, 1);
  tree.InsertItem(friends);
  tree.InsertItem(suggest);
  tree.AddContact(Contact(u"a"), friends);
  tree.AddContact(Contact(u"s"), suggest);

  // The entries are keyed by group. In the plain form the profile is left out for Friends but
  // written for the suggestion group; the variant with info writes it for Friends as well.
  auto c = platform::make<GUI::CValueContainer>();
  tree.WriteToContainer(c);
  EXPECT_EQ(c->GetCount(), 2u);
  auto fc = platform::as<GUI::CValueContainer>(c->GetValue(u"Friends"));
  ASSERT_TRUE(fc);
  EXPECT_EQ(fc->GetCount(), 5u);
  auto fa = platform::as<GUI::CValueContainer>(platform::as<GUI::CValueContainer>(fc->GetValue(u"contacts"))->GetValue(u"a"));
  ASSERT_TRUE(fa);
  EXPECT_FALSE(fa->GetValue(u"contact_info"));
  auto sc = platform::as<GUI::CValueContainer>(c->GetValue(XOBRA_CCLGroup::kSuggestGroup));
  ASSERT_TRUE(sc);
  auto ss = platform::as<GUI::CValueContainer>(platform::as<GUI::CValueContainer>(sc->GetValue(u"contacts"))->GetValue(u"s"));
  ASSERT_TRUE(ss);
  EXPECT_TRUE(ss->GetValue(u"contact_info"));

  auto all = platform::make<GUI::CValueContainer>();
  tree.WriteToContainerWithInfo(all);
  auto fa2 = platform::as<GUI::CValueContainer>(platform::as<GUI::CValueContainer>(
      platform::as<GUI::CValueContainer>(all->GetValue(u"Friends"))->GetValue(u"contacts"))->GetValue(u"a"));
  ASSERT_TRUE(fa2);
  EXPECT_TRUE(fa2->GetValue(u"contact_info"));
}

}  // namespace

namespace {

TEST_F(XobraContactsTreeTest, RemoveGroupDropsItsContactsUnlessAnotherGroupHoldsThem) {
  auto a = MakeGroup(u"A");
  auto b = MakeGroup(u"B");
  tree.InsertItem(a);
  tree.InsertItem(b);
  auto only = Contact(u"only");
  auto shared = Contact(u"shared");
  tree.AddContact(only, a);
  tree.AddContact(shared, a);
  // Two places for one contact: the index may forget a login only when its last group is gone.
  tree.AddContact(shared, b);
  // Unlike RemoveContact, this tells the caller when there was nothing to remove.
  EXPECT_FALSE(tree.RemoveGroup(XOBRA_CString(u"none")));
  EXPECT_TRUE(tree.RemoveGroup(XOBRA_CString(u"A")));
  EXPECT_EQ(tree.FindGroup(XOBRA_CString(u"A")), nullptr);
  EXPECT_EQ(tree.FindContactByLogin(XOBRA_CString(u"only")), nullptr);
  EXPECT_EQ(tree.FindContactByLogin(XOBRA_CString(u"shared")), shared);
  EXPECT_EQ(tree.GetGroups().size(), 1u);
}

TEST_F(XobraContactsTreeTest, RenameGroupMovesItToItsNewKey) {
  auto a = MakeGroup(u"A", 1, 3);
  tree.InsertItem(a);
  tree.InsertItem(MakeGroup(u"B"));
  tree.AddContact(Contact(u"c"), a);
  // A taken key or a missing group changes nothing.
  EXPECT_FALSE(tree.RenameGroup(XOBRA_CString(u"A"), XOBRA_CString(u"B")));
  EXPECT_FALSE(tree.RenameGroup(XOBRA_CString(u"X"), XOBRA_CString(u"Y")));
  EXPECT_EQ(tree.FindGroup(XOBRA_CString(u"A")), a);
  // The same group object is filed under the new key, with login and nick both changed, while its
  // server id and its contact's index entry stay.
  EXPECT_TRUE(tree.RenameGroup(XOBRA_CString(u"A"), XOBRA_CString(u"Z")));
  EXPECT_EQ(tree.FindGroup(XOBRA_CString(u"A")), nullptr);
  ASSERT_EQ(tree.FindGroup(XOBRA_CString(u"Z")), a);
  EXPECT_EQ(a->GetLogin(), XOBRA_CString(u"Z"));
  EXPECT_EQ(a->GetNick(), XOBRA_CString(u"Z"));
  EXPECT_EQ(a->GetServerId(), 3);
  EXPECT_NE(tree.FindContactByLogin(XOBRA_CString(u"c")), nullptr);
}

}  // namespace
