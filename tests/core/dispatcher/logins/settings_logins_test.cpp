/*
 * Tests how accounts, the proxy and the language are kept in settings, against a data root made
 * for each test. The account list is one text under "ActiveLogins" in the roaming settings, and
 * each root account also has a fuller record in the local settings under a key such as
 * "velkin_bob". Loading brings the two together: the roaming list decides which accounts exist and
 * what they hold, and the local record adds what the list form leaves out. The proxy comes from
 * the local settings or else from a platform query, which the fixture replaces. The last test
 * drives the whole path and then searches the files and values for secrets in clear.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/dispatcher/logins/tazu_login.h"
#include "core/dispatcher/logins/velkin_login.h"
#include "core/dispatcher/settings/settings.h"
#include "core/dispatcher/settings/settings_logins.h"
#include "core/dispatcher/settings/simple_settings.h"
#include "login_test_support.h"
#include "platform/security/data_protection.h"
#include "platform/storage/application_data.h"
#include "tests/support/temp_data_root.h"

namespace {

using namespace login_test;
using platform::String;
using platform::security::DataProtection;

// Sets (or unsets) an environment variable for the length of a scope.
class ScopedEnv {
 public:
  // A null value unsets the variable for the scope. The old value is copied before the change,
  // because the pointer getenv returns may no longer be good after setenv.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Restores the difference between unset and empty: old_ holds nothing when the variable did not
  // exist, and then it is removed again instead of being set to an empty text.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // The pointer is kept, not the text, so the name must outlive the scope. A string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// Gives each test its own data root, settings and a scripted answer to the system proxy query.
// logins_ works on the same local_ and roaming_ objects the tests write to, so a value set
// directly is what it reads next.
class SettingsLoginsTest : public ::testing::Test {
 protected:
  SettingsLoginsTest()
      : local_(std::make_shared<XOBRA_CSimpleSettings>()),
        roaming_(std::make_shared<XOBRA_CRoamingSettings>()),
        logins_(local_, roaming_, &lock_) {
    // Counts the queries and notes the probed address. The answer is remembered for the process,
    // so when tests share one, each can count a first query only if installing a hook also forgets
    // the earlier answer.
    XOBRA_CSettingsLogins::SetSystemProxyQueryForTest([this](const String& uri) {
      ++proxyQueries_;
      lastProbe_ = uri.Str();
      return systemProxy_;
    });
  }
  // The hook holds a pointer to this fixture and must be removed before the fixture is gone, or a
  // later proxy query would call into a destroyed object.
  ~SettingsLoginsTest() override { XOBRA_CSettingsLogins::SetSystemProxyQueryForTest(nullptr); }

  std::u16string LocalText(const char16_t* key) { return Str(local_->GetString(S(key))); }
  std::u16string RoamingText(const char16_t* key) { return Str(roaming_->GetString(S(key))); }
  // Counts the raw stored values, so a write under an unexpected key would be noticed too.
  std::uint32_t LocalCount() {
    return platform::storage::ApplicationData::Current()->LocalSettings()->Values()->Size();
  }
  std::uint32_t RoamingCount() {
    return platform::storage::ApplicationData::Current()->RoamingSettings()->Values()->Size();
  }

  // Declared first, so the data root exists before the settings objects are built and goes after
  // them. lock_ likewise has to stand above logins_, which is given its address.
  velkin_test::TempDataRoot root_;
  KeyFolder keys_;
  XOBRA_CCriticalSection lock_;
  std::shared_ptr<XOBRA_CSimpleSettings> local_;
  std::shared_ptr<XOBRA_CRoamingSettings> roaming_;
  XOBRA_CSettingsLogins logins_;
  platform::net::ProxyConfiguration systemProxy_;
  int proxyQueries_ = 0;
  std::u16string lastProbe_;
};

// A list of a Velkin account with a saved password and a Tazu account with
// a whole web session (only its full form keeps fetch address and id).
XOBRA_CIMRootLoginsPtr TwoAccounts() {
  // Both records allow their password to be saved. Without that flag the secrets would be left out
  // of the stored texts, and the load tests would get empty ones back.
  auto list = std::make_shared<XOBRA_CIMRootLogins>();
  auto v = Velkin(u"anna@velkin.ua", u"anna-pw");
  v->SetSavePassword(true);
  v->SetActive(true);
  list->Add(v);
  auto t = Tazu(u"111", u"tazu-pw");
  t->SetSavePassword(true);
  t->SetToken(S(u"tok"));
  t->SetSessionKey(S(u"key"));
  t->SetSession(S(u"http://fetch"), S(u"sid"));
  list->Add(t);
  return list;
}

// ---------------------------------------------------------------- stored logins

TEST_F(SettingsLoginsTest, NoLoginsAnywhereGivesNothingAndWritesNothing) {
  // Null means that no list is stored, which differs from a stored list without records. Asking
  // must leave no trace, so both settings stay at zero values.
  EXPECT_EQ(logins_.LoadRootLogins(), nullptr);
  EXPECT_EQ(LocalCount(), 0u);
  EXPECT_EQ(RoamingCount(), 0u);
}

TEST_F(SettingsLoginsTest, SaveWritesTheListToRoamingAndEveryRecordLocally) {
  logins_.SaveRootLogins(TwoAccounts());
  const std::u16string list = RoamingText(u"ActiveLogins");
  // A search from the back limited to position 0 is a test for a prefix.
  EXPECT_EQ(list.rfind(u"<logins><root_login ", 0), 0u);
  const std::u16string anna = LocalText(u"velkin_anna@velkin.ua");
  // The prefix "vkp1:" marks a protected value, so the password went into the local record sealed
  // and not as "anna-pw".
  EXPECT_EQ(anna.rfind(u"<login l=\"anna@velkin.ua\" p=\"vkp1:", 0), 0u);
  const std::u16string tazu = LocalText(u"tazu_111");
  EXPECT_NE(tazu.find(u"tazu_fetch_url_v2=\"http://fetch\""), std::u16string::npos);
  // The list form leaves the web session out.
  EXPECT_EQ(list.find(u"tazu_fetch_url_v2"), std::u16string::npos);
}

TEST_F(SettingsLoginsTest, SaveAndLoadOneRecordByKey) {
  auto v = Velkin(u"bob");
  v->SetNick(S(u"Bob"));
  logins_.SaveLoginData(v);
  // The key is protocol, underscore and login. The p attribute is empty because the record was not
  // told to save its password (s="0").
  EXPECT_EQ(LocalText(u"velkin_bob"),
            u"<login l=\"bob\" p=\"\" i=\"velkin\" w=\"\" wb=\"\" n=\"Bob\" s=\"0\" f=\"0\" a=\"0\"/>");
  auto back = logins_.LoadLoginData(S(u"velkin_bob"));
  ASSERT_TRUE(back);
  EXPECT_EQ(Str(back->GetNick()), u"Bob");
  // A missing key, a text cut off in the middle and a sound document with the wrong element name
  // all give null; none of them throws.
  EXPECT_EQ(logins_.LoadLoginData(S(u"velkin_nobody")), nullptr);
  local_->SetString(S(u"velkin_bad"), S(u"<login l=\"x\""));
  EXPECT_EQ(logins_.LoadLoginData(S(u"velkin_bad")), nullptr);
  local_->SetString(S(u"velkin_other"), S(u"<logins l=\"x\" i=\"velkin\"/>"));
  EXPECT_EQ(logins_.LoadLoginData(S(u"velkin_other")), nullptr);
}

TEST_F(SettingsLoginsTest, LocalListOnlyIsTakenOver) {
  // Only the local settings hold a list here, with a password in clear. The load must use it, move
  // it to the roaming settings and write the record of each account.
  local_->SetString(S(u"ActiveLogins"),
                    S(u"<logins><root_login l=\"anna\" p=\"old-clear\" i=\"velkin\" s=\"1\" a=\"1\"/>"
                      u"<root_login l=\"111\" i=\"tazu\" n=\"T\"/></logins>"));
  auto list = logins_.LoadRootLogins();
  ASSERT_TRUE(list);
  EXPECT_EQ(Logins(*list), u"velkin:anna,tazu:111");
  EXPECT_EQ(Str(list->GetLogins()[0]->GetPassword()), u"old-clear");
  // The local list is emptied once it has been taken over, so from now on the roaming one is the
  // single source.
  EXPECT_EQ(LocalText(u"ActiveLogins"), u"");
  auto roaming = logins_.LoadRootLoginsFromRoaming();
  ASSERT_TRUE(roaming);
  EXPECT_EQ(Logins(*roaming), u"velkin:anna,tazu:111");
  EXPECT_EQ(Str(roaming->GetLogins()[0]->GetPassword()), u"old-clear");
  // The clear password found in the old list is now stored protected.
  EXPECT_EQ(RoamingText(u"ActiveLogins").find(u"old-clear"), std::u16string::npos);
  EXPECT_EQ(LocalText(u"velkin_anna").find(u"old-clear"), std::u16string::npos);
  EXPECT_NE(LocalText(u"velkin_anna"), u"");
  EXPECT_NE(LocalText(u"tazu_111"), u"");
  // A second load reads the roaming list.
  auto again = logins_.LoadRootLogins();
  ASSERT_TRUE(again);
  EXPECT_EQ(Logins(*again), u"velkin:anna,tazu:111");
}

TEST_F(SettingsLoginsTest, RoamingListWithMissingLocalRecord) {
  logins_.SaveRootLogins(TwoAccounts());
  // An empty text counts as a missing record, so this stands for a device that got the roaming
  // list but has no local record for "111".
  local_->SetString(S(u"tazu_111"), S(u""));
  auto list = logins_.LoadRootLogins();
  ASSERT_TRUE(list);
  EXPECT_EQ(Logins(*list), u"velkin:anna@velkin.ua,tazu:111");
  auto t = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(list->GetLogins()[1]);
  ASSERT_TRUE(t);
  // Token and fetch address show the origin of the record: the list form carries the first but not
  // the second, so a token with an empty address means the roaming entry was used.
  EXPECT_EQ(Str(t->GetToken()), u"tok");
  EXPECT_EQ(Str(t->GetFetchUrl()), u"");  // the roaming entry stands in
  // The load also repairs the local side: the missing record is written from the roaming entry and
  // can be loaded by its key.
  EXPECT_NE(LocalText(u"tazu_111"), u"");
  ASSERT_TRUE(logins_.LoadLoginData(S(u"tazu_111")));
}

TEST_F(SettingsLoginsTest, RoamingListWithEqualLocalRecordUsesTheFullForm) {
  logins_.SaveRootLogins(TwoAccounts());
  auto list = logins_.LoadRootLogins();
  ASSERT_TRUE(list);
  EXPECT_EQ(Logins(*list), u"velkin:anna@velkin.ua,tazu:111");
  EXPECT_TRUE(list->GetLogins()[0]->IsActive());
  EXPECT_EQ(Str(list->GetLogins()[0]->GetPassword()), u"anna-pw");
  auto t = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(list->GetLogins()[1]);
  ASSERT_TRUE(t);
  // Address and session id exist only in the local record, so it was chosen over the list entry.
  // The comparison of the two must therefore not count fields the list form lacks, or they would
  // never be equal.
  EXPECT_EQ(Str(t->GetFetchUrl()), u"http://fetch");
  EXPECT_EQ(Str(t->GetAimSessionId()), u"sid");
  EXPECT_EQ(Str(t->GetSessionKey()), u"key");
}

TEST_F(SettingsLoginsTest, ChangedLocalRecordFollowsTheRoamingList) {
  logins_.SaveRootLogins(TwoAccounts());
  // Same account, but its password and nick differ from the roaming list. The list wins, and even
  // the nick goes back to the list's empty one.
  auto changed = Velkin(u"anna@velkin.ua", u"other-pw");
  changed->SetNick(S(u"Old nick"));
  logins_.SaveLoginData(changed);
  auto list = logins_.LoadRootLogins();
  ASSERT_TRUE(list);
  EXPECT_EQ(Str(list->GetLogins()[0]->GetPassword()), u"anna-pw");
  EXPECT_EQ(Str(list->GetLogins()[0]->GetNick()), u"");
  // The outdated local record is overwritten during the load, so both sides agree afterwards.
  auto local = logins_.LoadLoginData(S(u"velkin_anna@velkin.ua"));
  ASSERT_TRUE(local);
  EXPECT_EQ(Str(local->GetPassword()), u"anna-pw");
}

TEST_F(SettingsLoginsTest, LocalRecordOfAnotherAccountUnderTheSameKeyIsNotTaken) {
  auto list = std::make_shared<XOBRA_CIMRootLogins>();
  list->Add(Velkin(u"Bob"));
  logins_.SaveRootLogins(list);
  // Settings keys ignore case: "velkin_bob" is the key of "velkin_Bob".
  auto other = Velkin(u"bob", u"bob-pw");
  // This replaces Bob's local record with one of a different account. The load must compare the
  // login inside the record with case, not trust the key, and fall back to the roaming entry for
  // "Bob".
  logins_.SaveLoginData(other);
  auto loaded = logins_.LoadRootLogins();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(Logins(*loaded), u"velkin:Bob");
}

// The web session id signs in like the token: stored sealed, and only when
// the record may keep its password.
TEST_F(SettingsLoginsTest, TazuSessionIdIsStoredProtectedOnlyWithTheSavedPassword) {
  // Goes through both settings of the flag under one key, so the second save also has to remove
  // the sealed id that the first one left.
  for (bool save : {true, false}) {
    auto t = Tazu(u"111", u"pw");
    t->SetSavePassword(save);
    t->SetSession(S(u"http://fetch"), S(u"Tazu-Sid-9921"));
    logins_.SaveLoginData(t);
    const std::u16string stored = LocalText(u"tazu_111");
    EXPECT_EQ(stored.find(u"Tazu-Sid-9921"), std::u16string::npos) << save;
    // Ties the sealed attribute to the flag: present when the password may be saved, absent when
    // not.
    EXPECT_EQ(stored.find(u"tazu_aim_sid_v2=\"vkp1:") != std::u16string::npos, save);
    auto back = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(logins_.LoadLoginData(S(u"tazu_111")));
    ASSERT_TRUE(back);
    EXPECT_EQ(Str(back->GetAimSessionId()), save ? u"Tazu-Sid-9921" : u"") << save;
    // The fetch address is stored whatever the flag says; only the session id depends on it.
    EXPECT_EQ(Str(back->GetFetchUrl()), u"http://fetch");
  }
}

// An id an older build stored in clear is read once and stored again at once,
// protected; the same for the other secrets of the record, and for a record
// that may not keep them, which drops them.
TEST_F(SettingsLoginsTest, TazuSessionIdStoredInClearIsReadAndStoredAgainProtected) {
  local_->SetString(S(u"tazu_111"),
                    S(u"<login tazu_aol_token_v2=\"Old-Tok-1\" tazu_session_key_v2=\"Old-Key-1\" "
                      u"tazu_fetch_url_v2=\"http://fetch\" tazu_aim_sid_v2=\"Old-Sid-4410\" l=\"111\" "
                      u"p=\"Old-Pw-1\" i=\"tazu\" s=\"1\" a=\"1\"/>"));
  // Loading a record can also write it: the clear values are returned to the caller, and the
  // stored text is replaced by a protected one within the same call.
  auto back = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(logins_.LoadLoginData(S(u"tazu_111")));
  ASSERT_TRUE(back);
  EXPECT_EQ(Str(back->GetAimSessionId()), u"Old-Sid-4410");
  EXPECT_EQ(Str(back->GetToken()), u"Old-Tok-1");
  EXPECT_EQ(Str(back->GetPassword()), u"Old-Pw-1");
  const std::u16string stored = LocalText(u"tazu_111");
  for (const char16_t* secret : {u"Old-Sid-4410", u"Old-Tok-1", u"Old-Key-1", u"Old-Pw-1"})
    EXPECT_EQ(stored.find(secret), std::u16string::npos) << Str(S(secret)).size();
  EXPECT_NE(stored.find(u"tazu_aim_sid_v2=\"vkp1:"), std::u16string::npos);
  auto again = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(logins_.LoadLoginData(S(u"tazu_111")));
  ASSERT_TRUE(again);
  EXPECT_EQ(Str(again->GetAimSessionId()), u"Old-Sid-4410");
  // The second load meets sealed secrets only. The flag being false is what sets such a record
  // apart from one that has to be stored again.
  EXPECT_FALSE(again->ReadClearSecret());

  // Without the saved password the clear id is not kept at all.
  local_->SetString(S(u"tazu_222"), S(u"<login tazu_aim_sid_v2=\"Old-Sid-5520\" l=\"222\" i=\"tazu\" s=\"0\"/>"));
  // With s="0" the rewriting drops the id instead of sealing it, so neither its text nor its
  // attribute remains.
  ASSERT_TRUE(logins_.LoadLoginData(S(u"tazu_222")));
  EXPECT_EQ(LocalText(u"tazu_222").find(u"Old-Sid-5520"), std::u16string::npos);
  EXPECT_EQ(LocalText(u"tazu_222").find(u"tazu_aim_sid_v2"), std::u16string::npos);

  // A record already protected is not written again by a load.
  const std::u16string before = LocalText(u"tazu_111");
  // Loads a record that is already sealed; the text compared below must be the same as before the
  // call.
  ASSERT_TRUE(logins_.LoadLoginData(S(u"tazu_111")));
  EXPECT_EQ(LocalText(u"tazu_111"), before);
}

TEST_F(SettingsLoginsTest, RoamingDocumentWithoutRecordsIsAnEmptyList) {
  // A sound document without records gives a list that is empty, not null: the user has no
  // accounts, as opposed to nothing being stored.
  roaming_->SetString(S(u"ActiveLogins"), S(u"<logins/>"));
  auto list = logins_.LoadRootLogins();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->IsEmpty());
}

TEST_F(SettingsLoginsTest, DamagedTextsCountAsAbsent) {
  // A pair of stored texts and the list they must give. A null local text leaves that key unset.
  struct Case {
    const char16_t* roaming;
    const char16_t* local;
    const char16_t* expected;  // null: no list
  };
  // A cut-off document, plain text and a wrong root element are treated as if nothing were stored.
  // Where the roaming text is bad the local list steps in, giving "velkin:x" and "tazu:z"; a good
  // roaming list is not disturbed by a bad local one.
  const Case cases[] = {
      {u"<logins><root_login", nullptr, nullptr},
      {u"not xml at all", u"<logins><root_login l=\"x\" i=\"velkin\"/></logins>", u"velkin:x"},
      {u"<other><root_login l=\"y\" i=\"velkin\"/></other>", nullptr, nullptr},
      {u"<other/>", u"<logins><root_login l=\"z\" i=\"tazu\"/></logins>", u"tazu:z"},
      {u"<logins><root_login l=\"w\" i=\"velkin\"/></logins>", u"garbage", u"velkin:w"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    // Each case needs its own root, because a load that takes over a local list writes to the
    // roaming settings and would feed the next case.
    velkin_test::TempDataRoot fresh;
    auto local = std::make_shared<XOBRA_CSimpleSettings>();
    auto roaming = std::make_shared<XOBRA_CRoamingSettings>();
    XOBRA_CSettingsLogins logins(local, roaming, nullptr);
    roaming->SetString(S(u"ActiveLogins"), S(c.roaming));
    if (c.local) local->SetString(S(u"ActiveLogins"), S(c.local));
    auto list = logins.LoadRootLogins();
    if (c.expected == nullptr) {
      EXPECT_EQ(list, nullptr);
    } else {
      ASSERT_TRUE(list);
      EXPECT_EQ(Logins(*list), c.expected);
    }
  }
  // The roots made in the loop replaced the data root of the process. The fixture's own is put
  // back before its members are torn down.
  platform::storage::SetDataRoot(root_.Root());
}

TEST_F(SettingsLoginsTest, DamagedLocalRecordIsReplacedByTheRoamingEntry) {
  logins_.SaveRootLogins(TwoAccounts());
  // Cut off inside an attribute, so it cannot be parsed. It is handled like a missing record: the
  // roaming entry is used and also written in its place.
  local_->SetString(S(u"velkin_anna@velkin.ua"), S(u"<login l="));
  auto list = logins_.LoadRootLogins();
  ASSERT_TRUE(list);
  EXPECT_EQ(Str(list->GetLogins()[0]->GetPassword()), u"anna-pw");
  ASSERT_TRUE(logins_.LoadLoginData(S(u"velkin_anna@velkin.ua")));
}

TEST_F(SettingsLoginsTest, AccountLeavingTheListTakesItsLocalRecord) {
  logins_.SaveRootLogins(TwoAccounts());
  ASSERT_NE(LocalText(u"tazu_111"), u"");
  auto list = logins_.LoadRootLogins();
  ASSERT_TRUE(list);
  auto kept = list->Clone();
  auto shorter = std::make_shared<XOBRA_CIMRootLogins>();
  shorter->Add(kept->GetLogins()[0]);
  // Saving is more than overwriting the list: the account no longer in it, "tazu_111", must lose
  // its local record, or its secrets would stay behind.
  logins_.SaveRootLogins(shorter);
  EXPECT_EQ(LocalText(u"tazu_111"), u"");
  EXPECT_NE(LocalText(u"velkin_anna@velkin.ua"), u"");
  // LocalText gives an empty text for an absent key as well as for an empty value, so the key
  // itself is checked to be gone.
  EXPECT_FALSE(platform::storage::ApplicationData::Current()->LocalSettings()->Values()->HasKey(String(u"tazu_111")));
}

TEST_F(SettingsLoginsTest, ClearForgetsEveryStoredLogin) {
  logins_.SaveRootLogins(TwoAccounts());
  // Removes the roaming list and the local records alike. A record left behind would keep an
  // account's secrets after it was forgotten.
  logins_.ClearRootLogins();
  EXPECT_EQ(RoamingText(u"ActiveLogins"), u"");
  EXPECT_EQ(LocalText(u"velkin_anna@velkin.ua"), u"");
  EXPECT_EQ(LocalText(u"tazu_111"), u"");
  EXPECT_EQ(logins_.LoadRootLogins(), nullptr);
}

TEST_F(SettingsLoginsTest, RootListChangesReachTheInstalledStore) {
  // Here the real settings class is the installed store, in place of the recording one. Merge into
  // an empty list then has to save by itself; the test never calls SaveRootLogins.
  auto store = std::make_shared<XOBRA_CSettings>();
  ScopedStore scoped(store);
  auto mine = std::make_shared<XOBRA_CIMRootLogins>();
  mine->Merge(TwoAccounts());
  auto stored = XOBRA_GetLoginSettings()->LoadRootLogins();
  ASSERT_TRUE(stored);
  EXPECT_EQ(Logins(*stored), u"velkin:anna@velkin.ua,tazu:111");
  EXPECT_TRUE(stored->GetLogins()[0]->IsActive());
}

// ---------------------------------------------------------------- proxy

TEST_F(SettingsLoginsTest, ConfiguredProxyIsReadWithEveryField) {
  // Each field has its own key and kind: numbers for type and port, a truth value for auth, texts
  // for the rest. The password is stored protected, and the name of its setting is passed along to
  // the sealing.
  local_->SetValue(String(u"proxy_type"), platform::box(std::int32_t{5}));
  local_->SetValue(String(u"proxy_server"), platform::box(String(u"socks.example")));
  local_->SetValue(String(u"proxy_port"), platform::box(std::int32_t{1080}));
  local_->SetValue(String(u"proxy_auth"), platform::box(true));
  local_->SetValue(String(u"proxy_user"), platform::box(String(u"user")));
  local_->SetValue(String(u"proxy_password"),
                   XOBRA_ProtectSettingValue(String(u"proxy_password"), platform::box(String(u"proxy-secret"))));
  XOBRA_ProxyInfo info = logins_.GetProxySettings();
  EXPECT_EQ(info.type, 5);
  EXPECT_EQ(Str(info.GetServer()), u"socks.example");
  EXPECT_EQ(info.port, 1080);
  EXPECT_EQ(info.auth, 1);
  EXPECT_EQ(Str(info.GetUser()), u"user");
  EXPECT_EQ(Str(info.GetPassword()), u"proxy-secret");
  // A configured proxy settles the matter, so the platform was not asked at all.
  EXPECT_EQ(proxyQueries_, 0);
}

TEST_F(SettingsLoginsTest, OverlongProxyTextsAreRefused) {
  struct Case {
    int serverLength;
    int userLength;
    int passwordLength;
    bool serverTaken;
    bool userTaken;
    bool passwordTaken;
  };
  // The longest accepted texts are 511 characters for the server and 255 for user and password.
  // One more and the field comes back empty, not cut short, while the others are still taken: 512,
  // 10, 10 loses the server alone.
  const Case cases[] = {
      {512, 10, 10, false, true, true},
      {511, 256, 255, true, false, true},
      {20, 255, 256, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serverLength);
    const std::u16string server(static_cast<std::size_t>(c.serverLength), u's');
    const std::u16string user(static_cast<std::size_t>(c.userLength), u'u');
    const std::u16string password(static_cast<std::size_t>(c.passwordLength), u'p');
    local_->SetValue(String(u"proxy_type"), platform::box(std::int32_t{1}));
    local_->SetValue(String(u"proxy_server"), platform::box(String(server)));
    local_->SetValue(String(u"proxy_port"), platform::box(std::int32_t{3128}));
    local_->SetValue(String(u"proxy_auth"), platform::box(true));
    local_->SetValue(String(u"proxy_user"), platform::box(String(user)));
    local_->SetValue(String(u"proxy_password"),
                     XOBRA_ProtectSettingValue(String(u"proxy_password"), platform::box(String(password))));
    XOBRA_ProxyInfo info = logins_.GetProxySettings();
    EXPECT_EQ(info.type, 1);
    EXPECT_EQ(info.port, 3128);
    EXPECT_EQ(Str(info.GetServer()), c.serverTaken ? server : u"");
    EXPECT_EQ(Str(info.GetUser()), c.userTaken ? user : u"");
    EXPECT_EQ(Str(info.GetPassword()), c.passwordTaken ? password : u"");
  }
}

TEST_F(SettingsLoginsTest, ProxyValuesOfAnotherKindAreIgnored) {
  // Values are not converted between kinds: a number as server gives an empty text, the text "80"
  // as port gives 0, and the number 1 is not taken as true for auth.
  local_->SetValue(String(u"proxy_type"), platform::box(std::int32_t{1}));
  local_->SetValue(String(u"proxy_server"), platform::box(std::int32_t{7}));
  local_->SetValue(String(u"proxy_port"), platform::box(String(u"80")));
  local_->SetValue(String(u"proxy_auth"), platform::box(std::int32_t{1}));
  // A password stored in clear by an older build is still read.
  local_->SetValue(String(u"proxy_password"), platform::box(String(u"clear-old")));
  XOBRA_ProxyInfo info = logins_.GetProxySettings();
  EXPECT_EQ(info.type, 1);
  EXPECT_EQ(Str(info.GetServer()), u"");
  EXPECT_EQ(info.port, 0);
  EXPECT_EQ(info.auth, 0);
  // Set by hand for the password check, because the number stored under proxy_auth left it at 0.
  info.auth = 1;
  EXPECT_EQ(Str(info.GetPassword()), u"clear-old");
}

TEST_F(SettingsLoginsTest, ForeignProtectedProxyPasswordIsAbsent) {
  local_->SetValue(String(u"proxy_type"), platform::box(std::int32_t{1}));
  local_->SetValue(String(u"proxy_auth"), platform::box(true));
  local_->SetValue(String(u"proxy_password"),
                   XOBRA_ProtectSettingValue(String(u"proxy_password"), platform::box(String(u"secret"))));
  // The password was sealed under the old key and can no longer be opened. The result must be an
  // empty password, neither an exception nor the sealed text passed on as if it were the password.
  keys_.ReplaceKey();
  XOBRA_ProxyInfo info = logins_.GetProxySettings();
  EXPECT_EQ(Str(info.GetPassword()), u"");
  EXPECT_EQ(XOBRA_UnprotectSettingValue(String(u"proxy_password"), local_->GetValue(String(u"proxy_password"))),
            nullptr);
}

TEST_F(SettingsLoginsTest, SystemProxyIsAskedOncePerProcess) {
  systemProxy_.CanConnectDirectly = true;
  XOBRA_ProxyInfo first = logins_.GetProxySettings();
  EXPECT_EQ(first.type, 0);
  EXPECT_EQ(proxyQueries_, 1);
  // The hook must be asked about the class's own probe address.
  EXPECT_EQ(lastProbe_, Str(XOBRA_CSettingsLogins::GetProxyProbeUrl()));
  // The platform's answer changes, but it is not asked again.
  systemProxy_.CanConnectDirectly = false;
  platform::net::ProxyServer proxy;
  proxy.Host = String(u"proxy.example");
  proxy.Port = 3128;
  systemProxy_.Proxies.push_back(proxy);
  // A second object gets the remembered answer too, so it belongs to the process and not to one
  // instance.
  XOBRA_CSettingsLogins other(local_, roaming_, nullptr);
  EXPECT_EQ(other.GetProxySettings().type, 0);
  EXPECT_EQ(logins_.GetProxySettings().type, 0);
  EXPECT_EQ(proxyQueries_, 1);
  // A configured proxy always goes first.
  local_->SetValue(String(u"proxy_type"), platform::box(std::int32_t{4}));
  EXPECT_EQ(logins_.GetProxySettings().type, 4);
  // Back to type 0 after a configured proxy: the result is 0 again, and the count below shows that
  // the platform is still not asked a second time.
  local_->SetValue(String(u"proxy_type"), platform::box(std::int32_t{0}));
  EXPECT_EQ(logins_.GetProxySettings().type, 0);
  EXPECT_EQ(proxyQueries_, 1);
}

TEST_F(SettingsLoginsTest, SystemProxyIsAdoptedAsHttpProxy) {
  systemProxy_.CanConnectDirectly = false;
  platform::net::ProxyServer proxy;
  proxy.Host = String(u"proxy.example");
  proxy.Port = 3128;
  proxy.UserName = String(u"u");
  proxy.Password = String(u"p");
  systemProxy_.Proxies.push_back(proxy);
  // The first pass asks the platform and the second uses the remembered answer; both must give the
  // same proxy.
  for (int i = 0; i < 2; ++i) {
    XOBRA_ProxyInfo info = logins_.GetProxySettings();
    EXPECT_EQ(info.type, 1);
    // Host and port are joined into one address in the server field, so the port field stays 0.
    // User name and password of the system proxy are not adopted, which leaves auth at 0.
    EXPECT_EQ(Str(info.GetServer()), u"http://proxy.example:3128");
    EXPECT_EQ(info.port, 0);
    EXPECT_EQ(info.auth, 0);
  }
  EXPECT_EQ(proxyQueries_, 1);
}

TEST_F(SettingsLoginsTest, SystemProxyOfOtherKindsOrTooLongIsNotAdopted) {
  systemProxy_.CanConnectDirectly = false;
  platform::net::ProxyServer socks;
  // Only an HTTP proxy is adopted from the system. This one is passed over and the result is type
  // 0, as for a direct connection.
  socks.Kind = platform::net::ProxyKind::Socks5;
  socks.Host = String(u"socks.example");
  socks.Port = 1080;
  systemProxy_.Proxies.push_back(socks);
  EXPECT_EQ(logins_.GetProxySettings().type, 0);

  // A new hook is needed for the second half, since the first answer is remembered. Its host of
  // 600 characters is beyond the 511 a server text may have, so the proxy is dropped whole instead
  // of being cut.
  XOBRA_CSettingsLogins::SetSystemProxyQueryForTest([](const String&) {
    platform::net::ProxyConfiguration config;
    config.CanConnectDirectly = false;
    platform::net::ProxyServer proxy;
    proxy.Host = String(std::u16string(600, u'h'));
    proxy.Port = 1;
    config.Proxies.push_back(proxy);
    return config;
  });
  XOBRA_ProxyInfo info = logins_.GetProxySettings();
  EXPECT_EQ(info.type, 0);
  EXPECT_EQ(Str(info.GetServer()), u"");
}

TEST_F(SettingsLoginsTest, FailedSystemProxyQueryMeansDirect) {
  XOBRA_CSettingsLogins::SetSystemProxyQueryForTest([this](const String&) -> platform::net::ProxyConfiguration {
    // Counted before the throw, so the failed query is seen. The failure is remembered like an
    // answer: the second call below gives type 0 without asking again.
    ++proxyQueries_;
    throw platform::FailureException();
  });
  EXPECT_EQ(logins_.GetProxySettings().type, 0);
  EXPECT_EQ(logins_.GetProxySettings().type, 0);
  EXPECT_EQ(proxyQueries_, 1);
}

// ---------------------------------------------------------------- language

TEST_F(SettingsLoginsTest, LanguageTable) {
  // A stored choice, the system locale and the language and tag that must follow from them. The
  // stored choice goes before the locale.
  struct Case {
    const char16_t* stored;  // "ActiveLanguage"; null: none
    const char* locale;      // LC_ALL
    const char16_t* language;
    const char16_t* tag;
  };
  // From the locale only the language part counts, and the tag has a fixed region: "de_AT" gives
  // "de" and "de-DE". Languages without a row of their own, such as "fr_FR", fall back to English.
  // A stored choice is not checked or completed: "fr" gives "fr" for both.
  const Case cases[] = {
      {nullptr, "ru_RU.UTF-8", u"ru", u"ru-RU"},
      {nullptr, "uk_UA.UTF-8", u"uk", u"uk-UA"},
      {nullptr, "de_AT", u"de", u"de-DE"},
      {nullptr, "en_GB.UTF-8", u"en", u"en-US"},
      {nullptr, "pt_BR.UTF-8", u"en", u"en-US"},
      {nullptr, "fr_FR", u"en", u"en-US"},
      {nullptr, "C", u"en", u"en-US"},
      {u"fr", "ru_RU.UTF-8", u"fr", u"fr"},
      {u"uk", "de_DE", u"uk", u"uk"},
      {u"x", "ru_RU", u"x", u"x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // LC_ALL goes before the other locale variables, so the outcome does not depend on the
    // environment of the machine running the test.
    ScopedEnv all("LC_ALL", c.locale);
    local_->SetString(S(u"ActiveLanguage"), c.stored ? S(c.stored) : S(u""));
    EXPECT_EQ(Str(logins_.GetActiveLanguage()), c.language);
    EXPECT_EQ(Str(logins_.GetActiveLanguageTag()), c.tag);
  }
}

// ---------------------------------------------------------------- no secrets in clear

std::string ReadAll(const std::filesystem::path& path) {
  // Binary mode and the stream buffer iterators take each byte as it is, with no line ending
  // changed and no white space skipped.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Utf16Bytes(const std::u16string& s) {
  // Low byte first: "A" becomes the bytes 41 00. A settings file may hold text in this form, where
  // a search for the UTF-8 bytes would find nothing.
  std::string out;
  for (char16_t u : s) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

TEST_F(SettingsLoginsTest, NoSecretAppearsInClearInTheDataRoot) {
  // Each secret has its own distinctive text, so a hit in a file tells at once which value got
  // out.
  const std::u16string secrets[] = {u"Velkin-Pass-7731", u"Tazu-Pass-5519", u"Tazu-Token-8842",
                                    u"Tazu-SessKey-3390", u"Proxy-Pass-6617", u"Gone-Pass-1200",
                                    u"Gone-Token-4405", u"Tazu-Sid-7710"};
  {
    // The block around this part lets go of the store before the files are searched, so the search
    // sees what remains on disk afterwards.
    auto store = std::make_shared<XOBRA_CSettings>();
    ScopedStore scoped(store);

    // The GUI sends three accounts; one is removed again later.
    auto gui = std::make_shared<XOBRA_CIMRootLogins>();
    auto v = Velkin(u"anna@velkin.ua", u"Velkin-Pass-7731");
    v->SetSavePassword(true);
    v->SetActive(true);
    auto t = Tazu(u"111", u"Tazu-Pass-5519");
    t->SetSavePassword(true);
    v->AddChild(t);
    gui->Add(v);
    auto gone = Tazu(u"222", u"Gone-Pass-1200");
    gone->SetSavePassword(true);
    gui->Add(gone);
    auto mine = std::make_shared<XOBRA_CIMRootLogins>();
    mine->Merge(gui);

    // The sessions report their tokens.
    auto session = Tazu(u"222", u"Gone-Pass-1200");
    session->SetSavePassword(true);
    session->SetToken(S(u"Gone-Token-4405"));
    session->SetSessionKey(S(u"Tazu-SessKey-3390"));
    // Goes through the list, which saves by itself because the token is new.
    mine->UpdateLogin(session);
    // These changes are made on the child directly, behind the back of the list. Nothing is saved
    // by them, hence the explicit SaveRootLogins below.
    auto child = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(mine->GetLogins()[0]->GetChildren()[0]);
    child->SetToken(S(u"Tazu-Token-8842"));
    child->SetSessionKey(S(u"Tazu-SessKey-3390"));
    child->SetSession(S(u"http://fetch"), S(u"Tazu-Sid-7710"));
    XOBRA_GetLoginSettings()->SaveRootLogins(mine->Clone());
    ASSERT_NE(LocalText(u"tazu_222"), u"");

    // The GUI's proxy settings, one key per call.
    auto proxy = NewContainer();
    Put(proxy, u"proxy_password", u"Proxy-Pass-6617");
    store->SaveSettings(proxy);
    auto asked = NewContainer();
    // The "x" is a placeholder: the container names the key that is wanted, and LoadSettings
    // replaces the value with the stored one in clear.
    Put(asked, u"proxy_password", u"x");
    store->LoadSettings(asked);
    EXPECT_EQ(CString(asked, u"proxy_password"), u"Proxy-Pass-6617");

    // The account "222" leaves the list.
    auto shorter = std::make_shared<XOBRA_CIMRootLogins>();
    // The merged list has to keep anna with her child and drop "222", together with the local
    // record that held its password and token.
    shorter->Add(mine->GetLogins()[0]->CloneShared());
    mine->Merge(shorter);
    EXPECT_EQ(LocalText(u"tazu_222"), u"");

    // Everything still reads back.
    auto loaded = XOBRA_GetLoginSettings()->LoadRootLogins();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->GetLogins().size(), 1u);
    // Reading the secrets back matters for the search that follows, which would also succeed if
    // they had simply been thrown away.
    EXPECT_EQ(Str(loaded->GetLogins()[0]->GetPassword()), u"Velkin-Pass-7731");
    auto loadedChild = std::dynamic_pointer_cast<XOBRA_CTazuLogin>(loaded->GetLogins()[0]->GetChildren()[0]);
    EXPECT_EQ(Str(loadedChild->GetToken()), u"Tazu-Token-8842");
    EXPECT_EQ(Str(loadedChild->GetAimSessionId()), u"Tazu-Sid-7710");
  }

  // Every file below the data root, the settings databases included...
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.Root())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string content = ReadAll(entry.path());
    for (const std::u16string& secret : secrets) {
      // Looks for each secret in both encodings, since the files may hold text as UTF-8 or as
      // UTF-16.
      const std::string utf8 = String(secret).ToUtf8();
      EXPECT_EQ(content.find(utf8), std::string::npos) << entry.path();
      EXPECT_EQ(content.find(Utf16Bytes(secret)), std::string::npos) << entry.path();
    }
  }
  // Guards against a search that succeeds because there was nothing to search.
  EXPECT_GT(files, 0);
  // ...and every value, the compressed roaming ones read back as text.
  std::u16string values;
  auto local = platform::storage::ApplicationData::Current()->LocalSettings()->Values();
  // Values that are not texts give null here and are skipped.
  for (const String& key : local->Keys()) {
    if (auto text = local->GetString(key)) values += text->Str();
  }
  auto roaming = platform::storage::ApplicationData::Current()->RoamingSettings()->Values();
  // Read through the settings class, which unpacks the compressed values. In their raw form a
  // secret could be present without being found.
  for (const String& key : roaming->Keys()) values += Str(roaming_->GetString(XOBRA_CString(key.View())));
  // Shows that the unpacked account list really is among the collected texts, so the search for
  // secrets below has something to work on.
  EXPECT_NE(values.find(u"<logins>"), std::u16string::npos);
  for (const std::u16string& secret : secrets) EXPECT_EQ(values.find(secret), std::u16string::npos);
}

}  // namespace
