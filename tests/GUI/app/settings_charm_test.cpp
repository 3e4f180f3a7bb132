// The Settings charm's commands and the settings flyout.
#include <gtest/gtest.h>

#include <cmath>

#include "GUI/app/app.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/media/media.h"
#include "tests/GUI/app/app_fixture.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using platform::Ref;
using platform::ui::applicationsettings::SettingsCommand;
using platform::ui::applicationsettings::SettingsPane;
using platform::xaml::controls::UserControl;
using platform::xaml::controls::primitives::Popup;

// Drives the Settings charm from its command list to the result: a test opens the pane, invokes a
// command and examines the popup, the navigation or the account call that follows. The fixture
// writes the label texts and launches the app before each test. Tests steer the app through
// services, where root_im decides whether the account commands are offered and pages_made records
// the pages created. The driver stands for the window: it sets the size, moves the clock and
// dismisses popups.
class SettingsCharmTest : public velkin_test::AppTestBase {
 protected:
  // Members are built before this body runs, so strings can be used although it is declared last.
  // The texts are written ahead of Launch so that they are in place when the app starts.
  SettingsCharmTest() {
    strings.Write("en-US", {{"settings_page_general", "General"},
                            {"settings_page_connectivity", "Connection"},
                            {"settings_page_audio_video", "Audio and video"},
                            {"settings_page_filetransfer", "Files"},
                            {"settings_page_visible_list", "Visibility"},
                            {"settings_page_profile", "Profile"},
                            {"settings_page_about", "About"},
                            {"settings_bug_report", "Report a problem"}});
    Launch(u"", State::NotRunning);
  }
  // Keeps the order of the commands, so comparing the result also checks their order in the pane.
  static std::vector<std::string> Ids(const std::vector<Ref<SettingsCommand>>& commands) {
    std::vector<std::string> ids;
    for (const auto& c : commands) ids.push_back(platform::unbox<platform::String>(c->Id()).ToUtf8());
    return ids;
  }
  // Opens the pane anew on each call, so the answer reflects the account set at that moment; null
  // means the command is not offered.
  Ref<SettingsCommand> Command(const std::string& id) {
    for (const auto& c : SettingsPane::GetForCurrentView()->OpenForTest()) {
      if (platform::unbox<platform::String>(c->Id()).ToUtf8() == id) return c;
    }
    return nullptr;
  }
  // A failed assertion returns from this helper only and the calling test goes on, so tests check
  // the outcome themselves.
  void Invoke(const std::string& id) {
    auto command = Command(id);
    ASSERT_TRUE(command) << id;
    command->Invoked()(command);
  }
  // Null stands for no open popup and also for more than one, so a test that gets a popup knows it
  // is alone.
  static Ref<Popup> OnlyPopup() {
    auto open = Popup::OpenPopups();
    return open.size() == 1 ? open[0] : nullptr;
  }
  // Answers -1 when the page has no translate transform, a value outside the 360 to 0 range of the
  // slide, so the position checks fail on it.
  static double SlideX(const Ref<Popup>& popup) {
    auto page = platform::as<UserControl>(popup->Child());
    auto t = platform::as<platform::xaml::media::TranslateTransform>(page->RenderTransform());
    return t ? t->X() : -1;
  }

  velkin_test::ScopedStringTable strings;
};

