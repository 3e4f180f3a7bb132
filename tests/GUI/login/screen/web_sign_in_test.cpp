// The web sign-in and sign-up pages with the real GUI and root dispatchers:
// the test driver raises the web view's events as the window would.
#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/login/external_login.h"
#include "GUI/login/web_sign_in_pages.h"
#include "GUI/login/web_sign_in_types.h"
#include "platform/core/box.h"
#include "tests/GUI/login/screen/login_screen_fixture.h"

namespace login_screen_test {
namespace {

using GUI::ExternalLoginPage;
using GUI::TazuEmailRegistrationPage;
using GUI::VelkinRegistrationPage;
using platform::ui::viewmanagement::ApplicationViewState;
using xaml::controls::WebErrorStatus;

// Shared base for the three web pages. Tests open a page by navigation, raise web view events
// through the driver, and then look at two things: the stored login list, through Rows and Last,
// and the rig's event log, through Reports and Posted. A position taken with Mark limits the log
// checks to what happened after it.
class WebSignInTest : public LoginScreenTest {
 protected:
  WebSignInTest() {
    // Navigation finds a page by its type name, so all three activators must be registered before
    // the first Show.
    xaml::TypeActivator::Register(GUI::kExternalLoginPageType, [] { return make<ExternalLoginPage>(); });
    xaml::TypeActivator::Register(GUI::kVelkinRegistrationPageType, [] { return make<VelkinRegistrationPage>(); });
    xaml::TypeActivator::Register(GUI::kTazuEmailRegistrationPageType,
                                  [] { return make<TazuEmailRegistrationPage>(); });
  }

  template <class P>
  Ref<P> Show(const char16_t* type, const Ref<platform::Object>& parameter = nullptr) {
    // A refused navigation is recorded here. Settle and RunIdle then finish the queued work, so
    // the content read below belongs to the new page.
    EXPECT_TRUE(Frame()->Navigate(String(type), parameter));
    rig_.Settle();
    driver_.RunIdle();
    return platform::as<P>(Frame()->Content());
  }
  Ref<ExternalLoginPage> ShowExternal() {
    // Each call makes a new provider and keeps it in the fixture, so a test can compare the page's
    // address with it or pass the same provider to a second page.
    provider_ = make<GUI::ExternalLoginFacebook>();
    return Show<ExternalLoginPage>(GUI::kExternalLoginPageType, provider_);
  }

  // The store events from `prefix` on since the log's event `from`.
  std::vector<std::string> Events(const std::string& prefix, std::size_t from = 0) {
    // Indexes refer to the whole log, so a value from Mark can be used directly as the start.
    const auto events = rig_.Log().Events();
    std::vector<std::string> out;
    for (std::size_t i = from; i < events.size(); ++i) {
      // rfind with position 0 can match only at the very start, which makes this a plain prefix
      // test.
      if (events[i].rfind(prefix, 0) == 0) out.push_back(events[i]);
    }
    return out;
  }
  std::vector<std::string> Reports(std::size_t from = 0) { return Events("store:AddStatEvent", from); }
  // Counts the saves handed to the root side. Tests use it to show that one accepted result causes
  // one save and a refused result none.
  std::size_t Posted(std::size_t from = 0) { return Events("store:SaveRootLogins", from).size(); }
  // The current size is the index of the next event. Take the mark after the set-up, so that
  // events from starting the rig or storing test logins are not counted.
  std::size_t Mark() { return rig_.Log().Events().size(); }
  // Builds the log line of one report: the address of the page, then the code, which is either the
  // name of a web error or "0" for leaving without a result.
  static std::string Report(const String& url, const char* code) {
    return "store:AddStatEvent:global:2:" + url.ToUtf8() + ":" + code;
  }

  // The stored logins as "protocol:login:active" in list order.
  std::vector<std::string> Rows() {
    // The order matters to the tests: a replaced record is removed and its successor added at the
    // end, so a changed position shows the replacement.
    std::vector<std::string> rows;
    auto list = Stored()->Logins();
    for (std::uint32_t i = 0; i < list->Size(); ++i) {
      auto r = list->GetAt(i);
      rows.push_back(r->GetProtocol().ToUtf8() + ":" + r->Login().ToUtf8() + (r->Active() ? ":active" : ""));
    }
    return rows;
  }
  // New records are appended, so this is the newest one. The list must not be empty, because
  // Size() - 1 on an unsigned zero wraps around.
  Ref<GUI::CLoginData> Last() { return Stored()->Logins()->GetAt(Stored()->Logins()->Size() - 1); }

