// Stored logins: the record's container form (against hand-written
// containers), the network classes, the list and the root logins' rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/login/root_logins.h"
#include "GUI/model/base_im.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"

namespace {

using platform::Ref;
using platform::String;
using namespace GUI;
using ContainerRef = Ref<CValueContainer>;

ContainerRef NewContainer() { return platform::make<CValueContainer>(); }

// The two overloads keep texts and flags apart. A char16_t literal converts to bool by itself, so
// without this overload a text would be boxed as the flag true.
void Put(const ContainerRef& c, const char16_t* key, const char16_t* text) {
  c->SetValue(key, platform::box(String(text)));
}
void Put(const ContainerRef& c, const char16_t* key, bool flag) { c->SetValue(key, platform::box(flag)); }

// The stored-login container of a record, written out by hand.
ContainerRef Stored(const char16_t* login, const char16_t* protocol, const char16_t* password, bool save, bool active,
                    const char16_t* nick = u"", bool from_registration = false) {
  // Puts in nine keys, the number the WriteTo test counts. Both addresses start empty; a test that
  // needs one sets the key again, which replaces the value and leaves the count at nine.
  auto c = NewContainer();
  Put(c, u"login", login);
  Put(c, u"password", password);
  Put(c, u"url", u"");
  Put(c, u"urlb", u"");
  Put(c, u"nick", nick);
  Put(c, u"protocol", protocol);
  Put(c, u"login_from_registration", from_registration);
  Put(c, u"save_password", save);
  Put(c, u"active", active);
  return c;
}

// Same keys and values (strings, booleans, nested containers compared deeply).
void ExpectSameContainer(const ContainerRef& expected, const ContainerRef& actual, const std::string& where = "") {
  // A failed ASSERT leaves this function and not the calling test, so the caller still runs its
  // later checks.
  ASSERT_TRUE(actual) << where;
  // With equal counts and each expected key matched below, the actual container can hold no
  // additional key.
  EXPECT_EQ(actual->GetCount(), expected->GetCount()) << where;
  // First and Next take no position, so the container itself keeps it. Expected and actual must
  // therefore be two different containers: the search through actual further down would otherwise
  // move this loop's position.
  for (auto pair = expected->First(); pair; pair = expected->Next()) {
    const std::string key = pair->Key().ToUtf8();
    SCOPED_TRACE(where + "/" + key);
    Ref<platform::Object> want = pair->Value();
    Ref<platform::Object> got = actual->GetValue(pair->Key());
    // A nested container is compared by recursion. If the actual value is of another kind, the
    // cast gives null and the ASSERT at the top of the nested call reports it with the path built
    // up in where.
    if (auto nested = platform::as<CValueContainer>(want)) {
      ExpectSameContainer(nested, platform::as<CValueContainer>(got), where + "/" + key);
    } else {
      EXPECT_TRUE(platform::ValuesEqual(want, got)) << key;
      if (want == nullptr) {
        // Present with a null value, not missing.
        bool present = false;
        // GetValue answers null for a missing key as well as for a null value, so the comparison
        // above can't tell them apart. Walking through the pairs can.
        for (auto p = actual->First(); p; p = actual->Next()) present = present || p->Key() == pair->Key();
        EXPECT_TRUE(present);
      }
    }
  }
}

// Makes the record through the factory, so it has the class of its network and WriteTo writes that
// protocol. The protocol must be "velkin" or "tazu": for others the factory gives null and the
// first setter call would fail. The factory is gone on return; the returned Ref keeps the record
// alive.
Ref<CLoginData> Record(const char16_t* protocol, const char16_t* login, const char16_t* password = u"",
                       bool save = false, bool active = false) {
  CRootLogins factory;
  auto r = factory.CreateLoginData(protocol);
  r->Login(login);
  r->Password(password);
  r->SavePassword(save);
  r->Active(active);
  return r;
}

TEST(LoginDataTest, WriteToWritesEveryKeyOfTheStoredLoginContainer) {
  auto r = Record(u"velkin", u"123456", u"secret", false, true);
  r->Nick(u"Ann");
  r->AvatarUrl(u"http://a/s.png");
  r->FromRegistration(true);
  auto expected = Stored(u"123456", u"velkin", u"secret", false, true, u"Ann", true);
  Put(expected, u"url", u"http://a/s.png");
  auto written = NewContainer();
  r->WriteTo(written);
  ExpectSameContainer(expected, written);
  // SavePassword false still writes the password; empty strings go as null.
  EXPECT_EQ(platform::unbox<String>(written->GetValue(u"password")), u"secret");
  EXPECT_EQ(written->GetValue(u"urlb"), nullptr);
  // The null under "urlb" is counted, so an empty text still takes up a key.
  EXPECT_EQ(written->GetCount(), 9u);
}

TEST(LoginDataTest, WhatTravelsThroughWriteToAndReadFrom) {
  // Every text gets its own value and both flags are true, so a field read from the wrong key, or
  // left at its default, shows up in the copy.
  auto source = Record(u"tazu", u"ann@tazu", u"pw", true, true);
  source->Nick(u"Ann");
  source->AvatarUrl(u"u1");
  source->AvatarBigUrl(u"u2");
  source->FromRegistration(true);
  source->VisibleLogin(u"visible");
  source->OriginateLoginType(4);
  source->FromService(u"svc");
  source->Childs(platform::make<CLoginDataList>());
  auto c = NewContainer();
  source->WriteTo(c);

  // The copy starts with both flags false and empty texts; what it holds afterwards must have come
  // from the container.
  auto copy = Record(u"tazu", u"", u"", false, false);
  copy->ReadFrom(c);
  struct Travelled {
    const char* name;
    String want, got;
  };
  // Going through a table names the field that differs and still checks the remaining ones.
  for (const Travelled& t : {Travelled{"Login", source->Login(), copy->Login()},
                             Travelled{"Password", source->Password(), copy->Password()},
                             Travelled{"AvatarUrl", source->AvatarUrl(), copy->AvatarUrl()},
                             Travelled{"AvatarBigUrl", source->AvatarBigUrl(), copy->AvatarBigUrl()},
                             Travelled{"Nick", source->Nick(), copy->Nick()}}) {
    EXPECT_EQ(t.got, t.want) << t.name;
  }
  EXPECT_TRUE(copy->FromRegistration());
  EXPECT_TRUE(copy->SavePassword());
  EXPECT_TRUE(copy->Active());
  // Kept in memory only.
  EXPECT_TRUE(copy->VisibleLogin().IsEmpty());
  EXPECT_EQ(copy->OriginateLoginType(), 0);
  EXPECT_TRUE(copy->FromService().IsEmpty());
  EXPECT_EQ(copy->Childs(), nullptr);
}

TEST(LoginDataTest, ReadFromWithOnlyALoginEmptiesTheTextsAndKeepsTheFlags) {
  // All flags start true, so a flag reset to false by a missing key would be noticed. Missing
  // texts behave the other way round and become empty.
  auto r = Record(u"velkin", u"old", u"pw", true, true);
  r->Nick(u"nick");
  r->AvatarUrl(u"a");
  r->AvatarBigUrl(u"b");
  r->FromRegistration(true);
  auto c = NewContainer();
  Put(c, u"login", u"new");
  // The zero would turn Active off if it were converted to a boolean. Active is still true below,
  // so the kind of the value is checked before it is used.
  c->SetValue(u"active", platform::box(std::int32_t{0}));  // another kind: counts as missing
  r->ReadFrom(c);
  EXPECT_EQ(r->Login(), u"new");
  EXPECT_TRUE(r->Password().IsEmpty());
  EXPECT_TRUE(r->Nick().IsEmpty());
  EXPECT_TRUE(r->AvatarUrl().IsEmpty());
  EXPECT_TRUE(r->AvatarBigUrl().IsEmpty());
  EXPECT_TRUE(r->SavePassword());
  EXPECT_TRUE(r->Active());
  EXPECT_TRUE(r->FromRegistration());
}

TEST(LoginDataTest, NetworkClassesAnswerTheirProtocolAccountAndNetworkLogin) {
  CRootLogins roots;
  // Protocol names are matched with letter case, so "Velkin" is as unknown as "jabber" and gives
  // null instead of a record of the base class.
  EXPECT_EQ(roots.CreateLoginData(u"Velkin"), nullptr);
  EXPECT_EQ(roots.CreateLoginData(u"jabber"), nullptr);
  EXPECT_EQ(roots.CreateLoginData(u""), nullptr);
  auto velkin = roots.CreateVelkinLoginData();
  auto tazu = roots.CreateLoginData(u"tazu");
  EXPECT_EQ(velkin->GetProtocol(), u"velkin");
  EXPECT_EQ(tazu->GetProtocol(), u"tazu");
  // The base class belongs to no network: it has an empty protocol and can't create an IM.
  EXPECT_TRUE(platform::make<CLoginData>()->GetProtocol().IsEmpty());
  EXPECT_EQ(platform::make<CLoginData>()->CreateIM(), nullptr);

  auto velkin_im = velkin->CreateIM();
  ASSERT_TRUE(platform::as<CVelkinIM>(velkin_im));
  // The IM refers to the record that created it, so both see the same login data.
  EXPECT_EQ(velkin_im->Login(), velkin);
  auto tazu_im = tazu->CreateIM();
  ASSERT_TRUE(platform::as<CTazuIM>(tazu_im));
  EXPECT_EQ(tazu_im->Login(), tazu);

  // The Tazu record's internal login: read from "internal_login", never written.
  tazu->Login(u"ann@mail.example");
  // Until an internal login has been read, the network login falls back on the ordinary one.
  EXPECT_EQ(tazu->GetNetworkLogin(), u"ann@mail.example");
  auto c = Stored(u"ann@mail.example", u"tazu", u"pw", true, true);
  Put(c, u"internal_login", u"734112");
  // From here the two logins differ: "734112" is used towards the network, while Login keeps the
  // address that was stored.
  tazu->ReadFrom(c);
  EXPECT_EQ(platform::as<CTazuLoginData>(tazu)->InternalLogin(), u"734112");
  EXPECT_EQ(tazu->GetNetworkLogin(), u"734112");
  EXPECT_EQ(tazu->Login(), u"ann@mail.example");
  auto written = NewContainer();
  tazu->WriteTo(written);
  EXPECT_EQ(written->GetValue(u"internal_login"), nullptr);
  velkin->Login(u"42");
  // A Velkin record uses its ordinary login towards the network.
  EXPECT_EQ(velkin->GetNetworkLogin(), u"42");
}

TEST(LoginDataTest, FederatedResultsNeedAllFiveMembers) {
  const char* full =
      R"({"ServiceId":"svc","ScreenName":"ann","DisplayId":"id","DisplayName":"Ann","Password":"pw",)"
      R"("AuthToken":"tok","SessionKey":"key"})";
  // ok is the expected answer and tells whether the record is changed; tokens tells whether
  // AuthToken and SessionKey are taken over.
  struct Case {
    const char* json;
    bool ok;
    bool tokens;
  };
  // The five needed members are ServiceId, ScreenName, DisplayId, DisplayName and Password. The
  // second case lacks just SessionKey: it succeeds, but its AuthToken "tok" is dropped too, so the
  // tokens count as a pair. The third lacks DisplayId and the fourth has a number as ScreenName;
  // both fail as a whole.
  for (const Case& c : {Case{full, true, true},
                        Case{R"({"ServiceId":"svc","ScreenName":"ann","DisplayId":"id","DisplayName":"Ann","Password":"pw","AuthToken":"tok"})", true, false},
                        Case{R"({"ServiceId":"svc","ScreenName":"ann","DisplayName":"Ann","Password":"pw","AuthToken":"tok","SessionKey":"key"})", false, false},
                        Case{R"({"ServiceId":"svc","ScreenName":7,"DisplayId":"id","DisplayName":"Ann","Password":"pw"})", false, false},
                        Case{R"({})", false, false}}) {
    SCOPED_TRACE(c.json);
    auto json = platform::data::JsonObject::Parse(String::FromUtf8(c.json));
    // The starting values make a partial write visible: after a failure the login must still be
    // "before" and the password "old", even where the JSON holds a usable Password.
    auto r = platform::as<CTazuLoginData>(Record(u"tazu", u"before", u"old"));
    EXPECT_EQ(r->ReadFederatedResult(json), c.ok);
    EXPECT_EQ(r->Login(), c.ok ? u"ann" : u"before");
    EXPECT_EQ(r->Password(), c.ok ? u"pw" : u"old");
    EXPECT_EQ(r->Nick(), c.ok ? u"Ann" : u"");
    EXPECT_EQ(r->FromService(), c.ok ? u"svc" : u"");
    EXPECT_EQ(r->AuthToken(), c.tokens ? u"tok" : u"");
    EXPECT_EQ(r->SessionKey(), c.tokens ? u"key" : u"");
  }
  EXPECT_FALSE(platform::make<CVelkinLoginData>()->ReadFederatedResult(nullptr));
}

TEST(LoginDataListTest, AppendIndexOfRemoveAndBounds) {
  auto list = platform::make<CLoginDataList>();
  std::vector<platform::CollectionChange> changes;
  // Records the kind of each change, so the comparison at the end checks how many events were
  // raised as well as their order.
  list->GetItems()->VectorChanged.add(
      [&](Ref<CLoginDataList::Items>, platform::VectorChangedEventArgs e) { changes.push_back(e.CollectionChange); });
  EXPECT_EQ(list->IndexOf(u"a"), -1);
  list->Append(Record(u"velkin", u"a"));
  list->Append(Record(u"tazu", u"a"));
  list->Append(Record(u"tazu", u"B"));
  EXPECT_EQ(list->Size(), 3u);
  // By login alone the first match in any network wins, here the Velkin record at 0. With the
  // protocol given, both must match, which leads to the Tazu record at 1.
  EXPECT_EQ(list->IndexOf(u"a"), 0);
  EXPECT_EQ(list->IndexOf(u"tazu", u"a"), 1);
  EXPECT_EQ(list->IndexOf(u"tazu", u"b"), -1);  // letter case counts
  EXPECT_EQ(list->IndexOf(u"velkin", u"B"), -1);
  // Three records have the indexes 0 to 2, so 3 is the first one outside. The failed RemoveAt
  // raises no event, as the recorded changes show.
  EXPECT_THROW(list->GetAt(3), platform::OutOfBoundsException);
  EXPECT_THROW(list->RemoveAt(3), platform::OutOfBoundsException);
  list->RemoveAt(0);
  // Removing the first record moves the later ones down, so "B" goes from 2 to 1.
  EXPECT_EQ(list->IndexOf(u"tazu", u"B"), 1);
  list->Clear();
  EXPECT_EQ(list->Size(), 0u);
  // Three insertions, one removal and one Reset: Clear reports a single Reset, not a removal for
  // each of the two records left.
  EXPECT_EQ(changes, (std::vector<platform::CollectionChange>{
                         platform::CollectionChange::ItemInserted, platform::CollectionChange::ItemInserted,
                         platform::CollectionChange::ItemInserted, platform::CollectionChange::ItemRemoved,
                         platform::CollectionChange::Reset}));
}

TEST(RootLoginsTest, SetActiveLogin) {
  CRootLogins roots;
  EXPECT_FALSE(roots.SetActiveLogin(Record(u"velkin", u"x")));  // empty list
  // This record starts out active, so the next call has to switch it off as well as switch b on.
  auto a = Record(u"velkin", u"a", u"", false, true);
  auto b = Record(u"tazu", u"a");
  auto c = Record(u"velkin", u"c");
  for (const auto& r : {a, b, c}) roots.Logins()->Append(r);

  // A record equal in network and login (not the same object) is enough.
  EXPECT_TRUE(roots.SetActiveLogin(Record(u"tazu", u"a")));
  EXPECT_EQ(std::vector<bool>({a->Active(), b->Active(), c->Active()}), std::vector<bool>({false, true, false}));
  EXPECT_EQ(roots.GetActiveLogin(), b);

  // Login "c" exists on Velkin and Tazu has an "a", but no record has this pair. The answer is
  // false, and yet the list changes: b is switched off and a, the first record, becomes active.
  auto stranger = Record(u"tazu", u"c", u"", false, true);
  EXPECT_FALSE(roots.SetActiveLogin(stranger));
  EXPECT_EQ(std::vector<bool>({a->Active(), b->Active(), c->Active()}), std::vector<bool>({true, false, false}));
  EXPECT_TRUE(stranger->Active());  // not in the list: untouched
  EXPECT_FALSE(roots.SetActiveLogin(nullptr));
  EXPECT_TRUE(a->Active());
}

TEST(RootLoginsTest, AutoLoginAndActiveLoginTruthTable) {
  struct Case {
    bool active, save;
    const char16_t* password;
    bool auto_login, active_login;
  };
  // An active login needs the active flag and a password; an automatic one also needs save. The
  // second case separates them: with save false there is an active login but no automatic one. In
  // the third, both flags are true but the empty password rules out both.
  for (const Case& c : {Case{true, true, u"pw", true, true}, Case{true, false, u"pw", false, true},
                        Case{true, true, u"", false, false}, Case{false, true, u"pw", false, false},
                        Case{false, false, u"", false, false}}) {
    CRootLogins roots;
    roots.Logins()->Append(Record(u"velkin", u"a", c.password, c.save, c.active));
    EXPECT_EQ(roots.HasAutoLogin(), c.auto_login) << c.active << c.save;
    EXPECT_EQ(roots.HasActiveLogin(), c.active_login) << c.active << c.save;
  }
  // The first record that qualifies is enough; an empty list has none.
  CRootLogins roots;
  EXPECT_FALSE(roots.HasAutoLogin());
  EXPECT_FALSE(roots.HasActiveLogin());
  EXPECT_EQ(roots.GetActiveLogin(), nullptr);
  // This first record is inactive and has no password, so the search has to go on to the second.
  roots.Logins()->Append(Record(u"velkin", u"a"));
  roots.Logins()->Append(Record(u"tazu", u"b", u"pw", true, true));
  EXPECT_TRUE(roots.HasAutoLogin());
  EXPECT_EQ(roots.FindLoginData(u"tazu", u"b"), roots.Logins()->GetAt(1));
  EXPECT_EQ(roots.FindLoginData(u"velkin", u"b"), nullptr);
}

TEST(RootLoginsTest, UpdateMergesInPlaceSkipsBadEntriesAndNeverRemoves) {
  // The list starts with two records. Of the six entries one updates a, four are skipped and one
  // is appended, which makes three.
  CRootLogins roots;
  auto a = Record(u"velkin", u"a", u"old", false, false);
  auto keep = Record(u"tazu", u"keep", u"k", true, false);
  roots.Logins()->Append(a);
  roots.Logins()->Append(keep);

  auto update = NewContainer();
  // Entries are matched by the protocol and login inside them, not by their key, so plain numbers
  // will do as keys here.
  update->SetValue(u"1", Stored(u"a", u"velkin", u"new", true, true, u"Ann"));
  update->SetValue(u"2", platform::box(String(u"not a container")));
  auto no_protocol = NewContainer();
  Put(no_protocol, u"login", u"x");
  update->SetValue(u"3", no_protocol);
  auto no_login = NewContainer();
  Put(no_login, u"protocol", u"velkin");
  update->SetValue(u"4", no_login);
  // Complete in itself, but skipped because the factory knows no such network.
  update->SetValue(u"5", Stored(u"j", u"jabber", u"pw", true, true));
  update->SetValue(u"6", Stored(u"n", u"tazu", u"pw2", false, false));
  roots.Update(update);

  // Must hold before GetAt(2) below, which throws when the list is shorter.
  ASSERT_EQ(roots.Logins()->Size(), 3u);
  EXPECT_EQ(roots.Logins()->GetAt(0), a);  // in place, same object
  EXPECT_EQ(a->Password(), u"new");
  EXPECT_EQ(a->Nick(), u"Ann");
  EXPECT_TRUE(a->Active());
  EXPECT_EQ(roots.Logins()->GetAt(1), keep);  // not named: unchanged
  EXPECT_EQ(keep->Password(), u"k");
  auto added = roots.Logins()->GetAt(2);
  EXPECT_TRUE(platform::as<CTazuLoginData>(added));
  EXPECT_EQ(added->Login(), u"n");
  EXPECT_EQ(added->Password(), u"pw2");
  roots.Update(nullptr);
  EXPECT_EQ(roots.Logins()->Size(), 3u);
}

TEST(RootLoginsTest, SerializeMatchesTheHandWrittenListAndKeepsOneLoginOnBothNetworks) {
  CRootLogins roots;
  roots.Logins()->Append(Record(u"velkin", u"ann", u"pw1", true, true));
  roots.Logins()->Append(Record(u"tazu", u"ann", u"pw2", false, false));
  roots.Logins()->Append(Record(u"tazu", u"bob", u"", false, false));
  auto expected = NewContainer();
  // The key joins protocol and login. With the login alone as key, the second "ann" would replace
  // the first and one account would be lost.
  expected->SetValue(u"velkin:ann", Stored(u"ann", u"velkin", u"pw1", true, true));
  expected->SetValue(u"tazu:ann", Stored(u"ann", u"tazu", u"pw2", false, false));
  expected->SetValue(u"tazu:bob", Stored(u"bob", u"tazu", u"", false, false));
  auto written = NewContainer();
  roots.Serialize(written);
  ExpectSameContainer(expected, written);

  // Read back, both accounts of "ann" come out.
  CRootLogins other;
  other.Update(written);
  // Three records come back, which shows that Update accepts the keys and containers Serialize
  // writes. Their order is not checked.
  EXPECT_EQ(other.Logins()->Size(), 3u);
  EXPECT_TRUE(other.FindLoginData(u"velkin", u"ann"));
  EXPECT_TRUE(other.FindLoginData(u"tazu", u"ann"));
}

}  // namespace
