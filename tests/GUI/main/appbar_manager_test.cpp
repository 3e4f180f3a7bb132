// The application bars: the command catalogue, the command list of each
// context (a table of cases with the lists' invariants), the layout on a
// test page of 1366 and 1024 units, the more-actions menu and its popup,
// and clicks through the driver that reach the real hub.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/notification_manager.h"
#include "GUI/Controls/gui_helpers.h"
#include "GUI/main/appbar_button.h"
#include "GUI/main/appbar_manager.h"
#include "GUI/main/more_actions_menu.h"
#include "platform/resources/package_root.h"
#include "platform/resources/string_resources.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/main/main_screen_fixture.h"
#include "tests/support/gui/recording_root_dispatcher.h"

namespace appbar_manager_test {
namespace {

using GUI::AppbarCommandList;
using GUI::AppbarContactState;
using GUI::AppbarEntry;
using GUI::AppbarGroupState;
using GUI::AppbarManager;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = xaml::controls;

// "60 61 | 80" for a list; right-side entries end with "R".
std::string Text(const AppbarCommandList& list) {
  // Command 0 is a separator and its side is ignored. For example {1, 0}, {0, 0}, {100, 1} becomes
  // "1 | 100R".
  std::string out;
  for (const auto& e : list) {
    if (!out.empty()) out += ' ';
    out += e.command == 0 ? "|" : std::to_string(e.command) + (e.side == 1 ? "R" : "");
  }
  return out;
}

// Fixture of the bar tests. A test calls MakePage, then FillBar on the manager with a command
// list, then Layout, and reads the panels back as text through Items. The constructor listens to
// the hub's AppbarCommand, so a click on any button or menu item ends up in raised_ whichever
// manager made it.
class AppbarManagerTest : public main_screen_test::MainScreenTest {
 protected:
  AppbarManagerTest() {
    // The manager belongs to the dispatcher; the fixture shares it, so its buttons and the
    // subscription below use the same hub.
    manager_ = dispatcher_->GetAppbarManager();
    dispatcher_->GetNotificationManager()->AppbarCommand.add(
        [this](const Ref<platform::Object>&, const Ref<GUI::CAppbarCommandArgs>& a) { raised_.push_back(a->Command()); });
  }

  // A page of `width` with the bar's two panels at its bottom.
  void MakePage(double width) {
    page_ = make<controls::Page>();
    auto grid = make<controls::Grid>();
    left_ = make<controls::StackPanel>();
    left_->Orientation(controls::Orientation::Horizontal);
    left_->HorizontalAlignment(xaml::HorizontalAlignment::Left);
    left_->VerticalAlignment(xaml::VerticalAlignment::Bottom);
    right_ = make<controls::StackPanel>();
    right_->Orientation(controls::Orientation::Horizontal);
    right_->HorizontalAlignment(xaml::HorizontalAlignment::Right);
    right_->VerticalAlignment(xaml::VerticalAlignment::Bottom);
    grid->Children()->Append(left_);
    grid->Children()->Append(right_);
    page_->Content(grid);
    // Size, content and idle run come in this order so that the page is laid out at `width` before
    // a test calls FillBar, whose result depends on that width.
    driver_.SetWindowSize(width, 768);
    driver_.SetContent(page_);
    driver_.RunIdle();
  }
  void Layout() { driver_.RunIdle(); }

