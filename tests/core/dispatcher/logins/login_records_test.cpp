/*
 * Checks how login records are created, cloned, compared, merged and carried through their two
 * stored forms, a value container and an XML element. The container form holds the password in
 * every case, while the XML form holds it only if saving is switched on, and then protected by a
 * key the fixture controls. Round trips write a record, read it into a new one and compare the
 * fields; tables change one clone at a time to show what HasChanges and UpdateFrom look at. The
 * Tazu tests add the token, session key, web session and clock offset, with the device clock
 * pinned so that offsets come out as exact ticks.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/dispatcher/logins/im_login_data.h"
#include "core/dispatcher/logins/tazu_login.h"
#include "core/dispatcher/logins/velkin_login.h"
#include "login_test_support.h"
#include "platform/clock/clock.h"
#include "platform/security/data_protection.h"

namespace {

using namespace login_test;
using platform::String;
using platform::security::DataProtection;

class LoginRecordTest : public ::testing::Test {
 protected:
  // Belongs to the fixture, so it is in place before a test body starts. ReplaceKey makes text
  // that was protected earlier unreadable, as if it had been carried to another device.
  KeyFolder keys_;
};

std::shared_ptr<XOBRA_CVelkinLogin> MakeVelkin(const char16_t* login, const char16_t* password = u"pw") {
  auto r = std::make_shared<XOBRA_CVelkinLogin>();
  r->SetLogin(S(login));
  r->SetPassword(S(password));
  return r;
}

// The password is set here, before a test adds session data. On a Tazu record SetPassword clears
// the token, session key, fetch address, clock offset and internal login, so calling it after them
// would wipe them.
std::shared_ptr<XOBRA_CTazuLogin> MakeTazu(const char16_t* login, const char16_t* password = u"pw") {
  auto r = std::make_shared<XOBRA_CTazuLogin>();
  r->SetLogin(S(login));
  r->SetPassword(S(password));
  return r;
}

// ---------------------------------------------------------------- base record

TEST_F(LoginRecordTest, CreateChoosesTheClassByExactProtocolName) {
  // The created record is a temporary that dies at the end of the statement; the cast pointer is
  // only compared with null and must not be kept.
  EXPECT_NE(dynamic_cast<XOBRA_CVelkinLogin*>(XOBRA_CIMLoginData::Create(S(u"velkin")).get()), nullptr);
  EXPECT_NE(dynamic_cast<XOBRA_CTazuLogin*>(XOBRA_CIMLoginData::Create(S(u"tazu")).get()), nullptr);
  // Names are matched exactly: another case, a trailing space, an empty or an unknown name gives
  // null, not a default class.
  for (const char16_t* other : {u"Velkin", u"TAZU", u"", u"icq", u"velkin "}) {
    EXPECT_EQ(XOBRA_CIMLoginData::Create(S(other)), nullptr);
  }
}

TEST_F(LoginRecordTest, ContainerFormCarriesEveryKey) {
  auto r = MakeVelkin(u"anna@velkin.ua", u"secret");
  r->SetNick(S(u"Anna"));
  r->SetAvatarUrl(S(u"http://a/s"));
  r->SetBigAvatarUrl(S(u"http://a/b"));
  r->SetFromRegistration(true);
  r->SetActive(true);
  auto c = NewContainer();
  r->WriteToContainer(c);

  EXPECT_EQ(CString(c, u"login"), u"anna@velkin.ua");
  // The container form always carries the password, saved or not.
  EXPECT_EQ(CString(c, u"password"), u"secret");
  EXPECT_EQ(CString(c, u"url"), u"http://a/s");
  EXPECT_EQ(CString(c, u"urlb"), u"http://a/b");
  EXPECT_EQ(CString(c, u"nick"), u"Anna");
  EXPECT_EQ(CString(c, u"protocol"), u"velkin");
  EXPECT_TRUE(platform::unbox<bool>(c->GetValue(String(u"login_from_registration"))));
  EXPECT_FALSE(platform::unbox<bool>(c->GetValue(String(u"save_password"))));
  EXPECT_TRUE(platform::unbox<bool>(c->GetValue(String(u"active"))));
  auto childs = platform::as<GUI::CValueContainer>(c->GetValue(String(u"childs")));
  ASSERT_TRUE(childs);  // written also without children
  EXPECT_EQ(childs->GetCount(), 0u);
  // The nine plain fields plus "childs" make ten, so a key that is added or lost shows up here
  // even if nobody checks its value.
  EXPECT_EQ(c->GetCount(), 10u);
}

TEST_F(LoginRecordTest, ContainerRoundTripWithChildrenOfBothNetworks) {
  auto root = MakeVelkin(u"root@velkin.ua", u"p1");
  root->SetNick(S(u"Root"));
  root->SetSavePassword(true);
  auto tazuChild = MakeTazu(u"123456", u"p2");
  // Data that only a Tazu record has, put on a child to show that children are written and read by
  // their own class and not just as base records.
  tazuChild->SetInternalLogin(S(u"tazu-internal"));
  auto velkinChild = MakeVelkin(u"kid@velkin.ua", u"p3");
  velkinChild->SetAvatarUrl(S(u"http://x"));
  root->AddChild(tazuChild);
  root->AddChild(velkinChild);

  auto c = NewContainer();
  root->WriteToContainer(c);
  auto back = std::make_shared<XOBRA_CVelkinLogin>();
  back->ReadFromContainer(c);

  EXPECT_EQ(Str(back->GetLogin()), u"root@velkin.ua");
  EXPECT_EQ(Str(back->GetPassword()), u"p1");
  EXPECT_EQ(Str(back->GetNick()), u"Root");
  EXPECT_TRUE(back->IsSavePassword());
  ASSERT_EQ(back->GetChildren().size(), 2u);
  // The children container has no order of its own: find each by login.
  std::shared_ptr<XOBRA_CIMLoginData> t, v;
  // The conditional picks which of the two variables to assign, by the child's protocol, so the
  // test does not depend on the order in which the children come back.
  for (const auto& child : back->GetChildren()) (child->GetProtocol() == u"tazu" ? t : v) = child;
  ASSERT_TRUE(t && v);
  EXPECT_EQ(Str(t->GetLogin()), u"123456");
  // The child never had its password marked for saving, yet it survives, since the container form
  // does not look at that flag.
  EXPECT_EQ(Str(t->GetPassword()), u"p2");
  EXPECT_EQ(Str(t->GetInternalLogin()), u"tazu-internal");
  EXPECT_EQ(Str(v->GetLogin()), u"kid@velkin.ua");
  EXPECT_EQ(Str(v->GetAvatarUrl()), u"http://x");
}

TEST_F(LoginRecordTest, ContainerChildWithUnknownOrMissingProtocolIsSkipped) {
  auto c = NewContainer();
  Put(c, u"login", u"root");
  auto childs = NewContainer();
  auto unknown = NewContainer();
  Put(unknown, u"login", u"a");
  Put(unknown, u"protocol", u"icq");
  auto missing = NewContainer();
  Put(missing, u"login", u"b");
  auto good = NewContainer();
  Put(good, u"login", u"c");
  Put(good, u"protocol", u"tazu");
  childs->SetValue(String(u"a"), unknown);
  childs->SetValue(String(u"b"), missing);
  childs->SetValue(String(u"c"), good);
  // Three of the four entries are dropped: an unknown protocol, no protocol at all, and this
  // value, which is not a container. A bad entry does not stop the others from being read.
  childs->SetValue(String(u"d"), platform::box(String(u"not a container")));
  c->SetValue(String(u"childs"), childs);

  XOBRA_CVelkinLogin r;
  r.ReadFromContainer(c);
  ASSERT_EQ(r.GetChildren().size(), 1u);
  EXPECT_EQ(Str(r.GetChildren()[0]->GetLogin()), u"c");
}

// Reading merges into the record: keys that are absent leave their fields alone. The protocol
// follows from the class, so a "velkin" key cannot turn a Tazu record into a Velkin one.
TEST_F(LoginRecordTest, ContainerMissingKeysLeaveFieldsAndTheProtocolKeyIsNotRead) {
  auto r = MakeTazu(u"keep", u"keep-pw");
  r->SetActive(true);
  auto c = NewContainer();
  Put(c, u"nick", u"New");
  Put(c, u"protocol", u"velkin");
  r->ReadFromContainer(c);
  EXPECT_EQ(Str(r->GetLogin()), u"keep");
  EXPECT_EQ(Str(r->GetPassword()), u"keep-pw");
  EXPECT_EQ(Str(r->GetNick()), u"New");
  EXPECT_TRUE(r->IsActive());
  EXPECT_EQ(Str(r->GetProtocol()), u"tazu");
}

TEST_F(LoginRecordTest, ContainerNestingWithoutEndIsCut) {
  // A container that lists itself among its children.
  auto c = NewContainer();
  Put(c, u"login", u"loop");
  Put(c, u"protocol", u"velkin");
  auto childs = NewContainer();
  // The child list now leads back to the container that holds it, so reading without a depth limit
  // would never end.
  childs->SetValue(String(u"loop"), c);
  c->SetValue(String(u"childs"), childs);
  XOBRA_CVelkinLogin r;
  r.ReadFromContainer(c);
  int depth = 0;
  const XOBRA_CIMLoginData* p = &r;
  // Follows the first child down and counts the levels below the root; exactly kMaxChildDepth of
  // them may be read.
  while (!p->GetChildren().empty()) {
    p = p->GetChildren()[0].get();
    ++depth;
  }
  EXPECT_EQ(depth, XOBRA_CIMLoginData::kMaxChildDepth);
  c->SetValue(String(u"childs"), nullptr);  // break the reference cycle
}

// Compares the whole text, so the order of the attributes is fixed too. Fields that are empty are
// still written as empty attributes, flags become "0" or "1", and the ampersand in the nick is
// escaped. The password "secret" leaves p empty because saving is off. The caller names the root
// element, while children are always im_login.
TEST_F(LoginRecordTest, StoredFormIsWrittenInOrderWithEveryAttribute) {
  auto r = MakeVelkin(u"anna@velkin.ua", u"secret");
  r->SetNick(S(u"Anna & Co"));
  r->SetAvatarUrl(S(u"http://a/s"));
  r->SetFromRegistration(true);
  auto child = MakeTazu(u"42", u"x");
  child->SetActive(true);
  r->AddChild(child);
  auto e = NewElement();
  r->SaveToXml(e);
  EXPECT_EQ(e->GetXml().Str(),
            u"<login l=\"anna@velkin.ua\" p=\"\" i=\"velkin\" w=\"http://a/s\" wb=\"\" n=\"Anna &amp; Co\" s=\"0\" "
            u"f=\"1\" a=\"0\"><im_login l=\"42\" p=\"\" i=\"tazu\" w=\"\" wb=\"\" n=\"\" s=\"0\" f=\"0\" "
            u"a=\"1\"/></login>");
}

TEST_F(LoginRecordTest, StoredFormRoundTripWithChildren) {
  auto root = MakeTazu(u"root", u"rootpw");
  root->SetSavePassword(true);
  root->SetNick(S(u"N"));
  root->SetAvatarUrl(S(u"w1"));
  root->SetBigAvatarUrl(S(u"w2"));
  root->SetActive(true);
  auto c1 = MakeVelkin(u"c1", u"c1pw");
  c1->SetSavePassword(true);
  auto c2 = MakeVelkin(u"c2", u"c2pw");
  c1->AddChild(MakeTazu(u"grandchild"));
  root->AddChild(c1);
  root->AddChild(c2);

  auto e = NewElement();
  root->SaveToXml(e);
  // Goes through text and a fresh parse, so escaping and parsing are covered as well.
  // CreateFromXml chooses the class from the i attribute.
  auto back = XOBRA_CIMLoginData::CreateFromXml(Parse(e->GetXml().c_str()));
  ASSERT_TRUE(back);
  EXPECT_EQ(Str(back->GetProtocol()), u"tazu");
  EXPECT_EQ(Str(back->GetLogin()), u"root");
  EXPECT_EQ(Str(back->GetPassword()), u"rootpw");
  EXPECT_EQ(Str(back->GetNick()), u"N");
  EXPECT_EQ(Str(back->GetAvatarUrl()), u"w1");
  EXPECT_EQ(Str(back->GetBigAvatarUrl()), u"w2");
  EXPECT_TRUE(back->IsActive());
  EXPECT_TRUE(back->IsSavePassword());
  ASSERT_EQ(back->GetChildren().size(), 2u);  // list order kept
  EXPECT_EQ(Str(back->GetChildren()[0]->GetLogin()), u"c1");
  EXPECT_EQ(Str(back->GetChildren()[0]->GetPassword()), u"c1pw");
  EXPECT_EQ(Str(back->GetChildren()[1]->GetLogin()), u"c2");
  EXPECT_EQ(Str(back->GetChildren()[1]->GetPassword()), u"");  // not saved
  ASSERT_EQ(back->GetChildren()[0]->GetChildren().size(), 1u);
  EXPECT_EQ(Str(back->GetChildren()[0]->GetChildren()[0]->GetLogin()), u"grandchild");
}

// A password is stored only if saving is on and there is something to store: saving an empty one
// gives an empty p, not a protected empty text.
TEST_F(LoginRecordTest, SavePasswordTable) {
  struct Case {
    bool save;
    const char16_t* password;
    bool protectedAttribute;  // "p" holds a protected value
    const char16_t* readBack;
  };
  const Case cases[] = {
      {false, u"secret", false, u""},
      {true, u"secret", true, u"secret"},
      {true, u"", false, u""},
      {false, u"", false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "save=" << c.save << " password=" << (c.password[0] ? "set" : "empty"));
    auto r = MakeVelkin(u"a", c.password);
    r->SetSavePassword(c.save);
    auto e = NewElement();
    r->SaveToXml(e);
    const std::u16string p = Attr(e, u"p");
    // Attr alone would not show whether p is empty or missing; it has to be written in all four
    // cases.
    ASSERT_TRUE(e->HasAttribute(String(u"p")));
    EXPECT_EQ(DataProtection::IsProtectedText(p), c.protectedAttribute);
    if (!c.protectedAttribute) {
      EXPECT_EQ(p, u"");
    }
    // Holds for every row: the clear password must not appear in the attribute, whether protected
    // or left out.
    EXPECT_EQ(p.find(u"secret"), std::u16string::npos);
    auto back = XOBRA_CIMLoginData::CreateFromXml(e);
    ASSERT_TRUE(back);
    EXPECT_EQ(Str(back->GetPassword()), c.readBack);
    // The container form carries the password in every case.
    auto container = NewContainer();
    r->WriteToContainer(container);
    // An empty password is put into the container as null, which CString shows as "<null>".
    EXPECT_EQ(CString(container, u"password"), c.password[0] ? c.password : u"<null>");
  }
}

TEST_F(LoginRecordTest, ClearStoredPasswordIsReadAndForeignProtectedOneIsAbsent) {
  auto clear = XOBRA_CIMLoginData::CreateFromXml(Parse(u"<login l=\"a\" p=\"old-clear\" i=\"velkin\" s=\"1\"/>"));
  ASSERT_TRUE(clear);
  // A p value that is not protected text is taken as the password itself, so records stored in
  // clear can still be read.
  EXPECT_EQ(Str(clear->GetPassword()), u"old-clear");

  auto r = MakeVelkin(u"a", u"secret");
  r->SetSavePassword(true);
  auto e = NewElement();
  r->SaveToXml(e);
  const std::u16string xml = e->GetXml().Str();
  keys_.ReplaceKey();  // the text comes to another device
  auto foreign = XOBRA_CIMLoginData::CreateFromXml(Parse(xml.c_str()));
  ASSERT_TRUE(foreign);
  // Text that cannot be opened with the present key reads as no password, and the protected text
  // must not end up as the password. The record is still created and keeps its save flag, so the
  // user only has to type the password again.
  EXPECT_EQ(Str(foreign->GetPassword()), u"");
  EXPECT_TRUE(foreign->IsSavePassword());
}

TEST_F(LoginRecordTest, FlagsReadOnlyOneAsTrueAndAbsentKeepsThem) {
  struct Case {
    const char16_t* xml;
    bool expected;
  };
  const Case cases[] = {
      {u"<login s=\"1\" f=\"1\" a=\"1\"/>", true},     {u"<login s=\"0\" f=\"0\" a=\"0\"/>", false},
      {u"<login s=\"true\" f=\"yes\" a=\"01\"/>", false}, {u"<login s=\"\" f=\" 1\" a=\"2\"/>", false},
  };
  for (const Case& c : cases) {
    XOBRA_CVelkinLogin r;
    // Each flag starts at the opposite of the expected value, so an attribute that is silently
    // ignored fails the test. With s="true", for example, the flag starts as true and must become
    // false, because only "1" counts as true.
    r.SetSavePassword(!c.expected);
    r.SetFromRegistration(!c.expected);
    r.SetActive(!c.expected);
    r.LoadFromXml(Parse(c.xml));
    EXPECT_EQ(r.IsSavePassword(), c.expected);
    EXPECT_EQ(r.IsFromRegistration(), c.expected);
    EXPECT_EQ(r.IsActive(), c.expected);
  }
  XOBRA_CVelkinLogin kept;
  kept.SetLogin(S(u"x"));
  kept.SetNick(S(u"nick"));
  kept.SetSavePassword(true);
  kept.SetActive(true);
  // Missing attributes change nothing, neither flags nor texts. This differs from the rows above,
  // where an attribute that is present but not "1" clears the flag.
  kept.LoadFromXml(Parse(u"<login/>"));
  EXPECT_TRUE(kept.IsSavePassword());
  EXPECT_TRUE(kept.IsActive());
  EXPECT_EQ(Str(kept.GetLogin()), u"x");
  EXPECT_EQ(Str(kept.GetNick()), u"nick");
}

// "a" has no protocol, "b" an unknown one, and "d" sits in an element of another name. That leaves
// "c" and the last child, in their stored order.
TEST_F(LoginRecordTest, StoredChildrenWithoutKnownProtocolAreSkipped) {
  auto r = XOBRA_CIMLoginData::CreateFromXml(
      Parse(u"<login l=\"root\" i=\"velkin\"><im_login l=\"a\"/><im_login l=\"b\" i=\"icq\"/>"
            u"<im_login l=\"c\" i=\"tazu\"/><other l=\"d\" i=\"tazu\"/><im_login i=\"velkin\"/></login>"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->GetChildren().size(), 2u);
  EXPECT_EQ(Str(r->GetChildren()[0]->GetLogin()), u"c");
  EXPECT_EQ(Str(r->GetChildren()[1]->GetLogin()), u"");  // kept although its login is empty
}

// A root needs a known protocol and a login that is not empty, otherwise the result is null.
// Children are treated more loosely: one without a login is kept.
TEST_F(LoginRecordTest, CreateFromXmlNeedsProtocolAndLogin) {
  EXPECT_EQ(XOBRA_CIMLoginData::CreateFromXml(Parse(u"<login l=\"a\"/>")), nullptr);
  EXPECT_EQ(XOBRA_CIMLoginData::CreateFromXml(Parse(u"<login l=\"a\" i=\"icq\"/>")), nullptr);
  EXPECT_EQ(XOBRA_CIMLoginData::CreateFromXml(Parse(u"<login l=\"\" i=\"velkin\"/>")), nullptr);
  EXPECT_EQ(XOBRA_CIMLoginData::CreateFromXml(Parse(u"<login i=\"tazu\"/>")), nullptr);
  EXPECT_NE(XOBRA_CIMLoginData::CreateFromXml(Parse(u"<login l=\"a\" i=\"tazu\"/>")), nullptr);
}

TEST_F(LoginRecordTest, StoredChildNestingWithoutEndIsCut) {
  std::u16string xml;
  // A hundred nested elements give 99 levels below the root, so kMaxChildDepth must stay below 99
  // for this test to show a cut. The outermost element is an im_login too, so a root is accepted
  // whatever its element is called.
  for (int i = 0; i < 100; ++i) xml += u"<im_login l=\"x\" i=\"velkin\">";
  for (int i = 0; i < 100; ++i) xml += u"</im_login>";
  auto r = XOBRA_CIMLoginData::CreateFromXml(Parse(xml.c_str()));
  ASSERT_TRUE(r);
  int depth = 0;
  const XOBRA_CIMLoginData* p = r.get();
  while (!p->GetChildren().empty()) {
    p = p->GetChildren()[0].get();
    ++depth;
  }
  EXPECT_EQ(depth, XOBRA_CIMLoginData::kMaxChildDepth);
}

// The password plays no part, and a difference in case makes another account. The same login on
// the other network is not the same account either, and null never matches.
TEST_F(LoginRecordTest, SameAccountIsExactLoginAndProtocol) {
  auto a = MakeVelkin(u"Anna@velkin.ua");
  EXPECT_TRUE(a->IsSameAccount(MakeVelkin(u"Anna@velkin.ua", u"other")));
  EXPECT_FALSE(a->IsSameAccount(MakeVelkin(u"anna@velkin.ua")));
  EXPECT_FALSE(a->IsSameAccount(MakeTazu(u"Anna@velkin.ua")));
  EXPECT_FALSE(a->IsSameAccount(nullptr));
}

TEST_F(LoginRecordTest, HasChangesTable) {
  using Change = void (*)(XOBRA_CIMLoginData&);
  struct Case {
    const char* name;
    Change change;
    bool expected;
  };
  // The avatar addresses are not compared. The last row changes both login and nick and still
  // gives false: records of different accounts are not compared at all, so false does not mean
  // that two records are equal.
  const Case cases[] = {
      {"nothing", [](XOBRA_CIMLoginData&) {}, false},
      {"save password", [](XOBRA_CIMLoginData& r) { r.SetSavePassword(true); }, true},
      {"from registration", [](XOBRA_CIMLoginData& r) { r.SetFromRegistration(true); }, true},
      {"active", [](XOBRA_CIMLoginData& r) { r.SetActive(true); }, true},
      {"password", [](XOBRA_CIMLoginData& r) { r.SetPassword(S(u"new")); }, true},
      {"nick", [](XOBRA_CIMLoginData& r) { r.SetNick(S(u"new")); }, true},
      {"avatar", [](XOBRA_CIMLoginData& r) { r.SetAvatarUrl(S(u"new")); }, false},
      {"big avatar", [](XOBRA_CIMLoginData& r) { r.SetBigAvatarUrl(S(u"new")); }, false},
      {"other account", [](XOBRA_CIMLoginData& r) { r.SetLogin(S(u"other")); r.SetNick(S(u"x")); }, false},
  };
  for (const Case& c : cases) {
    auto base = MakeVelkin(u"a");
    auto other = base->CloneShared();
    c.change(*other);
    EXPECT_EQ(base->HasChanges(other), c.expected) << c.name;
  }
  // Null counts as no change here; a Tazu record answers true to the same question.
  EXPECT_FALSE(MakeVelkin(u"a")->HasChanges(nullptr));
}

TEST_F(LoginRecordTest, UpdateFromTable) {
  auto base = MakeVelkin(u"a", u"pw");
  base->SetNick(S(u"n"));
  {
    auto same = base->CloneShared();
    auto copy = base->CloneShared();
    // The return value tells whether a field was actually changed, so updating from an equal
    // record gives false.
    EXPECT_FALSE(copy->UpdateFrom(*same));
  }
  {
    auto copy = base->CloneShared();
    auto other = base->CloneShared();
    other->SetAvatarUrl(S(u"http://new"));
    // A new avatar address counts as a change here although HasChanges ignores it. A caller that
    // asks HasChanges first would therefore miss it.
    EXPECT_TRUE(copy->UpdateFrom(*other));
    EXPECT_EQ(Str(copy->GetAvatarUrl()), u"http://new");
  }
  {
    auto copy = base->CloneShared();
    auto other = base->CloneShared();
    other->SetNick(S(u"N2"));
    other->SetPassword(S(u"pw2"));
    other->SetBigAvatarUrl(S(u"b"));
    other->SetSavePassword(true);
    EXPECT_TRUE(copy->UpdateFrom(*other));
    EXPECT_EQ(Str(copy->GetNick()), u"N2");
    EXPECT_EQ(Str(copy->GetPassword()), u"pw2");
    EXPECT_EQ(Str(copy->GetBigAvatarUrl()), u"b");
    EXPECT_TRUE(copy->IsSavePassword());
  }
  {
    // Registration, active, children and the number stay.
    auto copy = base->CloneShared();
    // Same login, password and nick, but a separate record with its own number. The two differ
    // only in fields that UpdateFrom leaves alone, so the answer must be false and the copy must
    // stay as it was.
    auto other = MakeVelkin(u"a", u"pw");
    other->SetNick(S(u"n"));
    other->SetActive(true);
    other->SetFromRegistration(true);
    other->AddChild(MakeVelkin(u"child"));
    EXPECT_FALSE(copy->UpdateFrom(*other));
    EXPECT_FALSE(copy->IsActive());
    EXPECT_FALSE(copy->IsFromRegistration());
    EXPECT_TRUE(copy->GetChildren().empty());
    EXPECT_EQ(copy->GetRecordNumber(), base->GetRecordNumber());
  }
}

TEST_F(LoginRecordTest, RecordNumbersAreConsecutiveAndClonesKeepThem) {
  XOBRA_CVelkinLogin a;
  XOBRA_CTazuLogin b;
  XOBRA_CVelkinLogin c;
  // Both classes draw their numbers from one sequence. Nothing else may create a record between
  // these three, or the steps of one no longer hold.
  EXPECT_EQ(b.GetRecordNumber(), a.GetRecordNumber() + 1);
  EXPECT_EQ(c.GetRecordNumber(), b.GetRecordNumber() + 1);
  EXPECT_EQ(b.Clone()->GetRecordNumber(), b.GetRecordNumber());
  EXPECT_EQ(a.CloneShared()->GetRecordNumber(), a.GetRecordNumber());
}

TEST_F(LoginRecordTest, CloneSharesChildrenAndCopiesFields) {
  auto r = MakeTazu(u"a", u"pw");
  r->SetToken(S(u"tok"));
  auto child = MakeVelkin(u"child");
  r->AddChild(child);
  // The clone keeps the real class, so the Tazu token comes along although CloneShared is called
  // for any record.
  auto copy = r->CloneShared();
  auto* tazu = dynamic_cast<XOBRA_CTazuLogin*>(copy.get());
  ASSERT_NE(tazu, nullptr);
  EXPECT_EQ(Str(tazu->GetToken()), u"tok");
  ASSERT_EQ(copy->GetChildren().size(), 1u);
  // The children are shared, not cloned: changing a child through the copy also changes it in the
  // original. Fields of the record itself, such as the nick below, are separate.
  EXPECT_EQ(copy->GetChildren()[0], child);
  copy->SetNick(S(u"changed"));
  EXPECT_EQ(Str(r->GetNick()), u"");
}

// ---------------------------------------------------------------- Velkin

TEST_F(LoginRecordTest, VelkinRecordHasNoSessionData) {
  auto r = MakeVelkin(u"anna@velkin.ua", u"pw");
  EXPECT_EQ(Str(r->GetProtocol()), u"velkin");
  EXPECT_EQ(r->GetStatusCode(), 6);
  EXPECT_EQ(Str(r->GetInternalLogin()), u"anna@velkin.ua");
  // Has no effect: for a Velkin record the internal login is the login, and setting it must not
  // change the login either.
  r->SetInternalLogin(S(u"other"));
  EXPECT_EQ(Str(r->GetInternalLogin()), u"anna@velkin.ua");
  EXPECT_EQ(Str(r->GetLogin()), u"anna@velkin.ua");
  r->SetNick(S(u"n"));
  r->SetPassword(S(u"new"));
  EXPECT_EQ(Str(r->GetPassword()), u"new");
  EXPECT_EQ(Str(r->GetNick()), u"n");
}

// A Velkin record has nothing to leave out of the list form, so both forms must give the same
// text. A Tazu record differs, as TazuListFormHasTokenKeyAndOffsetOnly shows.
TEST_F(LoginRecordTest, VelkinListFormIsTheFullForm) {
  auto r = MakeVelkin(u"a", u"pw");
  r->SetAvatarUrl(S(u"s"));
  r->SetBigAvatarUrl(S(u"b"));
  r->AddChild(MakeTazu(u"t"));
  auto full = NewElement(u"root_login");
  auto list = NewElement(u"root_login");
  r->SaveToXml(full);
  r->SaveToListXml(list);
  EXPECT_EQ(list->GetXml().Str(), full->GetXml().Str());
  EXPECT_EQ(Attr(list, u"w"), u"s");
  EXPECT_EQ(Attr(list, u"wb"), u"b");
}

// ---------------------------------------------------------------- Tazu

std::shared_ptr<XOBRA_CTazuLogin> FullTazu() {
  auto r = MakeTazu(u"123456", u"pw");
  r->SetSavePassword(true);
  r->SetToken(S(u"TOKEN-1"));
  r->SetSessionKey(S(u"KEY-1"));
  r->SetSession(S(u"http://fetch/1"), S(u"SID-1"));
  r->SetInternalLogin(S(u"internal"));
  {
    // The clock is pinned only inside this block, and the offset computed there stays with the
    // record. Device time minus server time is 1000000100 - 1000000000 = 100 s, which at
    // 10,000,000 ticks a second gives the 1000000000 that later tests expect.
    platform::ScopedTestClock clock(platform::Clock::UnixSecondsToTicks(1000000100));
    r->SetServerTime(1000000000);  // device 100 s ahead
  }
  return r;
}

TEST_F(LoginRecordTest, TazuStoredFormCarriesSessionAttributesFirst) {
  auto r = FullTazu();
  // The fetch address, the internal login and the offset are not treated as secrets and are
  // written even without a saved password. All the Tazu attributes come before those of the base
  // record.
  r->SetSavePassword(false);
  auto e = NewElement();
  r->SaveToXml(e);
  // Without the saved password neither token, session key nor web session id
  // is stored.
  EXPECT_EQ(e->GetXml().Str(),
            u"<login tazu_fetch_url_v2=\"http://fetch/1\" tazu_il=\"internal\" "
            u"tazu_ts=\"1000000000\" l=\"123456\" p=\"\" i=\"tazu\" w=\"\" wb=\"\" n=\"\" s=\"0\" f=\"0\" a=\"0\"/>");
}

TEST_F(LoginRecordTest, TazuSecretsAreStoredProtectedOnlyWithSavedPassword) {
  auto r = FullTazu();
  auto e = NewElement();
  r->SaveToXml(e);
  auto attributes = e->Attributes();
  // With saving on, the token and session key come first and the session id follows the fetch
  // address; the order is part of what is checked.
  ASSERT_EQ(attributes->Item(0)->NodeName().Str(), u"tazu_aol_token_v2");
  ASSERT_EQ(attributes->Item(1)->NodeName().Str(), u"tazu_session_key_v2");
  EXPECT_TRUE(DataProtection::IsProtectedText(Attr(e, u"tazu_aol_token_v2")));
  EXPECT_TRUE(DataProtection::IsProtectedText(Attr(e, u"tazu_session_key_v2")));
  ASSERT_EQ(attributes->Item(2)->NodeName().Str(), u"tazu_fetch_url_v2");
  ASSERT_EQ(attributes->Item(3)->NodeName().Str(), u"tazu_aim_sid_v2");
  EXPECT_TRUE(DataProtection::IsProtectedText(Attr(e, u"tazu_aim_sid_v2")));
  const std::u16string xml = e->GetXml().Str();
  // The password is searched for with its quotes. The two letters alone could turn up by chance
  // inside a protected value, while the quoted form matches only an attribute that holds the clear
  // password.
  for (const char16_t* secret : {u"TOKEN-1", u"KEY-1", u"SID-1", u"\"pw\""})
    EXPECT_EQ(xml.find(secret), std::u16string::npos);

  auto back = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(XOBRA_CIMLoginData::CreateFromXml(Parse(xml.c_str())));
  ASSERT_TRUE(back);
  EXPECT_EQ(Str(back->GetToken()), u"TOKEN-1");
  EXPECT_EQ(Str(back->GetSessionKey()), u"KEY-1");
  EXPECT_EQ(Str(back->GetFetchUrl()), u"http://fetch/1");
  EXPECT_EQ(Str(back->GetAimSessionId()), u"SID-1");
  EXPECT_EQ(Str(back->GetInternalLogin()), u"internal");
  EXPECT_EQ(back->GetClockOffset(), 1000000000);
  EXPECT_EQ(Str(back->GetPassword()), u"pw");
}

// The list form leaves out the fetch address, the session id and the internal login, so a record
// read back from it has no web session. Base attributes and children are written in full.
TEST_F(LoginRecordTest, TazuListFormHasTokenKeyAndOffsetOnly) {
  auto r = FullTazu();
  r->SetAvatarUrl(S(u"av"));
  r->AddChild(MakeVelkin(u"kid"));
  auto e = NewElement(u"root_login");
  r->SaveToListXml(e);
  EXPECT_TRUE(e->HasAttribute(String(u"tazu_aol_token_v2")));
  EXPECT_TRUE(e->HasAttribute(String(u"tazu_session_key_v2")));
  EXPECT_EQ(Attr(e, u"tazu_ts"), u"1000000000");
  EXPECT_FALSE(e->HasAttribute(String(u"tazu_fetch_url_v2")));
  EXPECT_FALSE(e->HasAttribute(String(u"tazu_aim_sid_v2")));
  EXPECT_FALSE(e->HasAttribute(String(u"tazu_il")));
  EXPECT_EQ(Attr(e, u"w"), u"av");  // the full base form
  EXPECT_EQ(Attr(e, u"l"), u"123456");
  ASSERT_EQ(e->SelectNodes(String(u"im_login"))->Length(), 1u);
  // Token, session key and offset take places 0 to 2, so the first base attribute must be the
  // fourth.
  EXPECT_EQ(e->Attributes()->Item(3)->NodeName().Str(), u"l");
}

TEST_F(LoginRecordTest, TazuClockOffsetIsStoredSigned) {
  struct Case {
    std::int64_t offset;
    const char16_t* attribute;  // null: no "tazu_ts"
  };
  // A zero offset is not written, and a missing attribute reads back as zero. -123450000000 ticks
  // are a device 12345 s behind the server. The last row is close to the largest signed 64-bit
  // value, about 9.22e18, so the offset must not pass through a narrower type.
  const Case cases[] = {
      {0, nullptr},
      {1000000000, u"1000000000"},
      {-123450000000, u"-123450000000"},  // device behind the server
      {9000000000000000000, u"9000000000000000000"},
  };
  for (const Case& c : cases) {
    XOBRA_CTazuLogin r;
    // CreateFromXml refuses a record without a login, so the way back below needs one.
    r.SetLogin(S(u"a"));
    // Set the offset through the server time with the clock at a fixed instant.
    platform::ScopedTestClock clock(platform::Clock::UnixSecondsToTicks(1000000000) + c.offset);
    r.SetServerTime(1000000000);
    ASSERT_EQ(r.GetClockOffset(), c.offset);
    auto e = NewElement();
    r.SaveToXml(e);
    if (c.attribute == nullptr) {
      EXPECT_FALSE(e->HasAttribute(String(u"tazu_ts")));
    } else {
      EXPECT_EQ(Attr(e, u"tazu_ts"), c.attribute);
    }
    auto back = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(XOBRA_CIMLoginData::CreateFromXml(e));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetClockOffset(), c.offset);
  }
}

TEST_F(LoginRecordTest, TazuServerTimeExample) {
  platform::ScopedTestClock clock(platform::Clock::UnixSecondsToTicks(1000000000));
  XOBRA_CTazuLogin r;
  r.SetLogin(S(u"a"));
  r.SetServerTime(1000000000);
  EXPECT_EQ(r.GetClockOffset(), 0);
  XOBRA_CString text;
  r.GetServerTimeText(text);
  EXPECT_EQ(Str(text), u"1000000000");
  auto e = NewElement();
  r.SaveToXml(e);
  // The clocks agree, the offset is zero, and a zero offset leaves no attribute.
  EXPECT_FALSE(e->HasAttribute(String(u"tazu_ts")));

  // Device clock 30 s behind the server: the time stamp is the server's.
  platform::Clock::SetForTest(platform::Clock::UnixSecondsToTicks(1000000000 - 30));
  r.SetServerTime(1000000000);
  EXPECT_EQ(r.GetClockOffset(), -30 * platform::Clock::kTicksPerSecond);
  // The server time is the device time minus the offset. Five seconds on, the device shows
  // 999999975, and 999999975 - (-30) gives 1000000005.
  platform::Clock::AdvanceForTest(5 * platform::Clock::kTicksPerSecond);
  r.GetServerTimeText(text);
  EXPECT_EQ(Str(text), u"1000000005");
}

TEST_F(LoginRecordTest, TazuServerTimeTakesTheLow32BitsSigned) {
  platform::ScopedTestClock clock(platform::Clock::UnixSecondsToTicks(100));
  XOBRA_CTazuLogin r;
  r.SetServerTime((std::int64_t{1} << 32) + 100);  // low bits: 100
  EXPECT_EQ(r.GetClockOffset(), 0);
  r.SetServerTime(0xFFFFFFFFLL);  // low bits: -1
  // The device clock stands at 100 s and the server time is read as -1, so the offset is 100 -
  // (-1) = 101 s.
  EXPECT_EQ(r.GetClockOffset(), 101 * platform::Clock::kTicksPerSecond);
}

TEST_F(LoginRecordTest, TazuContainerTakesTokenAndKeyOnlyTogether) {
  auto r = MakeTazu(u"a");
  r->SetToken(S(u"old-token"));
  r->SetSessionKey(S(u"old-key"));
  r->SetSession(S(u"old-fetch"), S(u"old-sid"));
  auto c = NewContainer();
  Put(c, u"token", u"new-token");
  Put(c, u"fetch_event_url", u"");  // boxes as null: counts as empty
  Put(c, u"aim_session_id", u"new-sid");
  // The container has a token but no session_key, so both old values stay; a new token beside an
  // old key would not belong together. The fetch address and the session id are taken one by one:
  // the empty address is ignored while the new id is accepted.
  r->ReadFromContainer(c);
  EXPECT_EQ(Str(r->GetToken()), u"old-token");
  EXPECT_EQ(Str(r->GetSessionKey()), u"old-key");
  EXPECT_EQ(Str(r->GetFetchUrl()), u"old-fetch");
  EXPECT_EQ(Str(r->GetAimSessionId()), u"new-sid");

  Put(c, u"session_key", u"new-key");
  Put(c, u"internal_login", u"il");
  // The token from the first round is still in the container, so adding the key completes the pair
  // and both are replaced.
  r->ReadFromContainer(c);
  EXPECT_EQ(Str(r->GetToken()), u"new-token");
  EXPECT_EQ(Str(r->GetSessionKey()), u"new-key");
  EXPECT_EQ(Str(r->GetInternalLogin()), u"il");
}

// ReadFromContainer accepts the four session keys, but they are never written, so copying a record
// through a container loses its session. Use CloneShared or UpdateFrom to keep it. The count of 11
// is the ten base keys plus internal_login.
TEST_F(LoginRecordTest, TazuContainerFormAddsOnlyTheInternalLogin) {
  auto r = FullTazu();
  auto c = NewContainer();
  r->WriteToContainer(c);
  EXPECT_EQ(CString(c, u"internal_login"), u"internal");
  EXPECT_EQ(CString(c, u"protocol"), u"tazu");
  for (const char16_t* key : {u"token", u"session_key", u"fetch_event_url", u"aim_session_id"})
    EXPECT_EQ(c->GetValue(String(key)), nullptr);
  EXPECT_EQ(c->GetCount(), 11u);
}

TEST_F(LoginRecordTest, TazuEmptyInternalLoginAttributeEmptiesIt) {
  XOBRA_CTazuLogin r;
  r.SetInternalLogin(S(u"il"));
  // An attribute that is present but empty clears the field, while a missing one would leave it
  // alone.
  r.LoadFromXml(Parse(u"<login l=\"a\" i=\"tazu\" tazu_il=\"\"/>"));
  EXPECT_EQ(Str(r.GetInternalLogin()), u"");
}

TEST_F(LoginRecordTest, TazuForeignProtectedTokenIsAbsentNeverTheProtectedText) {
  auto r = FullTazu();
  auto e = NewElement();
  r->SaveToXml(e);
  const std::u16string xml = e->GetXml().Str();
  // The record was written under the old key. All four protected values now read as empty, while
  // the fetch address, stored in clear, survives.
  keys_.ReplaceKey();
  auto back = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(XOBRA_CIMLoginData::CreateFromXml(Parse(xml.c_str())));
  ASSERT_TRUE(back);
  EXPECT_EQ(Str(back->GetToken()), u"");
  EXPECT_EQ(Str(back->GetSessionKey()), u"");
  EXPECT_EQ(Str(back->GetPassword()), u"");
  EXPECT_EQ(Str(back->GetAimSessionId()), u"");  // sealed like the token
  EXPECT_EQ(Str(back->GetFetchUrl()), u"http://fetch/1");
}

// ResetAuth, and the base's ClearSession, which is the same for this record.
TEST_F(LoginRecordTest, TazuResetAuthKeepsTheSessionId) {
  for (bool base : {false, true}) {
    auto r = FullTazu();
    if (base) {
      // Called through the base type, as code that does not know the network would do; it must
      // have the same effect as ResetAuth.
      static_cast<XOBRA_CIMLoginData&>(*r).ClearSession();
    } else {
      r->ResetAuth();
    }
    EXPECT_EQ(Str(r->GetToken()), u"");
    EXPECT_EQ(Str(r->GetSessionKey()), u"");
    EXPECT_EQ(Str(r->GetFetchUrl()), u"");
    EXPECT_EQ(r->GetClockOffset(), 0);
    EXPECT_EQ(Str(r->GetInternalLogin()), u"");
    // The session id is the one web session value that survives. ClearSessionUrls below is what
    // removes it, and that call in turn leaves the token, session key and offset alone.
    EXPECT_EQ(Str(r->GetAimSessionId()), u"SID-1");
  }

  auto s = FullTazu();
  s->ClearSessionUrls();
  EXPECT_EQ(Str(s->GetAimSessionId()), u"");
  EXPECT_EQ(Str(s->GetFetchUrl()), u"");
  EXPECT_EQ(Str(s->GetToken()), u"TOKEN-1");
  EXPECT_EQ(Str(s->GetSessionKey()), u"KEY-1");
  EXPECT_EQ(s->GetClockOffset(), 1000000000);

  auto p = FullTazu();
  p->SetPassword(S(u"changed"));  // runs ClearSession
  EXPECT_EQ(Str(p->GetToken()), u"");
  EXPECT_EQ(Str(p->GetAimSessionId()), u"SID-1");
}

TEST_F(LoginRecordTest, TazuHasChangesTable) {
  auto r = FullTazu();
  EXPECT_FALSE(r->HasChanges(r->CloneShared()));
  // Null, or a record of the other network with the same login, counts as changed. The base record
  // answers false in both situations.
  EXPECT_TRUE(r->HasChanges(nullptr));
  EXPECT_TRUE(r->HasChanges(MakeVelkin(u"123456", u"pw")));
  auto token = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(r->CloneShared());
  token->SetToken(S(u"other"));
  EXPECT_TRUE(r->HasChanges(token));
  auto key = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(r->CloneShared());
  key->SetSessionKey(S(u"other"));
  EXPECT_TRUE(r->HasChanges(key));
  auto fetch = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(r->CloneShared());
  fetch->ClearSessionUrls();  // web session fields are not compared
  EXPECT_FALSE(r->HasChanges(fetch));
}

TEST_F(LoginRecordTest, TazuUpdateFromCopiesSessionFields) {
  auto stored = MakeTazu(u"123456", u"pw");
  auto fresh = FullTazu();
  // The target has the same account and password but no session data, so everything Tazu-specific
  // has to be copied.
  EXPECT_TRUE(stored->UpdateFrom(*fresh));
  EXPECT_EQ(Str(stored->GetToken()), u"TOKEN-1");
  EXPECT_EQ(Str(stored->GetSessionKey()), u"KEY-1");
  EXPECT_EQ(Str(stored->GetFetchUrl()), u"http://fetch/1");
  EXPECT_EQ(Str(stored->GetAimSessionId()), u"SID-1");
  EXPECT_EQ(Str(stored->GetInternalLogin()), u"internal");
  EXPECT_EQ(stored->GetClockOffset(), 1000000000);
  // The second run finds nothing left to copy. This also shows that every field that can make the
  // answer true really was taken over the first time.
  EXPECT_FALSE(stored->UpdateFrom(*fresh));

  // Only the session fields differ: still a change.
  auto again = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(fresh->CloneShared());
  // Only the fetch address is new. UpdateFrom reports and copies it, whereas HasChanges ignores
  // the web session fields.
  again->SetSession(S(u"http://fetch/2"), S(u"SID-1"));
  EXPECT_TRUE(stored->UpdateFrom(*again));
  EXPECT_EQ(Str(stored->GetFetchUrl()), u"http://fetch/2");
}

}  // namespace