TEST_F(SettingsCharmTest, SixCommandsWithoutAnAccountAndEightWithOne) {
  auto pane = SettingsPane::GetForCurrentView();
  const std::vector<std::string> six = {"general_settings", "connect_settings", "av_settings",
                                        "file_transfer",    "about_settings",   "bug_report"};
  auto commands = pane->OpenForTest();
  EXPECT_EQ(Ids(commands), six);
  EXPECT_EQ(commands[0]->Label().ToUtf8(), "General");
  EXPECT_EQ(commands[5]->Label().ToUtf8(), "Report a problem");
  EXPECT_EQ(Ids(pane->OpenForTest()), six);  // opened again: no duplicates

  // Setting an account adds two commands, and they belong between the file transfer and about
  // entries, not at the end.
  services->root_im = platform::make<velkin_test::ProfileAccount>();
  const std::vector<std::string> eight = {"general_settings",  "connect_settings", "av_settings",
                                          "file_transfer",     "vis_list_settings", "profile_settings",
                                          "about_settings",    "bug_report"};
  EXPECT_EQ(Ids(pane->OpenForTest()), eight);

  // One request answered twice keeps one list.
  auto args = platform::make<platform::ui::applicationsettings::SettingsPaneCommandsRequestedEventArgs>();
  // Both calls share one arguments object; a handler that merely appended would leave 16 commands
  // instead of 8.
  app->OnSettingsCommandsRequested(pane, args);
  app->OnSettingsCommandsRequested(pane, args);
  EXPECT_EQ(args->Request()->ApplicationCommands()->Size(), 8u);
}

TEST_F(SettingsCharmTest, FlyoutSitsOnTheRightEdgeAndSlidesIn) {
  Invoke("general_settings");
  auto popup = OnlyPopup();
  ASSERT_TRUE(popup);
  auto page = platform::as<UserControl>(popup->Child());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Name().ToUtf8(), "general_settings");
  EXPECT_TRUE(popup->IsLightDismissEnabled());
  // The window is 1366 wide and the flyout 360, so its left edge sits at 1366 - 360 = 1006.
  EXPECT_DOUBLE_EQ(popup->HorizontalOffset(), 1006.0);
  EXPECT_DOUBLE_EQ(popup->VerticalOffset(), 0.0);
  EXPECT_DOUBLE_EQ(popup->Width(), 360.0);
  EXPECT_DOUBLE_EQ(popup->Height(), 768.0);
  EXPECT_DOUBLE_EQ(page->Width(), 360.0);
  EXPECT_DOUBLE_EQ(page->Height(), 768.0);

  // One second of animation at speed 3: a third of a second, eased in
  // exponentially (exponent 2): half way it has covered (e - 1) / (e^2 - 1).
  driver.AdvanceClock(0);
  // The page starts shifted by its full width, which puts it just beyond the right edge of the
  // window.
  EXPECT_NEAR(SlideX(popup), 360.0, 1e-6);
  // The slide lasts 1000 / 3 ms, so each of the two steps of 1000 / 6 ms, about 166.7, covers half
  // of it.
  driver.AdvanceClock(1000.0 / 6);
  // About 1.718 / 6.389 = 0.269, so at half time the page has moved only 97 of its 360 units and X
  // is near 263.
  const double eased = (std::exp(1.0) - 1) / (std::exp(2.0) - 1);
  EXPECT_NEAR(SlideX(popup), 360.0 * (1 - eased), 0.5);
  driver.AdvanceClock(1000.0 / 6);
  EXPECT_NEAR(SlideX(popup), 0.0, 1e-6);
}

TEST_F(SettingsCharmTest, FlyoutFollowsASnapAndNotOnceDismissed) {
  Invoke("about_settings");
  auto popup = OnlyPopup();
  ASSERT_TRUE(popup);
  // The open flyout must move to 1024 - 360 = 664 and shrink with the window from 768 to 600, page
  // included.
  driver.SetWindowSize(1024, 600);
  EXPECT_DOUBLE_EQ(popup->HorizontalOffset(), 1024.0 - 360.0);
  EXPECT_DOUBLE_EQ(popup->Height(), 600.0);
  EXPECT_DOUBLE_EQ(platform::as<UserControl>(popup->Child())->Height(), 600.0);

  EXPECT_EQ(driver.LightDismiss(), 1);
  EXPECT_FALSE(popup->IsOpen());
  // The window grows back, but the dismissed popup must keep 664 and 600; new values would mean it
  // still listens for size changes.
  driver.SetWindowSize(1366, 768);
  EXPECT_DOUBLE_EQ(popup->HorizontalOffset(), 1024.0 - 360.0);
  EXPECT_DOUBLE_EQ(popup->Height(), 600.0);
}