  // The catalogue id whose icon (or label) the element shows, "|" for a
  // gap or a line, "more" for the more button.
  std::string Describe(const Ref<platform::Object>& element) const {
    // Gaps in the bar are Grids and lines in the menu are Borders; both read as "|", so bar and
    // menu compare in one notation.
    if (as<controls::Grid>(element) || as<controls::Border>(element)) return "|";
    // AppbarButton is itself a Button, so it has to be tried before the plain Button case below.
    if (auto button = as<GUI::AppbarButton>(element)) {
      // The path is compared as it was set, with its ".." steps, since the button keeps the text
      // unchanged.
      if (button->NormalIconPath() == String(u"ms-appx:///../../Resources/AppBar/star.png")) return "more";
      // By its icon; of commands that share one, the one of its label.
      std::string first;
      for (auto id : manager_->CommandOrder()) {
        const auto info = *manager_->FindCommand(id);
        if (info.normal_icon != button->NormalIconPath()) continue;
        // Commands equal in icon and label cannot be told apart, and the earlier one in
        // CommandOrder wins: 25 reads as 1, and 26 as 13.
        if (info.label == button->LabelText()) return std::to_string(id);
        if (first.empty()) first = std::to_string(id);
      }
      // The icon matched but no label did; the first command with that icon is the best answer
      // left.
      if (!first.empty()) return first;
    }
    // Menu items are plain buttons that carry the label as content. The first command with that
    // label is returned, so an item for 30 would read as 12, whose label is the same.
    if (auto item = as<controls::Button>(element)) {
      const String label = item->Content() ? item->Content()->ToString() : String();
      for (auto id : manager_->CommandOrder()) {
        if (manager_->FindCommand(id)->label == label) return std::to_string(id);
      }
    }
    return "?";
  }
  std::string Items(const Ref<controls::Panel>& panel) const {
    std::string out;
    // One entry per child, separators included, so positions in this text are also the indexes
    // ChildButton takes.
    for (const auto& child : *panel->Children()) out += (out.empty() ? "" : " ") + Describe(child);
    return out;
  }
  // The index counts gaps and lines too: in "1 2 | 3" the button of command 3 is child 3, not 2.
  Ref<controls::Button> ChildButton(const Ref<controls::Panel>& panel, std::uint32_t i) const {
    return platform::as<controls::Button>(panel->Children()->GetAt(i));
  }