  void Notify(const Ref<xaml::controls::WebView>& view, const char16_t* text) {
    // Sends the text as the page's script would, then settles so that posted work is done before
    // the test looks at the result.
    driver_.WebScriptNotify(view, text);
    rig_.Settle();
  }

  Ref<GUI::IExternalLogin> provider_;
};

// A complete result with all five data members. ScreenName becomes the login and DisplayName the
// nick. ServiceId and DisplayId are not compared afterwards, but a result without them is ignored.
constexpr const char16_t* kSignIn =
    u"{\"Action\":\"SignIn\",\"ServiceId\":\"fb\",\"ScreenName\":\"ann\",\"DisplayId\":\"1\","
    u"\"DisplayName\":\"Ann\",\"Password\":\"pw\"}";

// ---- federated login -----------------------------------------------------------------

TEST_F(WebSignInTest, ExternalLoginOpensTheProviderAndAcceptsOnlyItsHosts) {
  auto page = ShowExternal();
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->m_mpWebView && page->m_mpWebFrame && page->m_mpProgress && page->m_mpErrorObject && page->BackButton);
  EXPECT_EQ(page->StartUrl(), provider_->StartUrl());
  // The size check guards the index below and also shows that the start address is opened just
  // once.
  ASSERT_EQ(page->m_mpWebView->NavigatedUris().size(), 1u);
  EXPECT_EQ(page->m_mpWebView->NavigatedUris()[0], provider_->StartUrl());
  std::vector<std::string> allowed;
  for (const auto& a : page->m_mpWebView->AllowedScriptNotifyUris()) allowed.push_back(a.ToUtf8());
  EXPECT_EQ(allowed, (std::vector<std::string>{"https://www.tazu.net/", "https://secure.tazu.net/"}));
  // A page of another origin never reaches the handler.
  EXPECT_FALSE(page->m_mpWebView->RaiseScriptNotify(kSignIn, u"https://evil.example/x"));
  // The right host over plain http is refused too, so the scheme is part of the match. The path is
  // not, as the accepted "/done" below shows.
  EXPECT_FALSE(page->m_mpWebView->RaiseScriptNotify(kSignIn, u"http://www.tazu.net/x"));
  rig_.Settle();
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(page->m_mpWebView->RaiseScriptNotify(kSignIn, u"https://secure.tazu.net/done"));
  // The record is in the list directly after the event, without a Settle in between.
  EXPECT_EQ(Rows(), std::vector<std::string>{"velkin:ann:active"});
}

TEST_F(WebSignInTest, ExternalLoginActions) {
  auto page = ShowExternal();  // the first page: no back stack
  ASSERT_TRUE(page);
  auto progress = page->m_mpProgress;
  // Finishing the load hides the progress, which gives a known starting point. SignInStart then
  // has to show it again and SignInFinish has to hide it.
  driver_.WebLoadCompleted(page->m_mpWebView, provider_->StartUrl());
  EXPECT_EQ(progress->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_FALSE(progress->IsEnabled());
  Notify(page->m_mpWebView, u"{\"Action\":\"SignInStart\"}");
  EXPECT_EQ(progress->Visibility(), xaml::Visibility::Visible);
  EXPECT_TRUE(progress->IsEnabled());
  Notify(page->m_mpWebView, u"{\"Action\":\"SignInFinish\"}");
  EXPECT_EQ(progress->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_FALSE(progress->IsEnabled());
  // Nothing changes for these.
  for (const char16_t* text : {u"", u"[1]", u"\"SignIn\"", u"{", u"{\"Action\":\"Close\"}", u"{\"Action\":\"signin\"}",
                               u"{\"Action\":\"Cancel\"}", u"{\"ScreenName\":\"ann\"}"}) {
    // The texts cover empty input, JSON that is not an object, cut-off JSON, an unknown action,
    // the wrong case, Cancel with nothing to go back to, and an object without an action. That
    // last one counts as a sign-in but lacks most of its members, so it is ignored.
    Notify(page->m_mpWebView, text);
    // Comparing the object itself shows that no navigation took place. A new page of the same type
    // would fail.
    EXPECT_EQ(Frame()->Content().get(), static_cast<platform::Object*>(page.get())) << String(text).ToUtf8();
    EXPECT_TRUE(Rows().empty()) << String(text).ToUtf8();
  }
  EXPECT_FALSE(page->SignInDone());
  // A missing or non-string "Action" counts as SignIn.
  Notify(page->m_mpWebView,
         u"{\"Action\":7,\"ServiceId\":\"fb\",\"ScreenName\":\"bob\",\"DisplayId\":\"1\",\"DisplayName\":\"Bob\","
         u"\"Password\":\"pw\"}");
  EXPECT_EQ(Rows(), std::vector<std::string>{"velkin:bob:active"});
  EXPECT_TRUE(page->SignInDone());
  Notify(page->m_mpWebView,
         u"{\"ServiceId\":\"fb\",\"ScreenName\":\"carl\",\"DisplayId\":\"2\",\"DisplayName\":\"Carl\","
         u"\"Password\":\"pw2\"}");
  // The same page accepts a second sign-in. bob stays in the list but loses the active mark, so
  // one login is active at a time.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"velkin:bob", "velkin:carl:active"}));
  EXPECT_EQ(Last()->Password(), u"pw2");
  // Cancel with a back stack goes back.
  auto other = Show<ExternalLoginPage>(GUI::kExternalLoginPageType, provider_);
  // The second Show left the first page in the back stack, which is what makes Cancel act this
  // time.
  ASSERT_TRUE(Frame()->CanGoBack());
  Notify(other->m_mpWebView, u"{\"Action\":\"Cancel\"}");
  EXPECT_NE(Frame()->Content().get(), static_cast<platform::Object*>(other.get()));
}

TEST_F(WebSignInTest, ExternalSignInReplacesTheSameNetworkSameLoginAndSendsOnce) {
  rig_.Start();
  AddStored(u"ann", u"", true, u"old", u"velkin");
  // This row and the next mark the limits of the replacement. The same login on another network
  // and the same name in another case must both survive a sign-in as velkin "ann".
  AddStored(u"ann", u"", false, u"tazu", u"tazu");
  AddStored(u"Ann", u"", false, u"", u"velkin");
  auto page = ShowExternal();
  ASSERT_TRUE(page);
  // Taken after the stored logins are in place, so whatever they put in the log is not counted.
  const std::size_t mark = Mark();
  // An incomplete result and an empty login change nothing.
  Notify(page->m_mpWebView, u"{\"Action\":\"SignIn\",\"ScreenName\":\"ann\",\"Password\":\"x\"}");
  // All the members except Action are present here, so the empty ScreenName alone causes the
  // refusal. The result above is refused for its missing members.
  Notify(page->m_mpWebView,
         u"{\"ServiceId\":\"fb\",\"ScreenName\":\"\",\"DisplayId\":\"1\",\"DisplayName\":\"\",\"Password\":\"x\"}");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"velkin:ann:active", "tazu:ann", "velkin:Ann"}));
  EXPECT_EQ(Posted(mark), 0u);
  Notify(page->m_mpWebView, kSignIn);
  // The old velkin "ann" at index 0 is removed and the new one is appended and active, which moves
  // the other two up by one.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"tazu:ann", "velkin:Ann", "velkin:ann:active"}));
  EXPECT_EQ(Last()->Password(), u"pw");
  EXPECT_EQ(Last()->Nick(), u"Ann");
  EXPECT_TRUE(Last()->SavePassword());
  // A federated login is a sign-in to an existing account, so it must not carry the mark that the
  // Tazu e-mail sign-up sets.
  EXPECT_FALSE(Last()->FromRegistration());
  // Removing the old record and adding the new one leads to one save, not two.
  EXPECT_EQ(Posted(mark), 1u);
  // The same name again leaves one record for it, the later one.
  Notify(page->m_mpWebView, kSignIn);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"tazu:ann", "velkin:Ann", "velkin:ann:active"}));
  // Leaving after the sign-in reports nothing.
  page->OnBackClick(nullptr, nullptr);
  rig_.Settle();
  EXPECT_TRUE(Reports(mark).empty());
  // The core got the new record with its password.
  bool stored = false;
  // The root logins are read on the root dispatcher, the side they belong to. The flag is captured
  // by reference, so OnRoot must have finished before it is checked.
  rig_.OnRoot([&] {
    for (const auto& l : rig_.CoreContainer()->GetRootLogins()->GetLogins()) {
      if (l && l->GetLogin() == XOBRA_CString(u"ann") && l->GetPassword() == XOBRA_CString(u"pw")) stored = true;
    }
  });
  EXPECT_TRUE(stored);
}

