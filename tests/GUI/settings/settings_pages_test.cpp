// The settings pages on the UI loop over the real GUI dispatcher and a
// running core: what each member reads and posts, the location choices,
// the about page's links, version and cursor, the connectivity page driven
// through its view (typing, focus, the proxy the core then answers) and
// every back button.
#include <climits>
#include <filesystem>
#include <functional>
#include <utility>

#include "GUI/app/program_app_services.h"
#include "GUI/settings/bug_report.h"
#include "GUI/settings/proxy_settings.h"
#include "GUI/settings/settings_pages.h"
#include "core/dispatcher/settings/settings.h"
#include "core/dispatcher/settings/settings_logins.h"
#include "platform/net/connectivity.h"
#include "platform/security/data_protection.h"
#include "platform/storage/data_root.h"
#include "tests/GUI/settings/screens_fixture.h"
#include "tests/core/dispatcher/settings/settings_test_support.h"
#include "tests/support/temp_data_root.h"

namespace screens_test {
namespace {

using GUI::SettingsPageAbout;
using GUI::SettingsPageConnectivity;
using GUI::SettingsPageGeneral;
using GUI::SettingsPagePrivacy;
using xaml::controls::ButtonBase;
using xaml::controls::CheckBox;
using xaml::controls::PasswordBox;
using xaml::controls::RadioButton;
using xaml::controls::TextBox;

// Fixture for the pages that need nothing beyond a running core. RecordPosts is on before any test
// body runs, so a test that writes a setting as preparation must drain that post with TakePosts
// before it checks what the page itself posts.
class SettingsPagesTest : public ScreensTest {
 protected:
  SettingsPagesTest() {
    Start();
    RecordPosts();
  }
};

// ---- general ----

TEST_F(SettingsPagesTest, GeneralMapsTheSendKeyChoicesAndPostsOnlyTheChosenOne) {
  // The three parts are asserted before use because the next check reads through
  // mpEmailNotofication.
  auto page = platform::make<SettingsPageGeneral>();
  ASSERT_TRUE(page->mpSounds && page->mpEmailNotofication && page->BackButton);
  // The layout hides the e-mail switch; the page always shows it.
  EXPECT_EQ(page->mpEmailNotofication->Visibility(), xaml::Visibility::Visible);
  // Calls the four getters afresh each time, so one lambda shows the state before and after a
  // write. The stored number picks the entry: 2 makes the second one true, 3 the third.
  const auto choices = [&] {
    return std::vector<bool>{page->ByCtrlEnter(), page->ByEnter(), page->By2Enter(), page->ByCtrlS()};
  };
  // 2 is what an untouched setting answers, so a new profile starts with ByEnter chosen.
  EXPECT_EQ(Settings().SendMessageBy(), 2);
  EXPECT_EQ(choices(), (std::vector<bool>{false, true, false, false}));
  // 7 belongs to none of the four choices. The page must then show none of them as chosen rather
  // than fall back to one.
  Settings().SendMessageBy(7);
  EXPECT_EQ(choices(), (std::vector<bool>{false, false, false, false}));
  // Writing 7 posts too. Settling and taking the posts here leaves the record empty for the page's
  // own writes below.
  Settle();
  TakePosts();
  // Clearing a choice writes nothing; choosing one writes its number.
  page->ByEnter(false);
  // A radio button that loses its check writes false through its binding. If that wrote a number,
  // the button just cleared could overwrite the choice made by the button just checked.
  page->ByCtrlS(false);
  EXPECT_TRUE(TakePosts().empty());
  page->By2Enter(true);
  Settle();
  // The exact list also covers the two clears above: a post of theirs that arrived only now would
  // make it longer than one entry.
  EXPECT_EQ(TakePosts(), std::vector<std::string>{"SendMessageBy"});
  EXPECT_EQ(platform::try_unbox<std::int32_t>(Stored(u"SendMessageBy")), 3);
  EXPECT_EQ(choices(), (std::vector<bool>{false, false, true, false}));
}

TEST_F(SettingsPagesTest, GeneralSwitchesReadAndWriteTheirSettings) {
  auto page = platform::make<SettingsPageGeneral>();
  // DoAway follows the away time and never changes it.
  EXPECT_TRUE(page->DoAway());
  // DoAway reads true while the away time is not zero, so writing 0 is the way to turn it off.
  Settings().AwayTime(0);
  EXPECT_FALSE(page->DoAway());
  Settle();
  TakePosts();
  // The setter must leave the away time at 0 and post nothing. The member is in effect read-only
  // although it has a setter.
  page->DoAway(true);
  EXPECT_EQ(Settings().AwayTime(), 0);
  EXPECT_TRUE(TakePosts().empty());

  // The key is the name under which the value is posted and stored. It can differ from the page's
  // member: ShowGroups writes ShowInGroups.
  struct Case {
    const char* key;
    std::function<bool()> read;
    std::function<void(bool)> write;
  };
  const Case cases[] = {
      {"ShowInGroups", [&] { return page->ShowGroups(); }, [&](bool v) { page->ShowGroups(v); }},
      {"EnableEmailNotifications", [&] { return page->EnableEmailNotofication(); },
       [&](bool v) { page->EnableEmailNotofication(v); }},
      {"OnlineOnly", [&] { return page->ShowOnlineOnly(); }, [&](bool v) { page->ShowOnlineOnly(v); }},
      {"EnableSounds", [&] { return page->EnableSounds(); }, [&](bool v) { page->EnableSounds(v); }},
      {"ShowAvatars", [&] { return page->ShowAvatars(); }, [&](bool v) { page->ShowAvatars(v); }},
      {"ShowLogins", [&] { return page->ShowLogins(); }, [&](bool v) { page->ShowLogins(v); }},
  };
  for (const auto& c : cases) {
    // Writing the opposite of the current value makes every write a real change, whatever the
    // default of that switch is.
    const bool before = c.read();
    c.write(!before);
    Settle();
    EXPECT_EQ(c.read(), !before) << c.key;
    // Comparing the whole list shows that a switch posts its own key and no other. Taking the
    // posts also empties the record for the next row.
    EXPECT_EQ(TakePosts(), std::vector<std::string>{c.key});
    EXPECT_EQ(platform::try_unbox<bool>(Stored(String::FromUtf8(c.key).Data())), !before) << c.key;
  }
}

// ---- privacy and lists ----

TEST_F(SettingsPagesTest, PrivacyListsTheFourLocationChoicesAndPostsOnlyValidOnes) {
  auto page = platform::make<SettingsPagePrivacy>();
  ASSERT_TRUE(page->mpGeoViewArea);
  std::vector<std::string> items;
  // The list is filled by the page's layout, and its order matters: the index of an item is the
  // number stored, so moving an entry would change the meaning of saved settings.
  const auto& list = page->mpGeoViewArea->Items();
  for (std::uint32_t i = 0; i < list->Size(); ++i) items.push_back(Utf8(list->GetAt(i)->ToString()));
  EXPECT_EQ(items, (std::vector<std::string>{"Everyone", "My contacts", "Chosen contacts", "Nobody"}));
  EXPECT_EQ(page->GeoViewArea(), 0);
  Settle();
  TakePosts();
  // Valid choices are 0 to 3. -1 is what a XAML selector reports when nothing is selected, and 4
  // is the first index past the list; neither may reach the setting.
  for (std::int32_t outside : {-1, 4, INT32_MIN}) page->GeoViewArea(outside);
  Settle();
  EXPECT_TRUE(TakePosts().empty());
  // Refused values must leave the setting alone as well as post nothing, so it still holds the
  // choice read as 0 above.
  EXPECT_EQ(Settings().GeoViewArea(), GUI::eGeoViewArea::eViewAll);
  page->GeoViewArea(3);
  page->TypingNotify(false);
  Settle();
  // The posts keep the order of the two writes.
  EXPECT_EQ(TakePosts(), (std::vector<std::string>{"GeoViewArea", "TypingNotify"}));
  EXPECT_EQ(platform::try_unbox<std::int32_t>(Stored(u"GeoViewArea")), 3);
  // try_unbox gives an optional, and an empty optional is not equal to false, so this also fails
  // when nothing was stored.
  EXPECT_EQ(platform::try_unbox<bool>(Stored(u"TypingNotify")), false);
  EXPECT_EQ(page->GeoViewArea(), 3);
  EXPECT_FALSE(page->TypingNotify());
}

TEST_F(SettingsPagesTest, ThePagesWithoutACharmCommandComeFromTheTypeTable) {
  // This name has no page behind it, so the factory answers null and the pages below have to be
  // made through their type table entries.
  EXPECT_FALSE(GUI::CreateSettingsPage(u"private_settings"));
  for (const char16_t* name : {u"GUI.SettingsPagePrivacy", u"GUI.SettingsPageLists"}) {
    // The activator is checked along with the entry because a type can be listed without one, and
    // the next step calls it.
    auto type = GUI::XamlTypes().GetXamlType(name);
    ASSERT_TRUE(type && type->activator) << Utf8(name);
    auto page = platform::as<xaml::FrameworkElement>(type->activator());
    ASSERT_TRUE(page);
    // The activator returns a base reference; the runtime class name proves that the entry makes
    // its own class and not a neighbour's.
    EXPECT_EQ(page->GetRuntimeClassName(), String(name));
    EXPECT_TRUE(Part<ButtonBase>(page, u"BackButton"));
  }
  // The layout's selection is bound to the page's choice.
  Settings().GeoViewArea(GUI::eGeoViewArea::eViewCustom);
  // The page is made after the setting was changed, so the binding has to fetch the value on its
  // first evaluation rather than hear of a change.
  auto page = platform::make<SettingsPagePrivacy>();
  Driver().SetContent(page);
  // eViewCustom is index 2, the third entry of the list, "Chosen contacts".
  EXPECT_EQ(page->mpGeoViewArea->SelectedIndex(), 2);
}

// ---- about ----

TEST_F(SettingsPagesTest, AboutLinksEndInTheLanguageAndTheVersionFollowsTheLayoutText) {
  // Set before the page is made, since the links are checked without any later refresh. The full
  // tag ru-RU must be cut to its language part, ru, at the end of both links.
  rig_.Gui().SetLanguage(u"ru-RU");
  auto page = platform::make<SettingsPageAbout>();
  Driver().SetContent(page);
  ASSERT_TRUE(page->mpPrivacyLink && page->mpSupportLink && page->mpVersion);
  const std::string privacy = Utf8(page->mpPrivacyLink->NavigateUri());
  const std::string support = Utf8(page->mpSupportLink->NavigateUri());
  EXPECT_TRUE(privacy.starts_with("https://")) << privacy;
  EXPECT_TRUE(privacy.ends_with("/legal/privacypolicy/ru")) << privacy;
  EXPECT_TRUE(support.ends_with("/support/ru")) << support;
  // The word in front comes with the layout and the number from the settings; the page has to join
  // them and not replace the whole text.
  EXPECT_EQ(Utf8(page->mpVersion->Text()), "Version " + Utf8(Settings().ProgramVersion()));
  EXPECT_EQ(Utf8(page->mpProgramTitle->Text()), "Velkin");
  EXPECT_FALSE(page->mpCopyright->Text().IsEmpty());

  // Each link is entered and left in turn, so the second one starts from the arrow that the first
  // one put back. A link that forgot to restore the cursor would fail on its exit.
  for (const auto& link : {page->mpPrivacyLink, page->mpSupportLink}) {
    Driver().PointerEnter(link);
    EXPECT_EQ(Cursor(), std::make_pair(platform::ui::CoreCursorType::Hand, std::uint32_t{0}));
    Driver().PointerExit(link);
    EXPECT_EQ(Cursor(), std::make_pair(platform::ui::CoreCursorType::Arrow, std::uint32_t{5}));
  }
}

TEST_F(SettingsPagesTest, EveryBackButtonShowsTheSettingsPaneOnce) {
  using Maker = std::function<Ref<xaml::FrameworkElement>()>;
  // The table holds makers and not pages, so each page is created only when its turn comes and is
  // shown right away.
  const std::pair<const char*, Maker> pages[] = {
      {"general", [] { return platform::make<SettingsPageGeneral>(); }},
      {"privacy", [] { return platform::make<SettingsPagePrivacy>(); }},
      {"lists", [] { return platform::make<GUI::SettingsPageLists>(); }},
      {"about", [] { return platform::make<SettingsPageAbout>(); }},
      {"connectivity", [] { return platform::make<SettingsPageConnectivity>(); }},
      {"bug report", [] { return platform::make<GUI::SettingsPageBugReport>(); }},
  };
  for (const auto& [name, make] : pages) {
    auto page = make();
    Driver().SetContent(page);
    auto back = Part<ButtonBase>(page, u"BackButton");
    ASSERT_TRUE(back) << name;
    // The count goes on growing over the pages, so each is compared with its own starting value.
    // Adding exactly one rejects a button that does nothing as well as one whose handler is wired
    // twice.
    const int before = PaneShows();
    EXPECT_TRUE(Driver().Click(back)) << name;
    EXPECT_EQ(PaneShows(), before + 1) << name;
  }
}

// ---- connectivity ----

class ConnectivityTest : public ScreensTest {
 protected:
  // The data root, key folder and store are set up before Start, so the core never runs with
  // another store. XOBRA_SetSettings returns the store it replaces, which the destructor needs.
  ConnectivityTest() {
    // The real store in a fresh data root: the core answers its proxy from
    // it.
    std::filesystem::create_directories(keys_);
    platform::storage::SetDataRoot(root_.Root());
    platform::security::DataProtection::SetKeyDirectoryForTest(keys_);
    store_ = std::make_shared<XOBRA_CSettings>(std::make_shared<settings_test::FakeStat>());
    previous_ = XOBRA_SetSettings(store_);
    Start();
    RecordPosts();
    // The call hands back the factory it replaces, kept for the destructor. The empty one stands
    // only until the program's own services are installed.
    previous_services_ = GUI::SetAppServicesFactory({});
    GUI::InstallProgramAppServices();
  }
  // The core is stopped before the earlier store goes back, so its store is not exchanged while it
  // runs.
  ~ConnectivityTest() override {
    GUI::SetAppServicesFactory(previous_services_);
    rig_.StopCore();
    XOBRA_SetSettings(previous_);
  }
  // The page as the charm's command makes it.
  Ref<SettingsPageConnectivity> Open() {
    // Going through the services checks the command name as well as the page; the cast fails the
    // test if the command leads to another page.
    auto page = platform::as<SettingsPageConnectivity>(GUI::CreateAppServices()->CreateSettingsPage(u"connect_settings"));
    EXPECT_TRUE(page);
    Driver().SetContent(page);
    return page;
  }
  Ref<GUI::ProxySettings> Proxy() { return Settings().ProxySettings(); }
  // Reads the proxy on the core's root thread, as the core itself sees it. The local is captured
  // by reference, which needs OnRoot to have run the function before it returns.
  XOBRA_ProxyInfo CoreProxy() {
    XOBRA_ProxyInfo info{};
    rig_.OnRoot([&] { info = XOBRA_GetLoginSettings()->GetProxySettings(); });
    return info;
  }