  std::shared_ptr<AppbarManager> manager_;
  std::vector<std::int32_t> raised_;
  Ref<controls::Page> page_;
  Ref<controls::StackPanel> left_, right_;
};

TEST_F(AppbarManagerTest, CatalogueHoldsTheTwentyThreeCommandsInOrder) {
  // The order matters beyond this test: Describe takes the first match in it when several commands
  // look alike.
  const std::vector<std::int32_t> order = {1, 2, 10, 11, 12, 13, 14, 15, 16, 30, 31,
                                           60, 61, 80, 81, 82, 3, 4, 100, 101, 102, 25, 26};
  EXPECT_EQ(manager_->CommandOrder(), order);
  // 0 marks a separator in the lists and must not be a command; the others lie between or outside
  // the known ids.
  for (std::int32_t absent : {0, 5, 17, -1, 103}) EXPECT_FALSE(manager_->FindCommand(absent)) << absent;
  // Two ids may share label and both icons and still raise different commands, as the pairs 1 and
  // 25, 13 and 26 do.
  auto same = [&](std::int32_t a, std::int32_t b) {
    auto x = *manager_->FindCommand(a), y = *manager_->FindCommand(b);
    return x.label == y.label && x.normal_icon == y.normal_icon && x.pressed_icon == y.pressed_icon;
  };
  EXPECT_TRUE(same(1, 25));
  EXPECT_TRUE(same(13, 26));
  EXPECT_EQ(manager_->FindCommand(12)->label, manager_->FindCommand(30)->label);
  EXPECT_EQ(manager_->FindCommand(1)->label, u"Add contact");
  EXPECT_EQ(manager_->FindCommand(3)->label, u"Group chat");
  // Command 81 has one picture for both states, so pressing it shows no other icon.
  EXPECT_EQ(manager_->FindCommand(81)->normal_icon, manager_->FindCommand(81)->pressed_icon);
  // Every icon is a packaged file.
  for (auto id : order) {
    auto info = *manager_->FindCommand(id);
    for (const auto& icon : {info.normal_icon, info.pressed_icon}) {
      // Resolves the address to a path on disk; a misspelled icon fails here instead of showing an
      // empty button.
      EXPECT_TRUE(std::filesystem::is_regular_file(platform::resources::ResolvePackageUri(icon.View())))
          << icon.ToUtf8();
    }
  }
  // The icons of the more button are not in the catalogue, so the loop above misses them.
  for (const char16_t* star : {u"ms-appx:///../../Resources/AppBar/star.png", u"ms-appx:///../../Resources/AppBar/star_hover.png"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(platform::resources::ResolvePackageUri(star)));
  }
}

// Contact states of the table.
AppbarContactState Contact(std::initializer_list<const char*> flags) {
  // Starts as a present, online contact without any other trait, and each flag changes one field.
  // An unknown flag is ignored silently, so a typo in the table would test a plain contact.
  AppbarContactState c;
  c.present = true;
  c.online = true;
  for (std::string f : flags) {
    if (f == "offline") c.online = false;
    if (f == "suggest") c.suggest = true;
    if (f == "noauth") c.not_authorized = true;
    if (f == "multichat") c.multichat = true;
    if (f == "call") c.can_call = true;
    if (f == "social") c.social = true;
    if (f == "active") c.in_active_chat_group = true;
  }
  return c;
}

TEST(AppbarCommandLists, EveryContext) {
  // A default state stands for no contact at all, in contrast to Contact({}), which is a present
  // one.
  const AppbarContactState none;
  struct Case {
    const char* what;
    AppbarCommandList list;
    const char* expected;
  };
  // The expected texts show how traits combine. "call" adds 60 61 and "noauth" adds 16, but
  // "social" drops both even when they are set. "suggest" leaves only 11 and 16 of the contact
  // commands, and with the root offline the main bar keeps just 100. In the lists 102 stands
  // before 100; the bar shows them the other way round.
  const Case cases[] = {
      {"main, root offline", GUI::MainBarCommands(false, Contact({"call"})), "100R"},
      {"main, no contact", GUI::MainBarCommands(true, none), "1 2 | 3 102R 100R"},
      {"main, plain callable", GUI::MainBarCommands(true, Contact({"call"})),
       "60 61 | 80 81 82 | 11 12 13 14 15 | 1 2 | 3 102R 100R"},
      {"main, not callable, not authorized", GUI::MainBarCommands(true, Contact({"noauth"})),
       "80 81 82 | 11 12 13 14 15 16 | 1 2 | 3 102R 100R"},
      {"main, social", GUI::MainBarCommands(true, Contact({"social", "call", "noauth"})),
       "80 81 82 | 11 15 | 1 2 | 3 102R 100R"},
      {"main, contact offline", GUI::MainBarCommands(true, Contact({"offline", "call"})), "1 2 | 3 102R 100R"},
      {"main, suggested", GUI::MainBarCommands(true, Contact({"suggest", "noauth"})), "11 16 | 1 2 | 3 102R 100R"},
      {"main, suggested social", GUI::MainBarCommands(true, Contact({"suggest", "noauth", "social"})),
       "11 | 1 2 | 3 102R 100R"},
      {"main, group chat", GUI::MainBarCommands(true, Contact({"multichat"})),
       "15 | 1 2 | 80 81 82 | 4 3 102R 100R"},
      {"main, group chat offline", GUI::MainBarCommands(true, Contact({"multichat", "offline"})),
       "1 2 | 80 81 82 | 4 3 102R 100R"},
      {"contact, none", GUI::ContactBarCommands(true, none), ""},
      {"contact, root offline", GUI::ContactBarCommands(false, Contact({"active", "call"})), "10"},
      {"contact, offline", GUI::ContactBarCommands(true, Contact({"offline"})), ""},
      {"contact, plain", GUI::ContactBarCommands(true, Contact({"call", "noauth"})),
       "60 61 | 80 81 82 | 11 12 13 14 15 16"},
      {"contact, active chat", GUI::ContactBarCommands(true, Contact({"active", "call"})),
       "10 | 60 61 | 80 81 82 | 11 12 13 14 15"},
      {"contact, social", GUI::ContactBarCommands(true, Contact({"social", "call", "noauth"})), "80 81 82 | 15"},
      {"contact, suggested", GUI::ContactBarCommands(true, Contact({"suggest", "noauth"})), "11 16"},
      {"contact, group chat", GUI::ContactBarCommands(true, Contact({"multichat"})), "80 82 81 15 4"},
      {"contact, active group chat", GUI::ContactBarCommands(true, Contact({"multichat", "active"})),
       "10 | 80 82 81 15 4"},
      {"group, plain", GUI::GroupBarCommands(true, AppbarGroupState{true, false, false}), "30 31"},
      {"group, null", GUI::GroupBarCommands(true, AppbarGroupState{}), ""},
      {"group, social", GUI::GroupBarCommands(true, AppbarGroupState{true, true, false}), ""},
      {"group, suggested", GUI::GroupBarCommands(true, AppbarGroupState{true, false, true}), ""},
      {"group, root offline", GUI::GroupBarCommands(false, AppbarGroupState{true, false, false}), ""},
      {"profile, selection", GUI::MultichatProfileBarCommands(Contact({"multichat"}), true), "4 25 26"},
      {"profile, none selected", GUI::MultichatProfileBarCommands(Contact({"multichat"}), false), "4 25"},
      {"profile, offline", GUI::MultichatProfileBarCommands(Contact({"offline"}), true), ""},
      {"profile, no contact", GUI::MultichatProfileBarCommands(none, true), ""},
      {"create, selection", GUI::CreateMultichatBarCommands(Contact({}), true), "25 26"},
      {"create, none selected", GUI::CreateMultichatBarCommands(Contact({}), false), "25"},
      {"create, offline", GUI::CreateMultichatBarCommands(Contact({"offline"}), true), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(c.list), c.expected) << c.what;
    // No leading separator, never two in a row, change user and connect
    // networks on the right.
    for (std::size_t i = 0; i < c.list.size(); ++i) {
      // Separators divide groups that may be missing, so a list builder has to add one only
      // between two groups. The loop leaves a trailing separator to the expected text.
      if (c.list[i].command == 0) {
        EXPECT_NE(i, 0u) << c.what;
        if (i > 0) EXPECT_NE(c.list[i - 1].command, 0) << c.what;
      }
      // The side follows from the command alone: 1 for 100 and 102, 0 for the rest, separators
      // included.
      EXPECT_EQ(c.list[i].side, c.list[i].command == 100 || c.list[i].command == 102 ? 1 : 0) << c.what;
    }
  }
}

TEST_F(AppbarManagerTest, AWideBarHoldsEverything) {
  MakePage(1366);
  // The left side needs 13 buttons of 80 and 4 gaps of 30, that is 1040 + 120 = 1160. The two
  // buttons on the right add 160, so the total of 1320 fits into 1366.
  manager_->FillBar(page_, left_, right_, GUI::MainBarCommands(true, Contact({"call"})));
  Layout();
  EXPECT_EQ(Items(left_), "60 61 | 80 81 82 | 11 12 13 14 15 | 1 2 | 3");
  // The list has 102 before 100; the right panel is filled in reverse.
  EXPECT_EQ(Items(right_), "100 102");
  auto button = platform::as<GUI::AppbarButton>(left_->Children()->GetAt(0));
  ASSERT_TRUE(button);
  EXPECT_EQ(button->Width(), 80);
  EXPECT_EQ(button->Height(), 75);
  EXPECT_EQ(button->VerticalAlignment(), xaml::VerticalAlignment::Top);
  EXPECT_EQ(button->LabelText(), manager_->FindCommand(60)->label);
  // The style comes from the resources of the application under a key, so the app has to exist
  // before a bar is filled.
  EXPECT_EQ(button->Style(), app_->Resources()->Lookup(AppbarManager::kImageButtonStyleKey));
  // The style shows the button's label and normal icon.
  auto text = platform::as<controls::TextBlock>(
      GUI::FindDescendant(button, [](const auto& e) { return static_cast<bool>(platform::as<controls::TextBlock>(e)); }));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Text(), manager_->FindCommand(60)->label);
  auto icon = platform::as<controls::Image>(
      GUI::FindDescendant(button, [](const auto& e) { return static_cast<bool>(platform::as<controls::Image>(e)); }));
  ASSERT_TRUE(icon);
  // The same object, not an equal one: the style's image shows the source held by the button.
  EXPECT_EQ(icon->Source(), button->NormalIconSource());
  // The gap between two groups is an empty Grid of fixed width, 30, which counts toward the space
  // the bar needs.
  EXPECT_EQ(platform::as<controls::Grid>(left_->Children()->GetAt(2))->Width(), 30);
}

TEST_F(AppbarManagerTest, ANarrowBarOverflowsIntoTheMenu) {
  MakePage(1024);
  manager_->FillBar(page_, left_, right_, GUI::MainBarCommands(true, Contact({"call"})));
  Layout();
  // The 1320 units of the full list do not fit into 1024. These ten buttons and two gaps take 860;
  // a third gap and command 1 would make 970, and a more button of the usual 80 would bring that
  // to 1050.
  EXPECT_EQ(Items(left_), "60 61 | 80 81 82 | 11 12 13 14 15");
  // Once the bar overflows, the commands of the right side move to the menu as well and "more"
  // stands there alone.
  EXPECT_EQ(Items(right_), "more");
  auto menu = manager_->Menu();
  // The menu takes the rest of the left side, then the right side in list order, not reversed. The
  // separator that stood before 1 is dropped, as a menu does not begin with a line.
  EXPECT_EQ(Items(menu->mpPanel), "1 2 | 3 102 100");
  auto more = platform::as<GUI::AppbarButton>(right_->Children()->GetAt(0));
  EXPECT_EQ(more->LabelText(), u"More");
  // A two-entry list never overflows; unknown ids are skipped; the right
  // side comes in reverse order.
  MakePage(100);
  // Two buttons of 80 need 160 and the page has 100, yet both stay: moving them to a menu would
  // gain nothing for a list this short.
  manager_->FillBar(page_, left_, right_, {{1, 0}, {100, 1}});
  EXPECT_EQ(Items(left_), "1");
  EXPECT_EQ(Items(right_), "100");
  MakePage(1366);
  // 5, 17 and 999 are not in the catalogue and leave no trace. The separator after 1 stays
  // although nothing follows it, and 100, 101 come out reversed.
  manager_->FillBar(page_, left_, right_, {{5, 0}, {1, 0}, {17, 0}, {0, 0}, {100, 1}, {101, 1}, {999, 1}});
  EXPECT_EQ(Items(left_), "1 |");
  EXPECT_EQ(Items(right_), "101 100");
}

TEST_F(AppbarManagerTest, ClicksRaiseTheirCommandsThroughTheHub) {
  MakePage(1024);
  manager_->FillBar(page_, left_, right_, GUI::MainBarCommands(true, Contact({"call"})));
  Layout();
  // A second subscriber next to the fixture's own, to show that one click reaches both.
  int extra = 0;
  dispatcher_->GetNotificationManager()->AppbarCommand.add([&](const auto&, const auto&) { ++extra; });
  // Child 1 of the left panel is the button of command 61.
  ASSERT_TRUE(driver_.Click(ChildButton(left_, 1)));
  EXPECT_EQ(raised_, std::vector<std::int32_t>{61});
  EXPECT_EQ(extra, 1);  // every subscriber hears it

  auto popup = manager_->MorePopup();
  EXPECT_TRUE(popup->IsLightDismissEnabled());
  ASSERT_TRUE(driver_.Click(ChildButton(right_, 0)));
  EXPECT_TRUE(popup->IsOpen());
  // A menu item closes the popup first, then raises.
  bool open_when_raised = true;
  // open_when_raised starts as true, so the test fails both when the popup is still open and when
  // this handler is never called.
  dispatcher_->GetNotificationManager()->AppbarCommand.add(
      [&](const auto&, const auto&) { open_when_raised = popup->IsOpen(); });
  // The menu reads "1 2 | 3 102 100"; child 5, with the line counted, is command 100.
  ASSERT_TRUE(driver_.Click(ChildButton(manager_->Menu()->mpPanel, 5)));
  EXPECT_FALSE(popup->IsOpen());
  EXPECT_FALSE(open_when_raised);
  EXPECT_EQ(raised_, (std::vector<std::int32_t>{61, 100}));
}

TEST_F(AppbarManagerTest, TheMenuOpensAboveTheMoreButtonAtTheLatestPoint) {
  MakePage(1024);
  manager_->FillBar(page_, left_, right_, GUI::MainBarCommands(true, Contact({"call"})));
  Layout();
  auto more = ChildButton(right_, 0);
  auto menu = manager_->Menu();
  auto popup = manager_->MorePopup();
  // The expected place is worked out from where the button stands now, so the same check serves
  // before and after the page grows.
  auto expect_placed = [&] {
    const auto at = more->TransformToVisual(page_)->TransformPoint({0, 0});
    EXPECT_GT(menu->ActualWidth(), 0);
    // The right edge of the menu lies at at.X + 40, the middle of a button 80 wide. A menu 200
    // wide above a button at 900 would start at 740.
    EXPECT_DOUBLE_EQ(controls::Canvas::GetLeft(popup.get()), at.X - menu->ActualWidth() + 40);
    // The bottom edge of the menu ends 15 units above the top of the button.
    EXPECT_DOUBLE_EQ(controls::Canvas::GetTop(popup.get()), at.Y - menu->ActualHeight() - 15);
    // The menu stands there.
    const auto shown = menu->TransformToVisual(nullptr)->TransformPoint({0, 0});
    // Measured from the root of the window, so it covers the real position of the menu and not
    // only the offsets of the popup.
    EXPECT_DOUBLE_EQ(shown.X, at.X - menu->ActualWidth() + 40);
  };
  ASSERT_TRUE(driver_.Click(more));
  // The place depends on the menu's own size, which is known only after a layout pass; checking
  // before it would compare with a stale one.
  Layout();
  expect_placed();
  popup->IsOpen(false);
  // The page grew: the same items, a new point.
  driver_.SetWindowSize(1200, 900);
  Layout();
  ASSERT_TRUE(driver_.Click(more));
  Layout();
  expect_placed();
  // Many openings leave the one size handler.
  const auto handlers = menu->SizeChanged.size();
  for (int i = 0; i < 1000; ++i) {
    popup->IsOpen(false);
    ASSERT_TRUE(driver_.Click(more));
  }
  EXPECT_EQ(menu->SizeChanged.size(), handlers);
  popup->IsOpen(false);
}

TEST_F(AppbarManagerTest, GoneObjectsMakeMoreDoNothingWhileItemsStillRaise) {
  // A manager of its own, so that its popup can go while the hub stays.
  auto own = std::make_shared<AppbarManager>();
  // A manager made by hand needs its catalogue first; FillBar skips ids it does not find there.
  own->InitCommands();
  MakePage(1024);
  own->FillBar(page_, left_, right_, GUI::MainBarCommands(true, Contact({"call"})));
  Layout();
  // The buttons and the popup are taken now, while the manager and the page exist; the clicks
  // below use them after both are gone.
  auto more = ChildButton(right_, 0);
  auto item = ChildButton(own->Menu()->mpPanel, 0);
  auto popup = own->MorePopup();
  // The page is gone: "more" opens nothing.
  driver_.SetContent(nullptr);
  // Both the window and the fixture held the page, so both have to let go. The two panels stay
  // alive through left_ and right_.
  page_ = nullptr;
  driver_.RunIdle();
  // Clicked directly and not through the driver, since the button is no longer in the window.
  more->PerformClick();
  EXPECT_FALSE(popup->IsOpen());
  // The manager and its popup gone: a menu item still raises its command.
  popup = nullptr;
  // The test's own reference to the popup goes first, so that the popup can go together with the
  // manager.
  own.reset();
  item->PerformClick();
  // Item 0 is command 1. It reaches raised_ because the item reports to the hub and does not need
  // the manager that made it.
  EXPECT_EQ(raised_, std::vector<std::int32_t>{1});
}

TEST(MoreActionsMenuTest, DelimitersNeverLeadAndItemsKeepTheirOrder) {
  xaml::testing::XamlTestDriver driver;
  auto app = make<GUI::App>(nullptr);
  auto menu = make<GUI::MoreActionsMenu>();
  ASSERT_TRUE(menu->mpPanel);
  auto panel = menu->mpPanel;
  // One letter per child: "-" for a line, "i" for an item.
  auto kinds = [&] {
    std::string out;
    for (const auto& child : *panel->Children()) out += as<controls::Border>(child) ? "-" : "i";
    return out;
  };
  menu->AddDelimiter();
  // A line with nothing before it is left out, so callers may add one before each group without
  // checking.
  EXPECT_EQ(kinds(), "");
  menu->AddItem(make<controls::Button>());
  menu->AddDelimiter();
  menu->AddItem(make<controls::Button>());
  EXPECT_EQ(kinds(), "i-i");
  menu->AddDelimiter();
  menu->AddDelimiter();
  // Only a leading line is suppressed; two in a row are both kept. It is up to the command lists
  // not to hold two separators together.
  EXPECT_EQ(kinds(), "i-i--");
  auto line = as<controls::Border>(panel->Children()->GetAt(1));
  EXPECT_EQ(line->Style(), app->Resources()->Lookup(GUI::MoreActionsMenu::kDelimiterStyleKey));
  menu->Clear();
  // After Clear the panel is empty again, so the rule for a leading line applies as it did at the
  // start.
  menu->AddDelimiter();
  EXPECT_EQ(kinds(), "");
  menu->AddItem(make<controls::Button>());
  EXPECT_EQ(kinds(), "i");
  menu->InitializeComponent();
  // A second call neither replaces the panel nor empties it.
  EXPECT_EQ(menu->mpPanel, panel);
  EXPECT_EQ(kinds(), "i");
  // Without the line's style the menu stays as it was.
  app->Resources()->Remove(GUI::MoreActionsMenu::kDelimiterStyleKey);
  // The style is looked up before the line is added, so the throw leaves the panel with its one
  // item and no line without a style.
  EXPECT_ANY_THROW(menu->AddDelimiter());
  EXPECT_EQ(kinds(), "i");
}

}  // namespace
}  // namespace appbar_manager_test
