// The account object's members, its closing, its holders (active controls,
// weak handle, view-state argument) and the account list with its cursor.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GUI/chat/microblog.h"
#include "GUI/model/active_controls.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/im_list.h"
#include "GUI/model/status.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using model_test::ChangeRecorder;
using platform::Ref;
using platform::String;

// The string table is a fixture member, so it exists before a test body builds its first account
// and goes away only after the body's locals are released.
class AccountTest : public ::testing::Test {
 protected:
  velkin_test::ScopedStringTable strings_;
};

TEST_F(AccountTest, SettersRaiseTheirNamesEveryTime) {
  auto account = model_test::VelkinAccount();
  ChangeRecorder changes(*account);
  // Reading the status raises nothing, so the recorder, attached just before, starts its list with
  // the setter on the next line.
  Ref<CStatus> status = account->Status();
  account->Status(status);  // the same object still raises
  account->SelfInfo(platform::make<CContactInfo>());
  account->Microblog(platform::make<CMicroblog>());
  account->Login(model_test::VelkinLogin(u"other"));  // no notice
  // Four setters give four names, but not one each: Status raises a second name, IsOnline, because
  // the online state is derived from it, and Login raises none.
  EXPECT_EQ(changes.Names(), (std::vector<std::string>{"Status", "IsOnline", "SelfInfo", "Microblog"}));
  EXPECT_EQ(account->Login()->Login(), u"other");
}

TEST_F(AccountTest, NetworkAccountsStartOfflineWithAProfileFromTheirLogin) {
  struct Case {
    Ref<CLoginData> login;
    const char16_t* nick;
    const char* runtime_name;
    std::int32_t service;
  };
  // The nick and avatar are filled in before CreateIM, because the profile is expected to hold
  // them as soon as the account exists.
  auto named = model_test::TazuLogin(u"123456");
  named->Nick(String(u"Ann"));
  named->AvatarUrl(String(u"https://avt.example/a.png"));
  std::vector<Case> cases = {{model_test::VelkinLogin(u"user@velkin.net"), u"user@velkin.net", "GUI.CVelkinIM", 1},
                             {named, u"Ann", "GUI.CTazuIM", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runtime_name);
    Ref<CBaseIM> account = c.login->CreateIM();
    EXPECT_EQ(account->GetRuntimeClassName(), String::FromUtf8(c.runtime_name));
    EXPECT_EQ(account->Login(), c.login);
    // The pointer checks are ASSERTs because the lines after them call through the result; a null
    // would otherwise crash the run instead of failing the test.
    ASSERT_TRUE(account->Statuses());
    ASSERT_TRUE(account->Status());
    EXPECT_EQ(account->Status()->Id(), 1);
    EXPECT_EQ(account->Status()->Service(), c.service);
    EXPECT_FALSE(account->IsOnline());
    ASSERT_TRUE(account->SelfInfo());
    EXPECT_EQ(account->SelfInfo()->Nick(), String(c.nick));
    EXPECT_EQ(account->SelfInfo()->AvatarUrl(), c.login->AvatarUrl());
    ASSERT_TRUE(account->Microblog());
    EXPECT_TRUE(account->Microblog()->LastRecord().IsEmpty());
  }
}

TEST_F(AccountTest, IsOnlineFollowsTheStatus) {
  auto bare = platform::make<CBaseIM>();
  EXPECT_FALSE(bare->IsOnline());  // no status
  auto account = model_test::TazuAccount();
  // Indexed by status id: 1 and 8 count as offline and the other ids from 0 to 8 as online, so a
  // new id needs an entry here and a higher loop bound.
  const bool online[] = {true, false, true, true, true, true, true, true, false};
  for (std::int32_t id = 0; id <= 8; ++id) {
    SCOPED_TRACE(id);
    account->Status(account->CreateOwnStatus(id));
    EXPECT_EQ(account->Status()->Id(), id);
    EXPECT_EQ(account->IsOnline(), online[id]);
  }
}

