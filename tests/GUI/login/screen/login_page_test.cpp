// The login page, its relogin alert and the providers, then the
// add-connectors page; with the real GUI and root dispatchers and the test
// sessions of the core.
#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/login/external_login.h"
#include "GUI/main/add_connectors_block.h"
#include "GUI/model/active_controls.h"
#include "GUI/model/base_im.h"
#include "platform/core/box.h"
#include "tests/GUI/login/screen/login_screen_fixture.h"

namespace login_screen_test {
namespace {

using GUI::LoginPage;
using platform::ui::viewmanagement::ApplicationViewState;

// The helpers stand in for the core on both sides: saves are counted in the rig's event log, and
// errors are raised directly on the notification manager the page listens to.
class LoginPageTest : public LoginScreenTest {
 protected:
  // How often the stored logins reached the core since event `from`.
  std::size_t Posted(std::size_t from = 0) {
    // Works on a snapshot. A test that takes Events().size() as its mark before an action counts
    // just the saves that come after it.
    const auto events = rig_.Log().Events();
    std::size_t n = 0;
    for (std::size_t i = from; i < events.size(); ++i) n += events[i] == "store:SaveRootLogins" ? 1 : 0;
    return n;
  }
  void RaiseLoginError(const char16_t* text) {
    auto args = make<GUI::CLoginErrorOccuredArgs>();
    args->ErrorText(text);
    rig_.Gui().GetNotificationManager()->LoginErrorOccured.invoke(nullptr, args);
  }
  void RaiseRegistrationError() {
    rig_.Gui().GetNotificationManager()->RegistrationErrorOccured.invoke(
        nullptr, make<GUI::CRegistrationErrorOccuredArgs>());
  }
};

TEST_F(LoginPageTest, WithoutAnActiveLoginWithAPasswordNothingIsPosted) {
  rig_.Start();
  // Active, but with an empty password, which is enough to stop the request before it reaches the
  // core.
  AddStored(u"ann", u"", true, u"");
  auto page = ShowLoginPage();
  ASSERT_TRUE(page);
  page->mpLoginControl->OnLoginsSelectionChanged(nullptr, nullptr);
  page->mpLoginControl->RequestLogin(nullptr, nullptr);
  rig_.Settle();
  EXPECT_EQ(page->mpLoginControl->mpErrorField->Text(), LoadResourceString(u"login_page_no_password_error"));
  // A missing resource would give an empty text on both sides of the comparison above and let it
  // pass, so the text itself must not be empty.
  EXPECT_FALSE(LoadResourceString(u"login_page_no_password_error").IsEmpty());
  // The control is disabled and the progress shown just for a request that is really sent; here
  // the user must be able to go on typing.
  EXPECT_TRUE(page->mpLoginControl->IsEnabled());
  EXPECT_EQ(page->mpProgress->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_FALSE(rig_.Session(u"ann", u"velkin"));
  EXPECT_EQ(Posted(), 0u);
}

TEST_F(LoginPageTest, APageShownTwiceSendsTheLoginsOncePerClick) {
  rig_.Start();
  AddStored(u"ann", u"", true, u"secret");
  // Replaces the factory of the login page's type with one whose pages must be cached. The frame
  // then shows the same object on the second visit, which is the situation this test needs.
  xaml::TypeActivator::Register(GUI::kLoginPageType, [] {
    auto kept = make<LoginPage>();
    kept->NavigationCacheMode(xaml::navigation::NavigationCacheMode::Required);
    return kept;
  });
  auto page = ShowLoginPage();
  Frame()->Navigate(String(u"GUI.Elsewhere"), nullptr);
  rig_.Settle();
  // If a new page came back, the count below would prove nothing about handlers attached twice.
  ASSERT_EQ(ShowLoginPage(), page);  // the same page, shown again
  // Taken after both visits and before the click, so saves made while showing the page are left
  // out.
  const std::size_t mark = rig_.Log().Events().size();
  ASSERT_TRUE(driver_.Click(page->mpLoginControl->mpLoginButton));
  rig_.Settle();
  // A page that attached its handlers on each visit without detaching them on leaving would send
  // the logins twice here.
  EXPECT_EQ(Posted(mark), 1u);
  EXPECT_TRUE(rig_.Session(u"ann", u"velkin"));
}

TEST_F(LoginPageTest, TheViewAndTheAppBar) {
  auto page = ShowLoginPage();
  // Later lines use these parts without checking them, so the test stops here if the view did not
  // create one.
  ASSERT_TRUE(page && page->mpBottomAlertBlock && page->mpLoginPageAppBar && page->mpAddLoginButton);
  EXPECT_TRUE(page->FullScreenLandscape && page->Filled && page->FullScreenPortrait && page->Snapped);
  auto left = platform::as<xaml::media::imaging::BitmapImage>(page->mpSkinImageLeft->Source());
  ASSERT_TRUE(left);
  EXPECT_EQ(left->UriSource(), String(LoginPage::kSkinLeft));
  auto logo = platform::as<xaml::media::imaging::BitmapImage>(page->mpLogo->Source());
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->UriSource(), String(LoginPage::kLogo));
  driver_.SetViewState(ApplicationViewState::Snapped);
  // The buttons are brought up to date when the bar opens, not when the view state changes, so the
  // handler is called after each change of state.
  page->OnAppBarOpened(nullptr, nullptr);
  EXPECT_EQ(page->mpAddLoginButton->Visibility(), xaml::Visibility::Collapsed);
  driver_.SetViewState(ApplicationViewState::Filled);
  page->OnAppBarOpened(nullptr, nullptr);
  EXPECT_EQ(page->mpAddLoginButton->Visibility(), xaml::Visibility::Visible);
  // The app bar's buttons reach the control.
  AddStored(u"ann", u"", true, u"pa");
  // The page is shown again so that its control builds its rows from the record just added. That
  // record is active and therefore selected, which gives the delete button something to remove.
  page = ShowLoginPage();
  page->OnDeleteLoginClick(nullptr, nullptr);
  EXPECT_EQ(Stored()->Logins()->Size(), 0u);
}

TEST_F(LoginPageTest, TheCoreSErrorsAreShown) {
  AddStored(u"ann", u"", true, u"pa");
  auto page = ShowLoginPage();
  RaiseLoginError(u"Wrong password");
  EXPECT_EQ(page->mpLoginControl->mpErrorField->Text(), u"Wrong password");
  // A page that was left shows nothing more.
  Frame()->Navigate(String(u"GUI.Elsewhere"), nullptr);
  rig_.Settle();
  // Leaving the page also finishes its progress: the value goes to the end and the bar is hidden.
  EXPECT_EQ(page->mpProgress->Value(), 100);
  EXPECT_EQ(page->mpProgress->Visibility(), xaml::Visibility::Collapsed);
  RaiseLoginError(u"Later");
  RaiseRegistrationError();
  // The page object is still held here, so an error handler left attached would have replaced the
  // text with "Later".
  EXPECT_EQ(page->mpLoginControl->mpErrorField->Text(), u"Wrong password");
  EXPECT_EQ(page->mpBottomAlertBlock->Visibility(), xaml::Visibility::Collapsed);
}

struct ServiceCase {
  std::int32_t service;
  const char16_t* provider;  // null: no navigation
};

TEST_F(LoginPageTest, FederatedLoginRequestsNavigateWithTheirProvider) {
  // The service number chooses the provider: 0, 1 and 2 each have one, and 3 stands for a number
  // without a provider, which must leave the login page in place.
  const ServiceCase cases[] = {{0, GUI::ExternalLoginFacebook::kTypeName},
                               {1, GUI::ExternalLoginBrelloc::kTypeName},
                               {2, GUI::ExternalLoginSorvani::kTypeName},
                               {3, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    // The round before may have navigated away, so each one begins by showing the login page
    // again.
    auto page = ShowLoginPage();
    page->mpLoginControl->ExternalLoginRequested.invoke(page->mpLoginControl, make<GUI::ExternalLoginArgs>(c.service));
    rig_.Settle();
    if (!c.provider) {
      EXPECT_EQ(Page(), page);
      continue;
    }
    ASSERT_TRUE(Target());
    EXPECT_EQ(rig_.Page(), "GUI.ExternalLoginPage");
    // The provider travels as the navigation parameter; the external login page is the same for
    // all services.
    auto provider = platform::as<GUI::IExternalLogin>(Target()->parameter);
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->GetRuntimeClassName(), String(c.provider));
  }
}

// ---- the countdown ----

TEST_F(LoginPageTest, TheCountdownRelogsOnceAtSixtySecondsOnTheMonotonicClock) {
  rig_.Start();
  // An active login with a password, as the relogin at the end of the countdown goes by the same
  // rule as a click.
  auto ann = AddStored(u"ann", u"", true, u"secret");
  auto page = ShowLoginPage();
  auto alert = page->mpBottomAlertBlock;
  RaiseRegistrationError();
  EXPECT_EQ(alert->Visibility(), xaml::Visibility::Visible);
  // Starting the countdown shows the alert but writes no number; the first tick does that.
  EXPECT_TRUE(alert->mpTimeToRelogin2->Text().IsEmpty());
  driver_.AdvanceClock(1000);
  // One of sixty seconds has passed. The blanks belong to the text, since the number stands
  // between two other text blocks.
  EXPECT_EQ(alert->mpTimeToRelogin2->Text(), u" 59 ");
  EXPECT_EQ(alert->mpTimeToRelogin1->Text(), LoadResourceString(u"time_before_relogin"));
  EXPECT_EQ(alert->mpTimeToRelogin3->Text(), LoadResourceString(u"time_before_relogin_second") + String(u"."));
  // A wall clock set back changes nothing.
  platform::Clock::AdvanceForTest(-3600 * platform::Clock::kTicksPerSecond);
  // Had the countdown followed the hour set back, the time left would have grown; one more second
  // has to bring it from 59 to 58.
  driver_.AdvanceClock(1000);
  EXPECT_EQ(alert->mpTimeToRelogin2->Text(), u" 58 ");
  EXPECT_FALSE(rig_.Session(u"ann", u"velkin"));
  // Together with the two single seconds this makes exactly 60 s. The session is checked just
  // before, so the relogin can't have come early.
  driver_.AdvanceClock(58000);
  rig_.Settle();
  EXPECT_EQ(alert->Visibility(), xaml::Visibility::Collapsed);
  // The timer has to stop with the countdown, or each later tick could ask for another relogin.
  EXPECT_FALSE(alert->Timer()->IsEnabled());
  EXPECT_TRUE(rig_.Session(u"ann", u"velkin"));
  // The relogin neither disables the control nor shows the progress.
  EXPECT_TRUE(page->mpLoginControl->IsEnabled());
  EXPECT_EQ(page->mpProgress->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_TRUE(ann->Active());
}

TEST_F(LoginPageTest, ALateTickRelogsOnceAndASecondCountdownLeavesOneTimer) {
  auto page = ShowLoginPage();
  auto alert = page->mpBottomAlertBlock;
  int elapsed = 0;
  alert->TimerElapsed.add([&](const Ref<platform::Object>& sender, const Ref<GUI::CLoginAlertTimerElapsedEventArg>& e) {
    EXPECT_EQ(sender.get(), static_cast<platform::Object*>(alert.get()));
    EXPECT_TRUE(e);
    ++elapsed;
  });
  // Started on the alert itself, without a registration error, so the test controls both starts.
  alert->StartCountdown();
  auto first = alert->Timer();
  driver_.AdvanceClock(5000);
  alert->StartCountdown();
  // A second start makes a new timer and must stop the old one; two running timers would both tick
  // for the same countdown.
  EXPECT_NE(alert->Timer(), first);
  EXPECT_FALSE(first->IsEnabled());
  driver_.AdvanceClock(1000);
  // Counted from the second start: 60 - 1 = 59. Counted from the first it would be 60 - 6 = 54.
  EXPECT_EQ(alert->mpTimeToRelogin2->Text(), u" 59 ");
  // The clock jumps 61 s at once (a suspended process): the first tick seen
  // ends the countdown with one relogin.
  platform::Clock::AdvanceForTest(61 * platform::Clock::kTicksPerSecond);
  // One second had passed before the jump of 61, so this tick finds 62 s gone and nothing left.
  // The countdown must end for any time at or past sixty, not just when it meets zero exactly.
  alert->OnTimerTick(nullptr, nullptr);
  // Gives a timer that was left running five more chances to raise the event; the count must stay
  // at 1.
  driver_.AdvanceClock(5000);
  EXPECT_EQ(elapsed, 1);
  EXPECT_EQ(alert->CountdownStart(), 0);
  EXPECT_FALSE(alert->Timer()->IsEnabled());
}

// ---- the providers ----

TEST_F(LoginPageTest, ProvidersStartAddressesAndNotifySources) {
  struct Case {
    Ref<GUI::IExternalLogin> provider;
    const char* prefix;
    const char16_t* caption;
  };
  const Case cases[] = {
      {make<GUI::ExternalLoginFacebook>(), "https://www.tazu.net/federatedlogin/facebook/xtra?geo=", u"mpFacebookLoginPageCaption"},
      {make<GUI::ExternalLoginBrelloc>(), "https://www.tazu.net/federatedlogin/brelloc/xtra?geo=", u"mpBrellocPageCaption"},
      {make<GUI::ExternalLoginSorvani>(), "https://www.tazu.net/federatedlogin/sorvani/xtra?geo=", u"mpSorvaniPageCaption"},
  };
  for (const auto& c : cases) {
    const std::string url = c.provider->StartUrl().ToUtf8();
    // With no language set the "geo" value stays empty, so "&metro" follows the equals sign
    // directly. What remains behind this head is the request number.
    const std::string head = std::string(c.prefix) + "&metro=1&mode=0&reauthenticate=1&id=";  // no language set
    ASSERT_EQ(url.rfind(head, 0), 0u) << url;
    const std::string number = url.substr(head.size());
    ASSERT_FALSE(number.empty());
    // Checked separately because std::stoull accepts a leading sign and stops quietly at the first
    // character that is not a digit.
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos);
    const unsigned long long value = std::stoull(number);
    // The number consists of two halves of 15 bits each, so bits 15 and 31 and all bits above must
    // be zero.
    EXPECT_EQ(value & ~0x7FFF7FFFull, 0u);
    EXPECT_EQ(c.provider->BlankUrl(), u"about:blank");
    EXPECT_EQ(c.provider->PageCaption(), LoadResourceString(c.caption));
    EXPECT_FALSE(c.provider->PageCaption().IsEmpty());
    auto uris = c.provider->ScriptNotifyUris();
    ASSERT_EQ(uris->Size(), 2u);
    EXPECT_EQ(uris->GetAt(0)->AbsoluteUri(), u"https://www.tazu.net/");
    EXPECT_EQ(uris->GetAt(1)->AbsoluteUri(), u"https://secure.tazu.net/");
    EXPECT_NE(c.provider->ScriptNotifyUris(), uris);  // a new vector per call
  }
  // The first argument is the upper half: 1 * 65536 + 2 = 65538. The next line has both halves at
  // their largest value.
  EXPECT_EQ(GUI::ExternalLoginProvider::RequestNumber(1, 2), 65538u);
  EXPECT_EQ(GUI::ExternalLoginProvider::RequestNumber(0x7FFF, 0x7FFF), 0x7FFF7FFFu);
  // With a language the "geo=" key carries it.
  rig_.Gui().SetLanguage(u"de-DE");
  const std::string url = GUI::ExternalLoginFacebook().StartUrl().ToUtf8();
  // Of "de-DE" just the part before the hyphen goes into the address.
  EXPECT_EQ(url.rfind("https://www.tazu.net/federatedlogin/facebook/xtra?geo=de&metro=1", 0), 0u) << url;
}

// ---- the add-connectors page ----

TEST_F(LoginPageTest, AddConnectorsPageHostsTheAccountSBlock) {
  // Without an account the panel stays empty.
  Frame()->Navigate(String(GUI::kAddConnectorsPageType), nullptr);
  rig_.Settle();
  auto empty = platform::as<GUI::AddConnectorsPage>(Frame()->Content());
  ASSERT_TRUE(empty);
  // Visiting the page before anyone has signed in must work too; there is no account to take a
  // block from.
  EXPECT_EQ(empty->mpActiveView->Children()->Size(), 0u);

  rig_.Start();
  rig_.SignIn(u"ann", u"velkin", true);
  ASSERT_EQ(rig_.Page(), "GUI.MainPage");
  // The block belongs to the account's controls, not to the page, so each page visited shows this
  // one object.
  auto block = rig_.Gui().GetIMContainer()->GetRootIM()->ActiveControls()->AddConnectorsBlock();
  driver_.SetWindowSize(1000, 700);
  Frame()->Navigate(String(GUI::kAddConnectorsPageType), nullptr);
  rig_.Settle();
  driver_.RunIdle();
  auto page = platform::as<GUI::AddConnectorsPage>(Frame()->Content());
  ASSERT_TRUE(page);
  ASSERT_EQ(page->mpActiveView->Children()->Size(), 1u);
  EXPECT_EQ(page->mpActiveView->Children()->GetAt(0), Ref<xaml::UIElement>(block));
  // Resized while the block is already in the panel, to show that it follows later changes and not
  // just the size at the first layout.
  driver_.SetWindowSize(1200, 700);
  driver_.RunIdle();
  EXPECT_EQ(block->Width(), page->mpActiveView->ActualWidth());
  EXPECT_EQ(block->Height(), page->mpActiveView->ActualHeight());
  // Block and panel would also be equal if both were still 0 wide; the fixed number rules that
  // out.
  EXPECT_EQ(block->Width(), 1200);
  // A second visit shows the same block; the first page gave it up.
  Frame()->Navigate(String(GUI::kAddConnectorsPageType), nullptr);
  rig_.Settle();
  auto second = platform::as<GUI::AddConnectorsPage>(Frame()->Content());
  // A XAML element can have just one parent, so the first page has to release the block before the
  // second can add it.
  EXPECT_EQ(page->mpActiveView->Children()->Size(), 0u);
  ASSERT_EQ(second->mpActiveView->Children()->Size(), 1u);
  EXPECT_EQ(second->mpActiveView->Children()->GetAt(0), Ref<xaml::UIElement>(block));
  // Change user empties the panel, then logs out.
  second->OnChangeUserClick(nullptr, nullptr);
  rig_.Settle();
  // The block is taken out before the account goes away, so the page keeps no control of an
  // account that no longer exists.
  EXPECT_EQ(second->mpActiveView->Children()->Size(), 0u);
  EXPECT_EQ(rig_.Page(), "GUI.LoginPage");
  EXPECT_EQ(rig_.Gui().GetIMContainer()->Count(), 0u);
}

TEST_F(LoginPageTest, SnappingLeavesTheAddConnectorsPageWhenTheFrameCanGoBack) {
  rig_.Start();
  rig_.SignIn(u"ann", u"velkin", true);
  ASSERT_EQ(rig_.Page(), "GUI.MainPage");
  // Coming from the main page gives the frame an entry to go back to, which is the condition for
  // leaving when snapped.
  Frame()->Navigate(String(GUI::kAddConnectorsPageType), nullptr);
  rig_.Settle();
  ASSERT_EQ(rig_.Page(), "GUI.AddConnectorsPage");
  driver_.SetViewState(ApplicationViewState::Snapped);
  rig_.Settle();
  EXPECT_EQ(rig_.Page(), "GUI.MainPage");
}

// Connecting a Tazu account: the block's Tazu entry opens the login page
// for a Tazu login (the stored logins stay out of its list), and its
// sign-in starts the Tazu session beside the Velkin one, the new account a
// child of the signed-in one in the core's stored logins, password kept.
TEST_F(LoginPageTest, TheTazuEntryConnectsATazuAccountBesideTheSignedInOne) {
  rig_.Start();
  rig_.SignIn(u"ann", u"velkin", true);
  ASSERT_EQ(rig_.Page(), "GUI.MainPage");
  auto block = rig_.Gui().GetIMContainer()->GetRootIM()->ActiveControls()->AddConnectorsBlock();
  Frame()->Navigate(String(GUI::kAddConnectorsPageType), nullptr);
  rig_.Settle();
  // The entry is found by its position, the fourth child, so another order of entries in the block
  // would send this click elsewhere.
  auto tazu_entry = platform::safe_cast<xaml::controls::Button>(block->mpActiveView->Children()->GetAt(3));
  ASSERT_TRUE(driver_.Click(tazu_entry));
  rig_.Settle();
  ASSERT_EQ(rig_.Page(), "GUI.LoginPage");
  auto page = Page();
  ASSERT_TRUE(page);
  auto control = page->mpLoginControl;
  EXPECT_EQ(control->mpLoginTextCaption->Text(), LoadResourceString(u"Login_TazuLoginTextCaption"));
  // Compared with the literal text as well, because two failed resource lookups would be equal to
  // each other.
  EXPECT_EQ(control->mpLoginTextCaption->Text(), String(u"Sign in with your Tazu login"));
  EXPECT_EQ(control->mpLoginWithEmail->Visibility(), xaml::Visibility::Collapsed);
  // The account "ann" is stored, yet this control has an empty list: for a Tazu login it works on
  // a list of its own, which keeps the stored one untouched.
  EXPECT_EQ(control->RootLogins()->Logins()->Size(), 0u);
  ASSERT_TRUE(driver_.Focus(control->mpEditLogin));
  driver_.TypeText(control->mpEditLogin, u"kira");
  driver_.PressKey(xaml::input::VirtualKey::Enter);
  ASSERT_TRUE(control->GetSelectedLogin());
  // The same typing on the plain login page makes a Velkin record; here the network comes from the
  // way the page was opened.
  EXPECT_EQ(control->GetSelectedLogin()->GetProtocol(), String(u"tazu"));
  ASSERT_TRUE(driver_.Focus(control->mpUserPassword));
  driver_.TypeText(control->mpUserPassword, u"pw-k");
  control->RequestLogin(nullptr, nullptr);
  rig_.Settle();
  EXPECT_EQ(rig_.Page(), "GUI.MainPage");
  EXPECT_TRUE(rig_.Session(u"ann", u"velkin"));
  EXPECT_TRUE(rig_.Session(u"kira", u"tazu"));
  EXPECT_EQ(rig_.Gui().GetIMContainer()->Count(), 2u);
  // The GUI's own stored logins are unchanged; the core keeps the child.
  EXPECT_EQ(Stored()->Logins()->Size(), 1u);
  // Each child is written as parent>protocol:login/password, with " saved" when the password is
  // kept. One comparison then checks the parent, the fields and that there is no second child.
  std::u16string children;
  // The core's records are read on the root side. The lambda fills a local string by reference, so
  // it must have finished when OnRoot returns.
  rig_.OnRoot([&] {
    for (const auto& l : rig_.CoreContainer()->GetRootLogins()->GetLogins()) {
      for (const auto& child : l->GetChildren()) {
        children += std::u16string(l->GetLogin().View()) + u">" + std::u16string(child->GetProtocol().View()) + u":" +
                    std::u16string(child->GetLogin().View()) + u"/" + std::u16string(child->GetPassword().View()) +
                    (child->IsSavePassword() ? u" saved" : u"");
      }
    }
  });
  EXPECT_EQ(children, u"ann>tazu:kira/pw-k saved");

  // Shown again as the plain login page, it is Velkin's again.
  Frame()->Navigate(String(GUI::kLoginPageType), nullptr);
  rig_.Settle();
  auto plain = Page();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->mpLoginControl->mpLoginTextCaption->Text(), LoadResourceString(u"Login_LoginTextCaption"));
  // The separate list ended with the Tazu visit; the control works on the application's stored
  // logins again.
  EXPECT_EQ(plain->mpLoginControl->RootLogins(), Stored());
}

// ---- end to end ----

TEST_F(LoginPageTest, SignInThroughThePageAndReloginAfterARegistrationLogout) {
  rig_.Start();
  // The core asked for a login and nothing may sign in by itself.
  ASSERT_EQ(rig_.Page(), "GUI.LoginPage");
  auto page = Page();
  ASSERT_TRUE(page);
  auto control = page->mpLoginControl;
  control->AddNewLogin();
  // Typed text and keys go to the focused element, so each field is focused before it is used.
  ASSERT_TRUE(driver_.Focus(control->mpEditLogin));
  driver_.TypeText(control->mpEditLogin, u"ann");
  driver_.PressKey(xaml::input::VirtualKey::Enter);
  ASSERT_TRUE(control->GetSelectedLogin());
  ASSERT_TRUE(driver_.Focus(control->mpUserPassword));
  driver_.TypeText(control->mpUserPassword, u"secret");
  // (Asked without pumping, so the page is seen before the core answers.)
  control->RequestLogin(nullptr, nullptr);
  // These states last just until the core has answered, so they are checked before Settle lets it
  // run.
  EXPECT_FALSE(control->IsEnabled());
  EXPECT_EQ(page->mpProgress->Value(), 0);
  EXPECT_EQ(page->mpProgress->Visibility(), xaml::Visibility::Visible);
  rig_.Settle();
  auto session = rig_.Session(u"ann", u"velkin");
  ASSERT_TRUE(session);
  EXPECT_EQ(rig_.Page(), "GUI.MainPage");
  EXPECT_EQ(page->mpProgress->Value(), 100);
  EXPECT_EQ(page->mpProgress->Visibility(), xaml::Visibility::Collapsed);
  // The core's stored logins hold the password.
  bool stored = false;
  rig_.OnRoot([&] {
    const auto& logins = rig_.CoreContainer()->GetRootLogins()->GetLogins();
    for (const auto& l : logins) {
      // Other records may be present, so the password is compared for "ann" alone; without such a
      // record the result stays false.
      if (l && l->GetLogin() == XOBRA_CString(u"ann")) stored = l->GetPassword() == XOBRA_CString(u"secret");
    }
  });
  EXPECT_TRUE(stored);

  // Another account's logout shows nothing; the first's, marked from
  // registration, brings a new page with the alert.
  rig_.AddTazuAccount(u"123");
  // Logs a session out the way the core reports it: the session writes its own login data into the
  // notice, the error code is added, and the root is told on its own side. An ASSERT inside leaves
  // just the lambda, not the test.
  auto LogOut = [&](const char16_t* login, const char16_t* protocol) {
    auto s = rig_.Session(login, protocol);
    ASSERT_TRUE(s);
    rig_.OnRoot([&] {
      auto notice = platform::make<GUI::CValueContainer>();
      s->WriteLoginData(notice);
      notice->SetValue(u"im_error_code", platform::box(std::int32_t{2}));
      rig_.Root()->OnLoggedOut(s.get(), notice);
    });
    rig_.Settle();
  };
  LogOut(u"123", u"tazu");
  auto other = Page();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->mpBottomAlertBlock->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(other->mpLoginControl->mpErrorField->Visibility(), xaml::Visibility::Collapsed);

  // The logout before led back to the login page, so the first account needs a session again
  // before it can be logged out.
  rig_.SignIn(u"ann", u"velkin");
  ASSERT_EQ(rig_.Page(), "GUI.MainPage");
  // Set on the GUI's stored record and not in the notice: this flag makes the difference between
  // the logout above, which showed no alert, and the next one.
  Stored()->FindLoginData(u"velkin", u"ann")->FromRegistration(true);
  const std::size_t mark = rig_.Log().Events().size();
  LogOut(u"ann", u"velkin");
  auto fresh = Page();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->mpBottomAlertBlock->Visibility(), xaml::Visibility::Visible);
  // One second short of the sixty: the page must still be waiting and no login may have been sent.
  driver_.AdvanceClock(59000);
  rig_.Settle();
  EXPECT_EQ(rig_.Page(), "GUI.LoginPage");
  EXPECT_EQ(Posted(mark), 0u);
  driver_.AdvanceClock(1000);
  rig_.Settle();
  EXPECT_EQ(fresh->mpBottomAlertBlock->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(rig_.Page(), "GUI.MainPage");
  // The last second sends the logins exactly once, and the main page shows that the sign-in went
  // through without a click.
  EXPECT_EQ(Posted(mark), 1u);
}

}  // namespace
}  // namespace login_screen_test