  // Must stay the first member: keys_ is initialised from it, and members are destroyed in reverse
  // order, so the temporary folder outlives the store that works in it.
  velkin_test::TempDataRoot root_;
  std::filesystem::path keys_ = root_.Base() / "keys";
  std::shared_ptr<XOBRA_CSettings> store_;
  std::shared_ptr<XOBRA_ISettings> previous_;
  GUI::AppServicesFactory previous_services_;
};

// One write of any proxy field posts this whole group in this order, so the tests below count
// writes in multiples of six.
const std::vector<std::string> kSixKeys = {"proxy_type", "proxy_server", "proxy_port",
                                           "proxy_auth", "proxy_user",   "proxy_password"};

TEST_F(ConnectivityTest, TypedValuesReachTheCoreWhenFocusMovesOnAndRetypingPostsNothing) {
  auto page = Open();
  ASSERT_TRUE(page->mpServer && page->mpPort && page->mpUser && page->mpPassword && page->mpAuth);
  // The untouched proxy type is a direct connection, which has no server to type.
  EXPECT_FALSE(page->mpServer->IsEnabled());
  EXPECT_TRUE(Driver().Click(Part<ButtonBase>(page, u"TypeSocks5")));
  Settle();
  EXPECT_EQ(TakePosts(), kSixKeys);
  EXPECT_TRUE(page->mpServer->IsEnabled());

  // Keystrokes post nothing; leaving the box writes it once.
  Driver().Focus(page->mpServer);
  Driver().TypeText(page->mpServer, u"proxy.example.net");
  Settle();
  EXPECT_TRUE(TakePosts().empty());
  // Moving the focus on makes the server box lose it, and that is what writes the text typed
  // above.
  Driver().Focus(page->mpPort);
  Settle();
  EXPECT_EQ(TakePosts(), kSixKeys);
  Driver().TypeText(page->mpPort, u"1080");
  Driver().Focus(page->mpAuth);
  EXPECT_TRUE(Driver().Click(page->mpAuth));
  Settle();
  // Focusing the check box writes the port and clicking it writes the flag: two writes of six
  // keys, twelve posts.
  EXPECT_EQ(TakePosts().size(), 2 * kSixKeys.size());  // the port, then the authentication
  // The user box needs both a type that has authentication and the flag itself.
  EXPECT_TRUE(page->mpUser->IsEnabled());
  Driver().Focus(page->mpUser);
  Driver().TypeText(page->mpUser, u"ann");
  Driver().Focus(page->mpPassword);
  Driver().TypeText(page->mpPassword, u"pr0xy-pass");
  Driver().Focus(page->mpServer);
  Settle();
  EXPECT_EQ(TakePosts().size(), 2 * kSixKeys.size());  // the user, then the password

  // Asks the core and not the settings object, so the typed values must have made the whole way
  // there.
  const XOBRA_ProxyInfo info = CoreProxy();
  EXPECT_EQ(info.type, 5);
  EXPECT_EQ(std::u16string(info.server), u"proxy.example.net");
  EXPECT_EQ(info.port, 1080);
  EXPECT_NE(info.auth, 0);
  EXPECT_EQ(std::u16string(info.user), u"ann");
  EXPECT_EQ(std::u16string(info.password), u"pr0xy-pass");

  // The same server text again: nothing is posted.
  page->mpServer->Text(u"proxy.example.net");
  // The server box has had the focus since the password was written, so this move runs its write
  // path with unchanged text.
  Driver().Focus(page->mpPort);
  // The setters are also called directly, so the comparison with the held value must be in the
  // page and not only in the focus handling.
  page->Server(u"proxy.example.net");
  page->User(u"ann");
  page->Password(u"pr0xy-pass");
  page->Port(u"1080");
  Settle();
  EXPECT_TRUE(TakePosts().empty());
}

TEST_F(ConnectivityTest, PortTextIsReadAsA32BitLong) {
  auto page = Open();
  // What is stored and what is shown differ: zero and negative ports are stored as read but shown
  // as empty text.
  struct Case {
    const char16_t* text;
    std::int32_t stored;
    const char* shown;
  };
  // Reading skips leading blanks, takes a sign and stops at the first other character, so "80abc"
  // gives 80 and "abc" gives 0. Results are held to 32 bits: 2147483648 is one too many and
  // becomes 2147483647, even where a long is wider.
  const Case cases[] = {
      {u"8080", 8080, "8080"},   {u"80abc", 80, "80"},   {u"abc", 0, ""},
      {u"", 0, ""},              {u"-1", -1, ""},        {u"99999999999", INT32_MAX, "2147483647"},
      {u"  +443", 443, "443"},   {u"-99999999999", INT32_MIN, ""}, {u"2147483648", INT32_MAX, "2147483647"},
  };
  for (const auto& c : cases) {
    // 12345 is no row's result, so a stored 0 proves that the page wrote it and did not just leave
    // the old value.
    Proxy()->ProxyPort(12345);
    page->Port(c.text);
    EXPECT_EQ(Proxy()->ProxyPort(), c.stored) << Utf8(c.text);
    EXPECT_EQ(Utf8(page->Port()), c.shown) << Utf8(c.text);
  }
  // The rows above stop at the settings object. This last write is followed to the core.
  page->ConnectTypeHttp(true);
  page->Port(u"8080");
  Settle();
  EXPECT_EQ(CoreProxy().port, 8080);
}

TEST_F(ConnectivityTest, TypeAndAuthenticationSetTheThreeFlagsAndNotifyThem) {
  auto page = Open();
  std::vector<std::string> notified;
  page->PropertyChanged.add([&](const auto&, const Ref<xaml::data::PropertyChangedEventArgs>& e) {
    notified.push_back(Utf8(e->PropertyName()));
  });
  // The expected flags follow three rules: the server is enabled for every type but 0,
  // authentication for types 1 and 5, and the user only when authentication is both enabled and
  // switched on.
  struct Case {
    std::function<void()> choose;
    std::int32_t type;
    bool auth;
    bool server_enabled, auth_enabled, user_enabled;
  };
  // Each type comes with the flag off and on. For type 4 the flag changes nothing: the server
  // stays enabled and the other two stay disabled.
  const Case cases[] = {
      {[&] { page->ConnectTypeDirect(true); }, 0, false, false, false, false},
      {[&] { page->ConnectTypeDirect(true); }, 0, true, false, false, false},
      {[&] { page->ConnectTypeHttp(true); }, 1, false, true, true, false},
      {[&] { page->ConnectTypeHttp(true); }, 1, true, true, true, true},
      {[&] { page->ConnectTypeSocks4(true); }, 4, false, true, false, false},
      {[&] { page->ConnectTypeSocks4(true); }, 4, true, true, false, false},
      {[&] { page->ConnectTypeSocks5(true); }, 5, false, true, true, false},
      {[&] { page->ConnectTypeSocks5(true); }, 5, true, true, true, true},
  };
  const std::vector<std::string> three = {"IsServerEnabled", "IsAuthEnabled", "IsUserEnabled"};
  for (const auto& c : cases) {
    notified.clear();
    // Two writes, each announcing the three flags, make six names. The second row chooses type 0
    // again and still expects six, so the announcement does not depend on a changed value.
    page->IsAuth(c.auth);
    c.choose();
    // Lets queued UI work finish before the controls are compared with the flags.
    Driver().RunIdle();
    const std::string label = std::to_string(c.type) + (c.auth ? " auth" : "");
    EXPECT_EQ(notified.size(), 2 * three.size()) << label;
    EXPECT_EQ(std::vector<std::string>(notified.begin() + 3, notified.end()), three) << label;
    EXPECT_EQ(Proxy()->ProxyType(), c.type) << label;
    EXPECT_EQ(page->IsServerEnabled(), c.server_enabled) << label;
    EXPECT_EQ(page->IsAuthEnabled(), c.auth_enabled) << label;
    EXPECT_EQ(page->IsUserEnabled(), c.user_enabled) << label;
    // The layout's controls follow.
    EXPECT_EQ(page->mpServer->IsEnabled(), c.server_enabled) << label;
    EXPECT_EQ(page->mpAuth->IsEnabled(), c.auth_enabled) << label;
    EXPECT_EQ(page->mpUser->IsEnabled(), c.user_enabled) << label;
  }
  // Clearing a choice writes nothing.
  notified.clear();
  // The last row left type 5 chosen, so clearing another button must neither change it nor
  // announce anything.
  page->ConnectTypeHttp(false);
  EXPECT_TRUE(notified.empty());
  EXPECT_EQ(Proxy()->ProxyType(), 5);
}

}  // namespace
}  // namespace screens_test