TEST_F(AccountTest, OneActiveControlsHolderWhoseIMIsTheAccount) {
  auto account = model_test::VelkinAccount(u"me@velkin.net");
  Ref<CIMActiveControls> controls = account->ActiveControls();
  ASSERT_TRUE(controls);
  EXPECT_EQ(account->ActiveControls(), controls);
  EXPECT_EQ(controls->IM(), account);

  controls->ClearIgnoreList();  // no block yet: nothing is made
  // The ignore-list, suggestions, add-connectors blocks and the call log
  // load their packaged views: the contact, main screen and call screen
  // suites check them (tests/GUI/contact/ignore_list_test.cpp and
  // account_pages_test.cpp, tests/GUI/main/add_connectors_block_test.cpp,
  // tests/GUI/calls/recent_calls_test.cpp).

  // The holder and the handle keep the account only weakly.
  auto handle = platform::make<IMRef>(account);
  EXPECT_EQ(handle->IM(), account);
  // This must drop the last strong reference: if the controls or the handle kept a strong one, the
  // account would live on and both checks below would fail.
  account = nullptr;
  EXPECT_FALSE(controls->IM());
  EXPECT_FALSE(handle->IM());
}

// The login carries a password, its save flag and a nick on purpose, so that copying the whole
// login into the request would show up.
TEST_F(AccountTest, FillLoginDataWritesOnlyLoginAndProtocol) {
  auto login = model_test::TazuLogin(u"123456");
  login->Password(String(u"secret"));
  login->SavePassword(true);
  login->Nick(String(u"Ann"));
  Ref<CBaseIM> account = login->CreateIM();
  auto request = platform::make<CValueContainer>();
  account->FillLoginData(request);
  auto data = platform::as<CValueContainer>(request->GetValue(u"im_login_data"));
  ASSERT_TRUE(data);
  // The exact count catches any extra key, not just the password checked by name below.
  EXPECT_EQ(data->GetCount(), 2u);
  EXPECT_EQ(platform::unbox<String>(data->GetValue(u"login")), u"123456");
  EXPECT_EQ(platform::unbox<String>(data->GetValue(u"protocol")), u"tazu");
  EXPECT_FALSE(data->GetValue(u"password"));
}

TEST_F(AccountTest, AClosedAccountRejectsItsPublicMembers) {
  auto account = model_test::VelkinAccount();
  // Fetched before closing, because the getter throws afterwards and the "set Status" entry still
  // needs a real status to pass.
  auto status = account->Status();
  account->Dispose();
  account->Dispose();  // once only
  EXPECT_TRUE(account->IsDisposed());
  // The lambdas only run in the loop below, after Dispose. They capture by reference, so account
  // and status have to stay in scope until the loop ends.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"Login", [&] { (void)account->Login(); }},
      {"set Login", [&] { account->Login(nullptr); }},
      {"Status", [&] { (void)account->Status(); }},
      {"set Status", [&] { account->Status(status); }},
      {"SelfInfo", [&] { (void)account->SelfInfo(); }},
      {"set SelfInfo", [&] { account->SelfInfo(nullptr); }},
      {"Statuses", [&] { (void)account->Statuses(); }},
      {"IsOnline", [&] { (void)account->IsOnline(); }},
      {"Microblog", [&] { (void)account->Microblog(); }},
      {"set Microblog", [&] { account->Microblog(nullptr); }},
      {"ActiveControls", [&] { (void)account->ActiveControls(); }},
      {"FillLoginData", [&] { account->FillLoginData(platform::make<CValueContainer>()); }},
      {"CreateStatus", [&] { (void)account->CreateStatus(6, 1); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // Caught by hand rather than with EXPECT_THROW, since the error code is read from the
    // exception. ADD_FAILURE records a call that returns normally and lets the loop go on to the
    // next member.
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const platform::ObjectDisposedException& e) {
      EXPECT_EQ(static_cast<std::uint32_t>(e.HResult()), 0x80000013u);
    }
  }
  // Reset and OnLogout are the exceptions to the rule: they stay callable on a closed account, so
  // a walk that reaches one does not throw.
  EXPECT_NO_THROW(account->Reset());
  EXPECT_NO_THROW(account->OnLogout());
}

TEST(VisualStateParamsTest, HoldsWhatItWasMadeWith) {
  // The two states differ, 2 for the current and 0 for the previous, so swapped constructor
  // arguments would be noticed.
  auto params = platform::make<VisualStateParams>(2, 0, String(u"Snapped"));
  EXPECT_EQ(params->ViewState(), 2);
  EXPECT_EQ(params->PreviousViewState(), 0);
  EXPECT_EQ(params->StateName(), u"Snapped");
  EXPECT_EQ(params->GetRuntimeClassName(), u"GUI.VisualStateParams");
}