TEST_F(WebSignInTest, ExternalLoginReports) {
  rig_.Start();
  struct Case {
    WebErrorStatus status;
    const char* name;
  };
  // The last row uses a number that is not a named status. Its report then carries the name of the
  // enumeration type instead of a value name.
  for (const Case& c : {Case{WebErrorStatus::HostNameNotResolved, "HostNameNotResolved"},
                        Case{WebErrorStatus::Timeout, "Timeout"}, Case{WebErrorStatus::NotFound, "NotFound"},
                        Case{static_cast<WebErrorStatus>(12345), "Windows.Web.WebErrorStatus"}}) {
    auto page = ShowExternal();
    ASSERT_TRUE(page);
    // Every round opens a new page and takes a new mark, so the two reports expected below are
    // those of this round alone.
    const std::size_t mark = Mark();
    // The failing address differs from the start address on purpose: the report must name the
    // page's StartUrl and not the address that failed.
    driver_.WebNavigationFailed(page->m_mpWebView, u"https://www.tazu.net/other", c.status);
    rig_.Settle();
    EXPECT_EQ(page->m_mpWebView->Visibility(), xaml::Visibility::Collapsed);
    EXPECT_EQ(page->m_mpErrorObject->Visibility(), xaml::Visibility::Visible);
    EXPECT_EQ(Reports(mark), std::vector<std::string>{Report(page->StartUrl(), c.name)});
    // Back afterwards gives the second report.
    page->BackButton->PerformClick();
    rig_.Settle();
    // No sign-in was completed, so leaving is reported as well, with code "0". After a successful
    // sign-in the same step reports nothing.
    EXPECT_EQ(Reports(mark), (std::vector<std::string>{Report(page->StartUrl(), c.name), Report(page->StartUrl(), "0")}));
  }
}

