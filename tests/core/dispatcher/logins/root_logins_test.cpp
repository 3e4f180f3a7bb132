/*
 * Tests the list of root accounts: its container and XML forms, its lookups, the sessions it
 * starts and its merge with a list sent by the GUI. Each test builds records, hands them to an
 * XOBRA_CIMRootLogins and reads the result back by Find, by GetLogins or as the compact text of
 * Logins, such as "velkin:a,tazu:b". The fixture puts a recording store in place, so a save made
 * by Merge or UpdateLogin can be counted and its list examined. In the merge tests, Stored and
 * FromGui build the lists, and Children shows what became of an account's children.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher/logins/im_root_logins.h"
#include "core/dispatcher/logins/tazu_login.h"
#include "core/dispatcher/logins/velkin_login.h"
#include "login_test_support.h"

namespace {

using namespace login_test;
using platform::String;

// Common ground of the tests. Members are built in the order they are declared and destroyed in
// reverse, so store_ must stay above scoped_, which is constructed from it.
class RootLoginsTest : public ::testing::Test {
 protected:
  RootLoginsTest() : store_(std::make_shared<RecordingStore>()), scoped_(store_) {}

  KeyFolder keys_;
  std::shared_ptr<RecordingStore> store_;
  ScopedStore scoped_;
};

// ---------------------------------------------------------------- forms

TEST_F(RootLoginsTest, ContainerRoundTripWithChildren) {
  XOBRA_CIMRootLogins list;
  auto v = Velkin(u"anna@velkin.ua");
  // The child travels inside its parent's record. That is why three accounts give two container
  // entries below, and two root records after reading back.
  v->AddChild(Tazu(u"111"));
  v->SetActive(true);
  list.Add(v);
  list.Add(Tazu(u"222"));

  auto c = NewContainer();
  list.WriteToContainer(c);
  EXPECT_EQ(c->GetCount(), 2u);
  auto entry = platform::as<GUI::CValueContainer>(c->GetValue(String(u"velkin:anna@velkin.ua")));
  ASSERT_TRUE(entry);
  EXPECT_EQ(CString(entry, u"protocol"), u"velkin");

  XOBRA_CIMRootLogins back;
  back.ReadFromContainer(c);
  ASSERT_EQ(back.GetLogins().size(), 2u);
  // Find compares accounts, not objects: a newly made, inactive record with the same protocol and
  // login finds the active one.
  auto anna = back.Find(Velkin(u"anna@velkin.ua"));
  ASSERT_TRUE(anna);
  EXPECT_TRUE(anna->IsActive());
  // The password comes through although the record was never told to save it. The stored XML form
  // differs: there a record with s="0" is written with an empty p.
  EXPECT_EQ(Str(anna->GetPassword()), u"pw");
  ASSERT_EQ(anna->GetChildren().size(), 1u);
  EXPECT_EQ(Str(anna->GetChildren()[0]->GetLogin()), u"111");
  EXPECT_TRUE(back.Find(Tazu(u"222")));
}

TEST_F(RootLoginsTest, OneLoginOnBothNetworksStaysTwoAccounts) {
  // The protocol is part of the container key. With the login alone as key, the second account
  // would replace the first and the count would be 1.
  XOBRA_CIMRootLogins list;
  list.Add(Velkin(u"same@mail.example"));
  list.Add(Tazu(u"same@mail.example"));
  auto c = NewContainer();
  list.WriteToContainer(c);
  EXPECT_EQ(c->GetCount(), 2u);
  EXPECT_TRUE(platform::as<GUI::CValueContainer>(c->GetValue(String(u"tazu:same@mail.example"))));

  XOBRA_CIMRootLogins back;
  back.ReadFromContainer(c);
  ASSERT_EQ(back.GetLogins().size(), 2u);
  EXPECT_TRUE(back.Find(Velkin(u"same@mail.example")));
  EXPECT_TRUE(back.Find(Tazu(u"same@mail.example")));
}

TEST_F(RootLoginsTest, ContainerEntriesWithoutKnownProtocolAreSkipped) {
  // Of four entries two survive: "jabber" is no known protocol and the boxed number is no
  // container, while the entry without a login still gives a Tazu record with an empty one.
  auto c = NewContainer();
  auto unknown = NewContainer();
  Put(unknown, u"protocol", u"jabber");
  auto noLogin = NewContainer();
  Put(noLogin, u"protocol", u"tazu");
  auto good = NewContainer();
  Put(good, u"protocol", u"velkin");
  Put(good, u"login", u"ok");
  c->SetValue(String(u"a"), unknown);
  c->SetValue(String(u"b"), platform::box(std::int32_t{5}));
  c->SetValue(String(u"c"), noLogin);
  c->SetValue(String(u"d"), good);
  XOBRA_CIMRootLogins list;
  list.ReadFromContainer(c);
  ASSERT_EQ(list.GetLogins().size(), 2u);  // the empty login is kept
  EXPECT_TRUE(list.Find(Velkin(u"ok")));
  EXPECT_TRUE(list.Find(Tazu(u"")));
}

TEST_F(RootLoginsTest, StoredFormByHand) {
  // Pins the stored text to the letter, so the order of the attributes and the presence of empty
  // ones count too. A change here changes what is found in settings already written.
  XOBRA_CIMRootLogins list;
  auto v = Velkin(u"anna@velkin.ua");
  v->SetActive(true);
  v->SetAvatarUrl(S(u"av"));
  auto child = Tazu(u"111");
  child->SetInternalLogin(S(u"il"));
  v->AddChild(child);
  list.Add(v);
  list.Add(Velkin(u""));  // not written
  auto t = Tazu(u"222");
  // The session address and id are set on purpose: the expected element for "222" has no attribute
  // for them, because the list form leaves them out.
  t->SetSession(S(u"f"), S(u"sid"));
  list.Add(t);

  auto e = NewElement(u"logins");
  list.SaveToXml(e);
  EXPECT_EQ(e->GetXml().Str(),
            u"<logins>"
            u"<root_login l=\"anna@velkin.ua\" p=\"\" i=\"velkin\" w=\"av\" wb=\"\" n=\"\" s=\"0\" f=\"0\" a=\"1\">"
            u"<im_login tazu_il=\"il\" l=\"111\" p=\"\" i=\"tazu\" w=\"\" wb=\"\" n=\"\" s=\"0\" f=\"0\" a=\"0\"/>"
            u"</root_login>"
            u"<root_login l=\"222\" p=\"\" i=\"tazu\" w=\"\" wb=\"\" n=\"\" s=\"0\" f=\"0\" a=\"0\"/>"
            u"</logins>");
}

TEST_F(RootLoginsTest, StoredFormRoundTripWithChildrenAndSecrets) {
  XOBRA_CIMRootLogins list;
  // Only the parent is told to save its password. Its secrets must therefore survive the round
  // trip, while the child's password must not.
  auto t = Tazu(u"222", u"tazu-pw");
  t->SetSavePassword(true);
  t->SetToken(S(u"tok"));
  t->SetSessionKey(S(u"key"));
  t->AddChild(Velkin(u"child@velkin.ua", u"child-pw"));
  list.Add(t);
  list.Add(Velkin(u"second"));

  auto e = NewElement(u"logins");
  list.SaveToXml(e);
  const std::u16string xml = e->GetXml().Str();
  // The closing quote makes "tok" and "key" match the end of an attribute value. Without it they
  // would also match inside attribute names that contain "token" or "key".
  for (const char16_t* secret : {u"tazu-pw", u"tok\"", u"key\""}) EXPECT_EQ(xml.find(secret), std::u16string::npos);

  XOBRA_CIMRootLogins back;
  back.LoadFromXml(Parse(xml.c_str()));
  EXPECT_EQ(Logins(back), u"tazu:222,velkin:second");
  // Token and session key are read through the Tazu class, so the cast also proves that loading
  // picked the record class from the stored protocol.
  auto t2 = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(back.GetLogins()[0]);
  ASSERT_TRUE(t2);
  EXPECT_EQ(Str(t2->GetPassword()), u"tazu-pw");
  EXPECT_EQ(Str(t2->GetToken()), u"tok");
  EXPECT_EQ(Str(t2->GetSessionKey()), u"key");
  ASSERT_EQ(t2->GetChildren().size(), 1u);
  EXPECT_EQ(Str(t2->GetChildren()[0]->GetLogin()), u"child@velkin.ua");
  EXPECT_EQ(Str(t2->GetChildren()[0]->GetPassword()), u"");  // the child did not save its own
}

TEST_F(RootLoginsTest, StoredRecordsWithoutLoginOrProtocolAreNotLoaded) {
  // Six elements, one record: no login, an empty login, no protocol, the unknown "msn", then the
  // good "z", and last an element named login instead of root_login. The container reader is more
  // lenient and keeps an empty login.
  XOBRA_CIMRootLogins list;
  list.LoadFromXml(Parse(u"<logins><root_login i=\"velkin\"/><root_login l=\"\" i=\"tazu\"/>"
                         u"<root_login l=\"x\"/><root_login l=\"y\" i=\"msn\"/><root_login l=\"z\" i=\"tazu\"/>"
                         u"<login l=\"w\" i=\"tazu\"/></logins>"));
  EXPECT_EQ(Logins(list), u"tazu:z");
}

// ---------------------------------------------------------------- sessions

TEST_F(RootLoginsTest, CreateIMStartsTheFirstRecordWhenNoneIsActive) {
  // With no active record the first one is started together with its child, parent first. "second"
  // gets no session, so the host holds two.
  TestSessionFactories factories;
  TestHost host;
  // These addresses point at no object. They serve only to check that the same pointers reach the
  // session, so nothing on the way may dereference them.
  auto queue = reinterpret_cast<XOBRA_CMessageQueue*>(0x1000);
  auto dispatcher = reinterpret_cast<IIMRootDispatcher*>(0x2000);
  XOBRA_CIMRootLogins list;
  // An empty list has no record to start, which is reported as false.
  EXPECT_FALSE(list.CreateIM(&host, dispatcher, queue));

  auto first = Velkin(u"first");
  first->AddChild(Tazu(u"child"));
  list.Add(first);
  list.Add(Velkin(u"second"));
  EXPECT_TRUE(list.CreateIM(&host, dispatcher, queue));
  ASSERT_EQ(host.sessions.size(), 2u);
  EXPECT_EQ(Str(host.At(0)->record->GetLogin()), u"first");
  EXPECT_EQ(Str(host.At(1)->record->GetLogin()), u"child");
  EXPECT_EQ(Str(host.At(1)->record->GetProtocol()), u"tazu");
  EXPECT_EQ(host.At(0)->queue, queue);
  EXPECT_EQ(host.At(0)->dispatcher, dispatcher);
  // The session keeps its own copy of the record.
  EXPECT_NE(host.At(0)->record.get(), first.get());
}

TEST_F(RootLoginsTest, CreateIMStartsTheFirstActiveRecord) {
  // Both "b" and "c" are active; list order decides, so "b" runs and "c" does not. The inactive
  // "a" before them is passed over.
  TestSessionFactories factories;
  TestHost host;
  XOBRA_CIMRootLogins list;
  list.Add(Velkin(u"a"));
  auto b = Tazu(u"b");
  b->SetActive(true);
  list.Add(b);
  auto c = Velkin(u"c");
  c->SetActive(true);
  list.Add(c);
  EXPECT_TRUE(list.CreateIM(&host, nullptr, nullptr));
  ASSERT_EQ(host.sessions.size(), 1u);
  EXPECT_EQ(Str(host.At(0)->record->GetLogin()), u"b");
}

TEST_F(RootLoginsTest, CreateIMReusesTheSessionOfAnEarlierRecordOfTheRun) {
  TestSessionFactories factories;
  TestHost host;
  XOBRA_CIMRootLogins list;
  // Parent and child name the same account. The child finds the parent's session running, so no
  // second one is made; the session is given the child's login data instead, which is why its
  // password ends as "child-pw".
  auto parent = Velkin(u"same");
  auto child = Velkin(u"same", u"child-pw");
  child->AddChild(Tazu(u"never"));  // not visited: the session already ran
  parent->AddChild(child);
  list.Add(parent);
  EXPECT_TRUE(list.CreateIM(&host, nullptr, nullptr));
  ASSERT_EQ(host.sessions.size(), 1u);
  EXPECT_EQ(host.At(0)->loginDataUpdates, 1);
  EXPECT_EQ(Str(host.At(0)->record->GetPassword()), u"child-pw");
  // An update copies the record just as the start does, so the session does not share an object
  // with the list.
  EXPECT_NE(host.At(0)->record.get(), child.get());
}

TEST_F(RootLoginsTest, CreateIMWithoutARegisteredNetworkStartsNoSession) {
  // No session factories are set up in this test. The result is still true: it tells that a record
  // was chosen, not that a session came up.
  TestHost host;
  XOBRA_CIMRootLogins list;
  list.Add(Velkin(u"a"));
  EXPECT_TRUE(list.CreateIM(&host, nullptr, nullptr));
  EXPECT_TRUE(host.sessions.empty());
}

// ---------------------------------------------------------------- lookups

TEST_F(RootLoginsTest, ActiveLoginOperations) {
  XOBRA_CIMRootLogins list;
  list.Add(Velkin(u"a"));
  list.Add(Tazu(u"a"));
  list.Add(Velkin(u"b"));
  EXPECT_EQ(list.GetActiveLogin(), nullptr);
  // The protocol takes part in the match, so the Velkin record with the same login "a" must stay
  // inactive.
  EXPECT_TRUE(list.SetActiveLogin(Tazu(u"a")));
  ASSERT_TRUE(list.GetActiveLogin());
  EXPECT_EQ(Str(list.GetActiveLogin()->GetProtocol()), u"tazu");
  EXPECT_FALSE(list.GetLogins()[0]->IsActive());
  // Logins are compared with case, so "A" finds nothing. The failed call still takes the flag from
  // the record that had it, leaving no active login.
  EXPECT_FALSE(list.SetActiveLogin(Velkin(u"A")));
  EXPECT_EQ(list.GetActiveLogin(), nullptr);
  list.GetLogins()[2]->SetActive(true);
  list.ClearActive();
  EXPECT_EQ(list.GetActiveLogin(), nullptr);
  // Moving or clearing the active flag in this way does not save the list.
  EXPECT_TRUE(store_->saved.empty());
}

TEST_F(RootLoginsTest, CloneCopiesEveryRecord) {
  XOBRA_CIMRootLogins list;
  list.Add(Velkin(u"a"));
  list.Add(Tazu(u"b"));
  auto copy = list.Clone();
  EXPECT_EQ(Logins(*copy), u"velkin:a,tazu:b");
  // The copy holds its own record objects, so the nick set on it below cannot show up in the
  // source list.
  EXPECT_NE(copy->GetLogins()[0].get(), list.GetLogins()[0].get());
  copy->GetLogins()[0]->SetNick(S(u"x"));
  EXPECT_EQ(Str(list.GetLogins()[0]->GetNick()), u"");
}

// ---------------------------------------------------------------- merge

XOBRA_CIMRootLoginsPtr Stored() {
  // The common starting point of the merge tests. Each call builds new records, so one call can
  // play the stored list and another the GUI's, and edits to one leave the other alone.
  auto list = std::make_shared<XOBRA_CIMRootLogins>();
  auto v = Velkin(u"anna", u"pw-a");
  v->SetNick(S(u"Anna"));
  list->Add(v);
  auto t = Tazu(u"111", u"pw-t");
  t->SetToken(S(u"tok"));
  t->SetSessionKey(S(u"key"));
  t->SetSession(S(u"fetch"), S(u"sid"));
  list->Add(t);
  return list;
}

TEST_F(RootLoginsTest, MergeTable) {
  using Edit = void (*)(XOBRA_CIMRootLogins& gui);
  // One merge: edit alters the GUI's copy of Stored, saved tells whether the store must be called,
  // and logins is the merged list in order.
  struct Case {
    const char* name;
    Edit edit;
    bool saved;
    const char16_t* logins;
  };
  // A login that changes, even only in case, is a removal plus an addition at the end:
  // "velkin:anna,tazu:111" with the first renamed to "other" gives "tazu:111,velkin:other". A
  // differing nick is neither taken over nor a reason to save.
  const Case cases[] = {
      {"identical, none active", [](XOBRA_CIMRootLogins&) {}, false, u"velkin:anna,tazu:111"},
      {"identical, one active", [](XOBRA_CIMRootLogins& g) { g.GetLogins()[1]->SetActive(true); }, true,
       u"velkin:anna,tazu:111"},
      {"nick differs", [](XOBRA_CIMRootLogins& g) { g.GetLogins()[0]->SetNick(S(u"Other")); }, false,
       u"velkin:anna,tazu:111"},
      {"save password", [](XOBRA_CIMRootLogins& g) { g.GetLogins()[0]->SetSavePassword(true); }, true,
       u"velkin:anna,tazu:111"},
      {"registration", [](XOBRA_CIMRootLogins& g) { g.GetLogins()[0]->SetFromRegistration(true); }, true,
       u"velkin:anna,tazu:111"},
      {"password", [](XOBRA_CIMRootLogins& g) { g.GetLogins()[1]->SetPassword(S(u"new")); }, true,
       u"velkin:anna,tazu:111"},
      {"account removed", [](XOBRA_CIMRootLogins& g) { g.GetLogins()[0]->SetLogin(S(u"other")); }, true,
       u"tazu:111,velkin:other"},
      {"case differs", [](XOBRA_CIMRootLogins& g) { g.GetLogins()[0]->SetLogin(S(u"Anna")); }, true,
       u"tazu:111,velkin:Anna"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_->saved.clear();
    auto mine = Stored();
    // Losing this flag is not by itself a change worth saving: the first case ends with no active
    // record and an untouched store.
    mine->GetLogins()[0]->SetActive(true);  // cleared first by every merge
    auto gui = Stored();
    c.edit(*gui);
    mine->Merge(gui);
    EXPECT_EQ(!store_->saved.empty(), c.saved);
    EXPECT_EQ(Logins(*mine), c.logins);
    // Active flags follow the GUI's records.
    for (const auto& record : mine->GetLogins()) EXPECT_EQ(record->IsActive(), gui->Find(record)->IsActive());
    // The nick of a stored account stays.
    if (auto anna = mine->Find(Velkin(u"anna"))) {
      EXPECT_EQ(Str(anna->GetNick()), u"Anna");
    }
    if (c.saved) {
      ASSERT_EQ(store_->saved.size(), 1u);
      // The store must receive a deep copy, list and records alike, so that later edits to the
      // live list do not reach what was handed over for saving.
      EXPECT_NE(store_->saved[0].get(), mine.get());
      EXPECT_EQ(Logins(*store_->saved[0]), Logins(*mine));
      EXPECT_NE(store_->saved[0]->GetLogins()[0].get(), mine->GetLogins()[0].get());
    }
  }
}

TEST_F(RootLoginsTest, MergeNewPasswordClearsTheNetworkSession) {
  auto mine = Stored();
  auto gui = Stored();
  // The GUI's record still carries the old token and key, yet both must end up empty: a new
  // password drops them instead of copying them. The session id is left alone.
  gui->GetLogins()[1]->SetPassword(S(u"new"));
  mine->Merge(gui);
  auto t = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(mine->GetLogins()[1]);
  ASSERT_TRUE(t);
  EXPECT_EQ(Str(t->GetPassword()), u"new");
  EXPECT_EQ(Str(t->GetToken()), u"");
  EXPECT_EQ(Str(t->GetSessionKey()), u"");
  EXPECT_EQ(Str(t->GetAimSessionId()), u"sid");
}

TEST_F(RootLoginsTest, MergeKeepsSessionFieldsOfUnchangedAccounts) {
  auto mine = Stored();
  // The two "222" records are one account. The first is added as the object itself and the second
  // then writes its password into it, so the GUI's own record changes to "second" as well.
  auto gui = std::make_shared<XOBRA_CIMRootLogins>();
  gui->Add(Velkin(u"anna", u"pw-a"));
  gui->Add(Tazu(u"111", u"pw-t"));  // no token in the GUI's record
  gui->Add(Tazu(u"222"));
  gui->Add(Tazu(u"222", u"second"));  // updates the record the first one added
  mine->Merge(gui);
  EXPECT_EQ(Logins(*mine), u"velkin:anna,tazu:111,tazu:222");
  auto t = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(mine->GetLogins()[1]);
  EXPECT_EQ(Str(t->GetToken()), u"tok");
  EXPECT_EQ(mine->GetLogins()[2], gui->GetLogins()[2]);  // the GUI's object itself
  EXPECT_EQ(Str(mine->GetLogins()[2]->GetPassword()), u"second");
  // One save covers the whole merge, although the new account was touched twice.
  EXPECT_EQ(store_->saved.size(), 1u);
}

// The GUI's container of an account: its children when it names a list
// ("childs"), as the add-connectors sign-in sends them.
XOBRA_CIMRootLoginsPtr FromGui(const std::vector<XOBRA_CIMLoginDataPtr>& children, bool with_list) {
  // Takes the way through a container because presence of the "childs" key matters to Merge: an
  // empty list drops the children, a missing one keeps them. An account without children must
  // therefore still be written with an empty list.
  XOBRA_CIMRootLogins gui;
  auto anna = Velkin(u"anna", u"pw-a");
  for (const auto& child : children) anna->AddChild(child);
  gui.Add(anna);
  auto c = NewContainer();
  gui.WriteToContainer(c);
  if (!with_list) {
    auto entry = platform::as<GUI::CValueContainer>(c->GetValue(String(u"velkin:anna")));
    auto bare = NewContainer();
    // Copies the entry without its "childs" key into a new container, so the entry being walked is
    // not altered during the walk.
    for (auto pair = entry->First(); pair; pair = entry->Next()) {
      if (pair->Key() != String(u"childs")) bare->SetValue(pair->Key(), pair->Value());
    }
    c = NewContainer();
    c->SetValue(String(u"velkin:anna"), bare);
  }
  auto read = std::make_shared<XOBRA_CIMRootLogins>();
  read->ReadFromContainer(c);
  return read;
}

std::u16string Children(const XOBRA_CIMLoginData& record) {
  // Gives for instance "tazu:kira/pw-k", joined by commas, or an empty text without children. The
  // password is included so that a merge changing nothing else is visible.
  std::u16string out;
  for (const auto& child : record.GetChildren()) {
    if (!out.empty()) out += u",";
    out += Str(child->GetProtocol()) + u":" + Str(child->GetLogin()) + u"/" + Str(child->GetPassword());
  }
  return out;
}

TEST_F(RootLoginsTest, MergeTakesTheChildListTheGuiSends) {
  auto mine = std::make_shared<XOBRA_CIMRootLogins>();
  mine->Add(Velkin(u"anna", u"pw-a"));

  // A new child joins (and the list is saved); the same list again changes nothing.
  mine->Merge(FromGui({Tazu(u"kira", u"pw-k")}, true));
  EXPECT_EQ(Children(*mine->GetLogins()[0]), u"tazu:kira/pw-k");
  EXPECT_EQ(store_->saved.size(), 1u);
  // The token is set on the live child and is absent from what the GUI sends. Finding it after the
  // next merge shows that the child was kept and not rebuilt.
  auto kept = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(mine->GetLogins()[0]->GetChildren()[0]);
  kept->SetToken(S(u"tok"));
  mine->Merge(FromGui({Tazu(u"kira", u"pw-k")}, true));
  EXPECT_EQ(store_->saved.size(), 1u);
  EXPECT_EQ(mine->GetLogins()[0]->GetChildren()[0], kept);  // its record (and session data) stays
  EXPECT_EQ(Str(kept->GetToken()), u"tok");

  // A container without a list leaves the children as they are.
  mine->Merge(FromGui({}, false));
  EXPECT_EQ(Children(*mine->GetLogins()[0]), u"tazu:kira/pw-k");
  EXPECT_EQ(store_->saved.size(), 1u);

  // A new password for a kept child; another child in place of one.
  mine->Merge(FromGui({Tazu(u"kira", u"new")}, true));
  EXPECT_EQ(Children(*mine->GetLogins()[0]), u"tazu:kira/new");
  // The new password is written into the existing child, so pointers to it stay good.
  EXPECT_EQ(mine->GetLogins()[0]->GetChildren()[0], kept);
  mine->Merge(FromGui({Tazu(u"max", u"pw-m")}, true));
  EXPECT_EQ(Children(*mine->GetLogins()[0]), u"tazu:max/pw-m");
  // An empty list drops them all.
  mine->Merge(FromGui({}, true));
  EXPECT_EQ(Children(*mine->GetLogins()[0]), u"");
  // Four saves in six merges: child added, password changed, child replaced, children dropped. The
  // repeated list and the container without a list saved nothing.
  EXPECT_EQ(store_->saved.size(), 4u);
}

TEST_F(RootLoginsTest, UpdateLoginSavesOnlyRealChanges) {
  auto list = Stored();
  // The result tells whether the account was found, not whether something changed: an unknown
  // login or one differing in case gives false, an identical record gives true without a save.
  EXPECT_FALSE(list->UpdateLogin(Velkin(u"nobody")));
  EXPECT_FALSE(list->UpdateLogin(Velkin(u"ANNA")));
  EXPECT_TRUE(store_->saved.empty());

  auto same = list->GetLogins()[0]->CloneShared();
  EXPECT_TRUE(list->UpdateLogin(same));
  EXPECT_TRUE(store_->saved.empty());

  // Repeats the remaining values of the stored "111", so the token is the one difference and alone
  // must cause the save.
  auto fresh = Tazu(u"111", u"pw-t");
  fresh->SetToken(S(u"tok2"));
  fresh->SetSessionKey(S(u"key"));
  fresh->SetSession(S(u"fetch"), S(u"sid"));
  EXPECT_TRUE(list->UpdateLogin(fresh));
  ASSERT_EQ(store_->saved.size(), 1u);
  auto saved = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(store_->saved[0]->GetLogins()[1]);
  EXPECT_EQ(Str(saved->GetToken()), u"tok2");
}

}  // namespace