// An account that counts the list's calls.
class ResetCountingIM : public CVelkinIM {
 public:
  explicit ResetCountingIM(Ref<CLoginData> login) : CVelkinIM(std::move(login)) {}
  // Counts and then runs the real reset, whereas OnLogout below counts only and leaves the base
  // behaviour out.
  void Reset() override {
    ++resets;
    CVelkinIM::Reset();
  }
  void OnLogout() override { ++logouts; }
  int resets = 0;
  int logouts = 0;
};

// Reuses the string table of AccountTest and gives the list tests a suite name of their own.
class IMsListTest : public AccountTest {};

TEST_F(IMsListTest, FirstAndNext) {
  auto list = platform::make<IMsList>();
  EXPECT_FALSE(list->First());
  EXPECT_FALSE(list->Next());
  auto a = model_test::VelkinAccount(u"a");
  auto b = model_test::TazuAccount(u"b");
  list->Add(a);
  list->Add(b);
  EXPECT_FALSE(list->Next());  // before any First
  EXPECT_EQ(list->First(), a);
  EXPECT_EQ(list->Next(), b);
  EXPECT_FALSE(list->Next());
  // Running off the end is lasting: further Next calls stay null instead of wrapping to a, until
  // First starts again.
  EXPECT_FALSE(list->Next());
  EXPECT_EQ(list->First(), a);
  list->Clear();
  EXPECT_FALSE(list->First());
  EXPECT_FALSE(list->Next());
  list->Add(a);
  EXPECT_FALSE(list->Next());  // Clear forgot the cursor
}

TEST_F(IMsListTest, FindIMComparesLoginAndProtocolExactly) {
  auto list = platform::make<IMsList>();
  auto velkin = model_test::VelkinAccount(u"User");
  auto tazu = model_test::TazuAccount(u"User");
  // Same login and protocol as velkin but added later, so the first table row also proves that the
  // earliest match in the list wins.
  auto second_velkin = model_test::VelkinAccount(u"User");
  auto closed = model_test::VelkinAccount(u"gone");
  list->Add(closed);
  list->Add(velkin);
  list->Add(tazu);
  list->Add(second_velkin);
  // Closed only after it was added at the front. Its Login getter now throws, so a lookup has to
  // get past it without letting that escape, and must not return it even for "gone".
  closed->Dispose();
  struct Case {
    const char16_t* login;
    const char16_t* protocol;
    Ref<CBaseIM> found;
  } cases[] = {
      {u"User", u"velkin", velkin}, {u"User", u"tazu", tazu},    {u"user", u"velkin", nullptr},
      {u"User", u"Velkin", nullptr}, {u"User", u"", nullptr},    {u"", u"velkin", nullptr},
      {u"gone", u"velkin", nullptr}, {u"User", u"other", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.login).ToUtf8() + "/" + String(c.protocol).ToUtf8());
    EXPECT_EQ(list->FindIM(String(c.login), String(c.protocol)), c.found);
  }
}

TEST_F(IMsListTest, WholeListWalksLeaveTheCursorAlone) {
  auto list = platform::make<IMsList>();
  // An empty list is a valid input for all three walks: nothing throws and the vector is empty
  // rather than null.
  list->ResetAll();
  list->OnLogout();
  EXPECT_EQ(list->ToVector()->Size(), 0u);

  auto a = platform::make<ResetCountingIM>(model_test::VelkinLogin(u"a"));
  auto b = platform::make<ResetCountingIM>(model_test::VelkinLogin(u"b"));
  auto c = platform::make<ResetCountingIM>(model_test::VelkinLogin(u"c"));
  list->Add(a);
  list->Add(b);
  list->Add(c);
  // Puts the cursor on a before the walks. If one of them used the shared cursor, the Next call
  // further down would no longer return b.
  EXPECT_EQ(list->First(), a);
  list->ResetAll();
  list->OnLogout();
  auto all = list->ToVector();
  (void)list->FindIM(String(u"c"), String(u"velkin"));
  EXPECT_EQ(list->Next(), b);  // the iteration goes on where it was
  for (const auto& account : {a, b, c}) {
    EXPECT_EQ(account->resets, 1);
    EXPECT_EQ(account->logouts, 1);
  }
  ASSERT_EQ(all->Size(), 3u);
  // Wrapped as Ref<CBaseIM> because the vector hands out base references while a and c refer to
  // the counting subclass.
  EXPECT_EQ(all->GetAt(0), Ref<CBaseIM>(a));
  EXPECT_EQ(all->GetAt(2), Ref<CBaseIM>(c));
  list->Clear();
  EXPECT_EQ(all->Size(), 3u);  // a snapshot
}

}  // namespace