// ---- Velkin web sign-up --------------------------------------------------------------

TEST_F(WebSignInTest, VelkinRegistrationAddressAndResults) {
  // Must come before the navigation, because the page puts the language into its address. Only the
  // part before the hyphen is used, so "de-DE" gives "lang=de".
  rig_.Gui().SetLanguage(u"de-DE");
  auto page = Show<VelkinRegistrationPage>(GUI::kVelkinRegistrationPageType);
  ASSERT_TRUE(page && page->m_mpWebView && page->m_mpWebFrame);
  EXPECT_EQ(page->SignUpUrl(), u"https://signup.velkin.net/cgi-bin/signup?winvelkin&lang=de");
  ASSERT_EQ(page->m_mpWebView->NavigatedUris().size(), 1u);
  EXPECT_EQ(page->m_mpWebView->NavigatedUris()[0], page->SignUpUrl());
  // One entry is allowed, the root of the sign-up host, so script messages from other origins do
  // not reach the page.
  ASSERT_EQ(page->m_mpWebView->AllowedScriptNotifyUris().size(), 1u);
  EXPECT_EQ(page->m_mpWebView->AllowedScriptNotifyUris()[0], u"https://signup.velkin.net/");

  struct Case {
    const char16_t* xml;
    bool accepted;
    bool save;
  };
  // A result is accepted when error_code is missing or 0 and both login and password are present.
  // A code of 1, a missing password, another root element, unclosed XML and a DOCTYPE are each
  // refused. In the accepted rows only "1" in store_password turns saving on, while "true" and an
  // empty value leave it off.
  const Case cases[] = {
      {u"<Result><login>n1</login><password>p</password><store_password>1</store_password></Result>", true, true},
      {u"<Result><error_code>0</error_code><login>n2</login><password>p</password><store_password>true</store_password></Result>",
       true, false},
      {u"<Result><login>n3</login><password>p</password><store_password></store_password></Result>", true, false},
      {u"<Result><error_code>1</error_code><login>x</login><password>p</password><store_password>1</store_password></Result>",
       false, false},
      {u"<Result><login>x</login><store_password>1</store_password></Result>", false, false},
      {u"<Other><login>x</login><password>p</password><store_password>1</store_password></Other>", false, false},
      {u"<Result><login>x</login>", false, false},
      {u"<!DOCTYPE Result [<!ENTITY e \"x\">]><Result><login>&e;</login><password>p</password>"
       u"<store_password>1</store_password></Result>",
       false, false},
  };
  std::size_t expected = 0;
  for (const Case& c : cases) {
    Notify(page->m_mpWebView, c.xml);
    // The accepted logins n1, n2 and n3 differ, so none replaces another and the list grows by one
    // for each. A refused row must leave the size as it was.
    if (c.accepted) ++expected;
    ASSERT_EQ(Stored()->Logins()->Size(), expected) << String(c.xml).ToUtf8();
    if (c.accepted) {
      EXPECT_EQ(Last()->SavePassword(), c.save) << String(c.xml).ToUtf8();
      EXPECT_TRUE(Last()->Active());
      // The flag stays off on this page, although it is a sign-up. Among these tests only the Tazu
      // e-mail page sets it.
      EXPECT_FALSE(Last()->FromRegistration());
      EXPECT_EQ(Last()->GetProtocol(), u"velkin");
      EXPECT_EQ(Last()->Password(), u"p");
    }
  }
  // Entities are decoded.
  Notify(page->m_mpWebView,
         u"<Result><login>a&amp;b</login><password>p</password><store_password>1</store_password></Result>");
  // The built-in entity &amp; is resolved to a plain ampersand. The entity declared by a document
  // itself was refused above together with its DOCTYPE.
  EXPECT_EQ(Last()->Login(), u"a&b");
}

