// The tab strip, clicked through the driver: what each selection reports,
// the colours of the tabs, equal ids, companions, a refill after clearing,
// the font size fixed when a tab is added, and disabled tabs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "GUI/Controls/tab_control.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window.h"

namespace tab_control_test {
namespace {

using GUI::CTabSelectEventArgs;
using GUI::TabButton;
using GUI::TabControl;
using platform::make;
using platform::Ref;
namespace xaml = platform::xaml;
namespace vm = platform::ui::viewmanagement;

// One TabSelected event as plain values. The objects are compared by address, and the pointers do
// not own them, so the test must keep the tab data alive until the reports are compared.
struct Report {
  std::int32_t id;
  platform::Object* data;
  std::int32_t previous_id;
  platform::Object* previous_data;
  bool operator==(const Report&) const = default;
};

class TabControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_.SetContent(tabs_);
    tabs_->TabSelected.add([this](Ref<platform::Object> sender, Ref<CTabSelectEventArgs> e) {
      // Checked in the handler, so it holds for each event of each test in this fixture.
      EXPECT_EQ(sender.get(), static_cast<platform::Object*>(tabs_.get()));
      reports_.push_back({e->Index(), e->Content().get(), e->PreviousIndex(), e->PreviousContent().get()});
    });
  }
  // Takes the position in the panel, not a tab id. A companion occupies a position of its own, so
  // the two differ as soon as one is added.
  Ref<TabButton> Tab(std::uint32_t child) const { return platform::as<TabButton>(tabs_->mpPanels->Children()->GetAt(child)); }
  xaml::Color ColorOf(const Ref<TabButton>& tab) const {
    return platform::as<xaml::media::SolidColorBrush>(tab->Foreground())->Color();
  }
  // Takes the expected colour from the control's own resources, so a test checks which brush was
  // used and need not repeat its value.
  xaml::Color Resource(const char16_t* key) const {
    return platform::as<xaml::media::SolidColorBrush>(tabs_->Resources()->Lookup(key))->Color();
  }
  // Without companions, position and id agree: tab 0 is child 0 and tab 1 is child 1.
  void Fill() {
    tabs_->AddTab(u"Messages", 0, true, chat_, nullptr);
    tabs_->AddTab(u"Calls", 1, true, call_, nullptr);
  }

  xaml::testing::XamlTestDriver driver_;
  Ref<TabControl> tabs_ = make<TabControl>();
  // Their only role is to be two distinct objects that can be told apart in the reports.
  Ref<platform::Object> chat_ = make<xaml::controls::Grid>(), call_ = make<xaml::controls::Grid>();
  std::vector<Report> reports_;
};

TEST_F(TabControlTest, AddedTabsLookAsTheViewSaysAndAreNotSelected) {
  ASSERT_TRUE(tabs_->mpPanels);
  ASSERT_TRUE(tabs_->mpScrollView);
  Fill();
  driver_.RunIdle();
  ASSERT_EQ(tabs_->mpPanels->Children()->Size(), 2u);
  auto tab = Tab(0);
  EXPECT_EQ(tab->Content()->ToString(), u"Messages");
  EXPECT_EQ(tab->TabId(), 0);
  EXPECT_EQ(tab->TabData(), chat_);
  EXPECT_EQ(tab->FontSize(), 30.0);
  EXPECT_EQ(tab->FontWeight().Weight, 100);
  EXPECT_EQ(tab->FontFamily()->Source(), u"Segoe UI");
  EXPECT_EQ(tab->Margin().Left, 10.0);
  EXPECT_EQ(tab->Style(), tabs_->Resources()->Lookup(u"TabControlButtonStyle"));
  EXPECT_EQ(ColorOf(tab), Resource(u"TopButtonTextColorNormal"));
  // Adding a tab selects nothing; the first selection has to come from a click or from SelectTab.
  EXPECT_FALSE(tabs_->ActiveTab());
  EXPECT_TRUE(reports_.empty());
}

TEST_F(TabControlTest, ClicksReportTheNewAndThePreviousTab) {
  Fill();
  driver_.RunIdle();
  EXPECT_TRUE(driver_.Click(Tab(0)));
  EXPECT_TRUE(driver_.Click(Tab(1)));
  EXPECT_TRUE(driver_.Click(Tab(1)));  // the active tab again
  // With no earlier tab the previous id is -1 and the previous data null. Clicking the active tab
  // is still reported, with that tab as both the new and the previous one.
  const std::vector<Report> expected = {
      {0, chat_.get(), -1, nullptr}, {1, call_.get(), 0, chat_.get()}, {1, call_.get(), 1, call_.get()}};
  EXPECT_EQ(reports_, expected);
  EXPECT_EQ(tabs_->ActiveTab(), Tab(1));
  EXPECT_EQ(ColorOf(Tab(0)), Resource(u"TopButtonTextColorNormal"));
  EXPECT_EQ(ColorOf(Tab(1)), Resource(u"TopButtonTextColorSelected"));
  // An unknown id leaves the active tab as it was and raises no event.
  tabs_->SelectTab(7, true);  // no such tab
  EXPECT_EQ(reports_.size(), 3u);
  EXPECT_EQ(tabs_->ActiveTab(), Tab(1));
}