TEST_F(SettingsCharmTest, EveryPageCommandOpensItsPage) {
  // These are the six commands offered without an account; the other two open no flyout and have
  // tests of their own.
  for (const char* id : {"general_settings", "connect_settings", "av_settings", "file_transfer", "about_settings",
                         "bug_report"}) {
    // Cleared in each round, so the comparison sees only the page this command made.
    services->pages_made.clear();
    Invoke(id);
    EXPECT_EQ(services->pages_made, std::vector<std::string>{id});
    driver.LightDismiss();
  }
}

TEST_F(SettingsCharmTest, FileTransferSettingsOpenWithoutTheCharm) {
  // Calls the app directly, without opening the pane, and must end with the same page in a popup
  // as the charm command.
  app->ShowFileTransferSettings();
  EXPECT_EQ(services->pages_made, std::vector<std::string>{"file_transfer"});
  auto popup = OnlyPopup();
  ASSERT_TRUE(popup);
  EXPECT_EQ(platform::as<UserControl>(popup->Child())->Name().ToUtf8(), "file_transfer");
}

TEST_F(SettingsCharmTest, VisibleListNavigatesTheRootFrameWithoutAFlyout) {
  // Registers a plain page under the name the command navigates to, so the frame can create it
  // without the real page.
  platform::xaml::TypeActivator::Register(
      u"GUI.ContactPermitionsPage", [] { return platform::make<platform::xaml::controls::Page>(); });
  services->frame = platform::make<platform::xaml::controls::Frame>();
  services->root_im = platform::make<velkin_test::ProfileAccount>();
  driver.SetContent(platform::make<UserControl>());  // something else is the content
  Invoke("vis_list_settings");
  EXPECT_TRUE(Popup::OpenPopups().empty());
  // The root frame has to replace the other content set above, otherwise the page would be opened
  // where nobody sees it.
  EXPECT_EQ(driver.Window()->Content(), Ref<platform::xaml::UIElement>(services->frame));
  EXPECT_EQ(services->frame->CurrentSourcePageType().Name.ToUtf8(), "GUI.ContactPermitionsPage");
}

TEST_F(SettingsCharmTest, ProfileAsksTheFirstAccount) {
  auto account = platform::make<velkin_test::ProfileAccount>();
  services->root_im = account;
  // Held in a variable because the pane stops offering this command once the account is gone, and
  // the test invokes it again after that.
  auto command = Command("profile_settings");
  ASSERT_TRUE(command);
  command->Invoked()(command);
  EXPECT_EQ(account->profiles, 1);
  EXPECT_TRUE(Popup::OpenPopups().empty());
  services->root_im = nullptr;  // gone meanwhile: nothing happens
  command->Invoked()(command);
  EXPECT_EQ(account->profiles, 1);
}

TEST_F(SettingsCharmTest, UnknownIdsAreIgnored) {
  auto command = platform::make<SettingsCommand>(platform::box(platform::String(u"other")), platform::String(u"x"),
                                                 nullptr);
  app->ShowSettingsFlyout(command);
  // This id is a boxed number, not a text, so the app has to check the type of an id before
  // comparing it.
  app->ShowSettingsFlyout(platform::make<SettingsCommand>(platform::box(7), platform::String(u"x"), nullptr));
  EXPECT_TRUE(Popup::OpenPopups().empty());
  EXPECT_TRUE(services->pages_made.empty());
}

TEST_F(SettingsCharmTest, AfterStopCoreTheCharmOffersNothing) {
  // Even the six commands that need no account must disappear once the core is stopped.
  app->StopCore();
  EXPECT_TRUE(SettingsPane::GetForCurrentView()->OpenForTest().empty());
}

}  // namespace