TEST_F(WebSignInTest, VelkinRegistrationReplacesOnlyItsOwnNetworksRecordAndRefusesAnEmptyLogin) {
  rig_.Start();
  // Two records share the login "ann" on different networks. Only the velkin one may be replaced.
  AddStored(u"ann", u"", true, u"old", u"velkin");
  AddStored(u"ann", u"", false, u"tazu", u"tazu");
  auto page = Show<VelkinRegistrationPage>(GUI::kVelkinRegistrationPageType);
  ASSERT_TRUE(page);
  const std::size_t mark = Mark();
  Notify(page->m_mpWebView,
         u"<Result><login></login><password>p</password><store_password>1</store_password></Result>");
  // The empty login is refused although the password and the store flag are there, and the active
  // record keeps its place.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"velkin:ann:active", "tazu:ann"}));
  EXPECT_EQ(Posted(mark), 0u);
  Notify(page->m_mpWebView,
         u"<Result><login>ann</login><password>new</password><store_password>1</store_password></Result>");
  // The old velkin record leaves index 0 and the new one goes to the end, so the tazu record moves
  // to index 0, where its password is checked below.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"tazu:ann", "velkin:ann:active"}));
  EXPECT_EQ(Last()->Password(), u"new");
  EXPECT_EQ(Stored()->Logins()->GetAt(0)->Password(), u"tazu");
  // The mark was set before both results, so a count of one also shows that the refused result
  // saved nothing.
  EXPECT_EQ(Posted(mark), 1u);
}