TEST_F(TabControlTest, TheFirstOfEqualIdsWinsAndCompanionsFollowTheirTab) {
  auto badge = make<xaml::controls::Grid>();
  tabs_->AddTab(u"A", 5, true, chat_, badge);
  tabs_->AddTab(u"B", 5, true, call_, nullptr);
  // The companion is placed directly after its own tab, so the order is A, badge, B.
  ASSERT_EQ(tabs_->mpPanels->Children()->Size(), 3u);
  EXPECT_EQ(tabs_->mpPanels->Children()->GetAt(1), badge);
  tabs_->SelectTab(5, true);
  tabs_->SelectTab(5, true);
  // Both calls reach tab A, whose data is chat_. The second call does not move on to B although B
  // has the same id.
  const std::vector<Report> expected = {{5, chat_.get(), -1, nullptr}, {5, chat_.get(), 5, chat_.get()}};
  EXPECT_EQ(reports_, expected);
  EXPECT_EQ(tabs_->ActiveTab(), Tab(0));
  tabs_->SelectTab(5, false);  // selected, not reported
  EXPECT_EQ(reports_.size(), 2u);
}

TEST_F(TabControlTest, ARefillAfterClearingReportsTheRemovedTabAsPrevious) {
  Fill();
  tabs_->SelectTab(1, true);
  // Holds the button beyond the clearing, so that its colour can be checked at the end.
  auto removed = tabs_->ActiveTab();
  tabs_->ClearTabs();
  EXPECT_EQ(tabs_->mpPanels->Children()->Size(), 0u);
  // Clearing empties the panel but does not forget the active tab; the next selection relies on
  // that for its previous id and data.
  EXPECT_EQ(tabs_->ActiveTab(), removed);
  tabs_->RemoveAllTabs();  // nothing to remove
  // A new object for id 0, so the report shows whether the data came from the refilled tab or from
  // the one that was cleared.
  auto other = make<xaml::controls::Grid>();
  tabs_->AddTab(u"Messages", 0, true, other, nullptr);
  tabs_->AddTab(u"Calls", 1, true, call_, nullptr);
  tabs_->SelectTab(0, true);
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1], (Report{0, other.get(), 1, call_.get()}));
  // The next selection still resets the colour of the removed button, although it is no longer in
  // the panel.
  EXPECT_EQ(ColorOf(removed), Resource(u"TopButtonTextColorNormal"));
}

TEST_F(TabControlTest, ATabAddedInPortraitKeepsItsSize) {
  // The view state has to be set before the tab is added, because the size is taken at that
  // moment: 25 in portrait and 30 in landscape. Later changes of state do not touch tabs that
  // already exist.
  driver_.SetViewState(vm::ApplicationViewState::FullScreenPortrait);
  tabs_->AddTab(u"Messages", 0, true, chat_, nullptr);
  driver_.SetViewState(vm::ApplicationViewState::FullScreenLandscape);
  tabs_->AddTab(u"Calls", 1, true, call_, nullptr);
  EXPECT_EQ(Tab(0)->FontSize(), 25.0);
  EXPECT_EQ(Tab(1)->FontSize(), 30.0);
  driver_.SetViewState(vm::ApplicationViewState::Snapped);
  EXPECT_EQ(Tab(0)->FontSize(), 25.0);
}

TEST_F(TabControlTest, ADisabledTabIgnoresClicksButCanBeSelected) {
  tabs_->AddTab(u"Calls", 1, false, call_, nullptr);
  driver_.RunIdle();
  driver_.Click(Tab(0));
  EXPECT_TRUE(reports_.empty());
  EXPECT_FALSE(tabs_->ActiveTab());
  // Being disabled only stops input; a selection made from code does not look at it.
  tabs_->SelectTab(1, true);
  // The parentheses keep the macro from splitting its argument at the commas inside the braces.
  EXPECT_EQ(reports_, (std::vector<Report>{{1, call_.get(), -1, nullptr}}));
}

TEST(TabButtonTest, DefaultsAndCursors) {
  xaml::testing::XamlTestDriver driver;
  auto tab = make<TabButton>();
  // A new button has id 0, which is also a usable tab id, so the id does not tell an unset button
  // from a real tab.
  EXPECT_EQ(tab->TabId(), 0);
  EXPECT_FALSE(tab->TabData());
  driver.SetContent(tab);
  driver.PointerEnter(tab);
  EXPECT_EQ(xaml::Window::Current()->CoreWindow()->PointerCursor()->Type(), platform::ui::CoreCursorType::Hand);
  driver.PointerExit(tab);
  EXPECT_EQ(xaml::Window::Current()->CoreWindow()->PointerCursor()->Type(), platform::ui::CoreCursorType::Arrow);
}

}  // namespace
}  // namespace tab_control_test