TEST_F(WebSignInTest, VelkinRegistrationLoadFailureShowsTheErrorAndReportsNothing) {
  rig_.Start();
  auto page = Show<VelkinRegistrationPage>(GUI::kVelkinRegistrationPageType);
  ASSERT_TRUE(page);
  const std::size_t mark = Mark();
  // The failure is for the page's own address. The web view must give way to the error object and
  // the progress must disappear.
  driver_.WebNavigationFailed(page->m_mpWebView, page->SignUpUrl(), WebErrorStatus::CannotConnect);
  rig_.Settle();
  EXPECT_EQ(page->m_mpWebView->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(page->m_mpErrorObject->Visibility(), xaml::Visibility::Visible);
  EXPECT_EQ(page->m_mpProgress->Visibility(), xaml::Visibility::Collapsed);
  page->BackButton->PerformClick();
  rig_.Settle();
  EXPECT_NE(Frame()->Content().get(), static_cast<platform::Object*>(page.get()));
  // Covers both the failed load and the Back click. The other two pages report each of these, so
  // shared handling must keep this page silent.
  EXPECT_TRUE(Reports(mark).empty());
}

// ---- Tazu e-mail sign-up -------------------------------------------------------------

TEST_F(WebSignInTest, TazuEmailAddressAndRange) {
  // The empty language has to come first. It skips SetLanguage, so the first round sees a GUI
  // without a language, a state that is gone once the second round has set one.
  for (const char16_t* language : {u"", u"en-US"}) {  // none set first
    if (*language) rig_.Gui().SetLanguage(language);
    auto page = Show<TazuEmailRegistrationPage>(GUI::kTazuEmailRegistrationPageType);
    ASSERT_TRUE(page);
    const std::string url = page->StartUrl().ToUtf8();
    // Without a language nothing stands between "metro/" and the question mark, and with en-US it
    // is "en". The number after "rnd=" changes, so only the part before it is compared exactly.
    const std::string head = std::string("https://www.tazu.net/join/metro/") + (*language ? "en" : "") +
                             "?version2&clientVersion=801&rnd=";
    ASSERT_EQ(url.rfind(head, 0), 0u) << url;
    const std::string rnd = url.substr(head.size());
    ASSERT_FALSE(rnd.empty());
    // Checked before std::stoi, which throws when the text does not begin with a number and
    // ignores anything that follows the digits.
    ASSERT_EQ(rnd.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_LE(std::stoi(rnd), 32767);
    ASSERT_EQ(page->m_mpTazuRegBrowser->NavigatedUris().size(), 1u);
    EXPECT_EQ(page->m_mpTazuRegBrowser->NavigatedUris()[0], page->StartUrl());
    const auto& allowed = page->m_mpTazuRegBrowser->AllowedScriptNotifyUris();
    ASSERT_EQ(allowed.size(), 2u);
    // The entry equals the full start address with its random number, so the list and the
    // navigation must use the same string and not build it twice.
    EXPECT_EQ(allowed[0], page->StartUrl());
    EXPECT_EQ(allowed[1], u"https://secure.tazu.net/");
  }
}

TEST_F(WebSignInTest, TazuEmailViewStatesAreItsParts) {
  auto page = Show<TazuEmailRegistrationPage>(GUI::kTazuEmailRegistrationPageType);
  ASSERT_TRUE(page);
  // Pairs each state member of the page with the name it must carry. A member that was not
  // connected to its part would be null and stop at the first check in the loop.
  const std::pair<Ref<xaml::VisualState>, const char16_t*> states[] = {{page->FullScreenLandscape, u"FullScreenLandscape"},
                                                                      {page->Filled, u"Filled"},
                                                                      {page->FullScreenPortrait, u"FullScreenPortrait"},
                                                                      {page->Snapped, u"Snapped"}};
  for (const auto& [state, name] : states) {
    ASSERT_TRUE(state) << String(name).ToUtf8();
    EXPECT_EQ(state->Name(), String(name));
  }
  auto root = platform::as<xaml::FrameworkElement>(page->Content());
  ASSERT_TRUE(root);
  auto groups = xaml::VisualStateManager::GetVisualStateGroups(root);
  // One group holds all the states, so only one of them can be current, and the loop below can
  // read it at index 0.
  ASSERT_EQ(groups->Size(), 1u);
  // Landscape is last, so it is reached by a change from portrait and not just found as a starting
  // state. Snapped is not driven here, and KeyboardMarginAndSnapping covers that view state.
  for (const auto& [state, view] : {std::pair{page->Filled, ApplicationViewState::Filled},
                                    std::pair{page->FullScreenPortrait, ApplicationViewState::FullScreenPortrait},
                                    std::pair{page->FullScreenLandscape, ApplicationViewState::FullScreenLandscape}}) {
    driver_.SetViewState(view);
    rig_.Settle();
    EXPECT_EQ(groups->GetAt(0)->CurrentState(), state) << state->Name().ToUtf8();
  }
}

TEST_F(WebSignInTest, TazuEmailSaveLoginAndGoBack) {
  rig_.Start();
  // The stored tazu login has the same address that the sign-up will use later, to show that
  // records of another network are not replaced.
  AddStored(u"a@b.example", u"", true, u"", u"tazu");
  auto page = Show<TazuEmailRegistrationPage>(GUI::kTazuEmailRegistrationPageType);
  ASSERT_TRUE(page);
  auto view = page->m_mpTazuRegBrowser;
  const std::size_t mark = Mark();
  // "login" before "save", a DOCTYPE and another case change nothing.
  Notify(view, u"<data><action type=\"login\"/></data>");
  // If this document were accepted, its entity would supply an address and the later "login" would
  // store it.
  Notify(view,
         u"<!DOCTYPE data [<!ENTITY e \"x\">]><data><action type=\"save\"/><email>&e;</email>"
         u"<password>p</password></data>");
  // The action type is compared with its case, so "Save" is not "save" and the address is not
  // kept.
  Notify(view, u"<data><action type=\"Save\"/><email>x@y</email><password>p</password></data>");
  Notify(view, u"<data><action/><email>x@y</email></data>");
  Notify(view, u"<data><action type=\"login\"/>");
  // This well-formed "login" is the real check of the rows above. Had one of them left an address
  // behind, a record would be stored now.
  Notify(view, u"<data><action type=\"login\"/></data>");
  EXPECT_EQ(Rows(), std::vector<std::string>{"tazu:a@b.example:active"});
  EXPECT_EQ(Posted(mark), 0u);
  // "save" with only an address keeps the password.
  Notify(view, u"<data><action type=\"save\"/><email>old@x</email><password>pw1</password></data>");
  Notify(view, u"<data><action type=\"save\"/><email>a@b.example</email></data>");
  Notify(view, u"<data><action type=\"login\"/></data>");
  // The new account is stored under velkin although the page belongs to Tazu. The tazu record with
  // the same address therefore stays and only loses the active mark.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"tazu:a@b.example", "velkin:a@b.example:active"}));
  EXPECT_EQ(Last()->Password(), u"pw1");
  EXPECT_TRUE(Last()->FromRegistration());
  EXPECT_TRUE(Last()->SavePassword());
  // Two saves and one login give one store event, so "save" only remembers values in the page and
  // "login" writes the record.
  EXPECT_EQ(Posted(mark), 1u);
  EXPECT_TRUE(page->SignUpDone());
  // A second "login" replaces its own record.
  Notify(view, u"<data><action type=\"login\"/></data>");
  // The record is found again by network and login, so the list keeps two rows instead of growing
  // to three.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"tazu:a@b.example", "velkin:a@b.example:active"}));
  // "goback" after login reports nothing and goes back.
  Notify(view, u"<data><action type=\"goback\"/></data>");
  EXPECT_NE(Frame()->Content().get(), static_cast<platform::Object*>(page.get()));
  EXPECT_TRUE(Reports(mark).empty());
}

TEST_F(WebSignInTest, TazuEmailReports) {
  rig_.Start();
  auto page = Show<TazuEmailRegistrationPage>(GUI::kTazuEmailRegistrationPageType);
  ASSERT_TRUE(page);
  const std::size_t mark = Mark();
  driver_.WebNavigationFailed(page->m_mpTazuRegBrowser, page->StartUrl(), WebErrorStatus::Timeout);
  rig_.Settle();
  EXPECT_EQ(page->m_mpTazuRegBrowser->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(page->m_mpErrorObject->Visibility(), xaml::Visibility::Visible);
  // Progress is checked by its value on this page, where 100 means finished. The Velkin page is
  // checked by visibility.
  EXPECT_EQ(page->m_mpProgress->Value(), 100);
  page->BackButton->PerformClick();
  rig_.Settle();
  // The reports come in the order of the events: the failed load with its status name, then
  // leaving without a finished sign-up with "0".
  EXPECT_EQ(Reports(mark), (std::vector<std::string>{Report(page->StartUrl(), "Timeout"), Report(page->StartUrl(), "0")}));
}

// ---- shared ----------------------------------------------------------------------------

TEST_F(WebSignInTest, KeyboardMarginAndSnapping) {
  // A fixed window size makes the measured space below the frame independent of earlier tests.
  driver_.SetWindowSize(800, 600);
  bool first = true;
  for (const char16_t* type :
       {GUI::kExternalLoginPageType, GUI::kVelkinRegistrationPageType, GUI::kTazuEmailRegistrationPageType}) {
    SCOPED_TRACE(String(type).ToUtf8());
    Ref<xaml::controls::Page> page;
    Ref<xaml::FrameworkElement> frame;
    // The pages name the element that moves differently, and the external page also needs its
    // provider as parameter, so each type is opened in its own way and then handled through common
    // base types.
    if (String(type) == GUI::kExternalLoginPageType) {
      auto p = ShowExternal();
      page = p, frame = p->m_mpWebFrame;
    } else if (String(type) == GUI::kVelkinRegistrationPageType) {
      auto p = Show<VelkinRegistrationPage>(type);
      page = p, frame = p->m_mpWebFrame;
    } else {
      auto p = Show<TazuEmailRegistrationPage>(type);
      page = p, frame = p->mpRegBrowserBorder;
    }
    ASSERT_TRUE(page && frame);
    // Top alignment and a fixed height keep the frame from stretching with the page. The four
    // margins differ, so a mix-up of sides would show.
    frame->VerticalAlignment(xaml::VerticalAlignment::Top);
    frame->Height(200);
    frame->Margin(xaml::Thickness(1, 2, 3, 4));
    // The layout must run with the new height and margins before positions are measured.
    driver_.RunIdle();
    const double top = frame->TransformToVisual(Frame())->TransformPoint(xaml::Point{0, 0}).Y;
    // The free space between the lower edge of the frame and the bottom of the page. A keyboard
    // lower than this does not touch the frame.
    const double room = page->ActualHeight() - top - frame->ActualHeight();
    // Needed for the second half, where half of this space has to be a real keyboard height.
    ASSERT_GT(room, 0);
    auto hub = GUI::GetGUINotificationManager();
    // Overlap 100: the top goes up by 100.
    hub->RaiseKeyboardShowed(true, static_cast<float>(room + 100));
    // A keyboard of room + 100 covers the frame by 100, so the top margin goes from 2 to -98. The
    // left and bottom margins must not move.
    EXPECT_EQ(frame->Margin().Top, 2 - 100);
    EXPECT_EQ(frame->Margin().Left, 1);
    EXPECT_EQ(frame->Margin().Bottom, 4);
    hub->RaiseKeyboardShowed(false, 0);
    EXPECT_EQ(frame->Margin().Top, 2);
    // Enough room: unchanged, and hiding restores.
    hub->RaiseKeyboardShowed(true, static_cast<float>(room / 2));
    // Half the free space leaves no overlap, so nothing is shifted.
    EXPECT_EQ(frame->Margin().Top, 2);
    hub->RaiseKeyboardShowed(false, 0);
    // Hiding after a show that moved nothing must leave 2 and not take back a shift a second time.
    EXPECT_EQ(frame->Margin().Top, 2);
    driver_.SetViewState(ApplicationViewState::Snapped);
    rig_.Settle();
    // Only the first round has no earlier page behind it. The later rounds find the previous page
    // in the back stack.
    if (first) {
      // Snapped without a back stack stays.
      first = false;
      EXPECT_FALSE(Frame()->CanGoBack());
      EXPECT_EQ(Frame()->Content(), page);
    } else {
      // With a back stack it goes back (once: the page left earlier stays
      // where it is).
      EXPECT_NE(Frame()->Content(), page);
    }
    // Takes the window out of the snapped state, so that the next page is opened and measured in
    // landscape.
    driver_.SetViewState(ApplicationViewState::FullScreenLandscape);
    rig_.Settle();
    driver_.SetViewState(ApplicationViewState::FullScreenLandscape);
    rig_.Settle();
  }
}

TEST_F(WebSignInTest, TheTypesAreRegistered) {
  // A registry of its own shows that RegisterWebSignInTypes supplies the types, independent of the
  // activators registered by the fixture.
  platform::xaml::markup::XamlTypeRegistry registry;
  GUI::RegisterWebSignInTypes(registry);
  for (const char16_t* type :
       {GUI::kExternalLoginPageType, GUI::kVelkinRegistrationPageType, GUI::kTazuEmailRegistrationPageType}) {
    auto t = registry.GetXamlType(type);
    // Both the entry and its activator are asserted, because the activator is called next.
    ASSERT_TRUE(t && t->activator) << String(type).ToUtf8();
    auto made = t->activator();
    ASSERT_TRUE(made);
    // The created object must report the name it was registered under, since pages are opened by
    // that name.
    EXPECT_EQ(made->GetRuntimeClassName(), String(type));
  }
}

}  // namespace
}  // namespace login_screen_test
