// The tab header: Count lives in its badge, a click on its button is
// reported with the header as sender and the button's arguments, and a view
// whose badge part has another type fails the construction.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/main/tab_header_control.h"
#include "platform/core/exception.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/markup/xaml_loader.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace tab_header_test {
namespace {

using GUI::TabHeaderControl;
using platform::make;
using platform::Ref;
namespace xaml = platform::xaml;

// The view's button: connection 1, the badge's parent.
Ref<xaml::controls::ButtonBase> ButtonOf(const Ref<TabHeaderControl>& header) {
  // The button is the root of the header's content. If the content were something else the cast
  // would not give a button, which the click test asserts before using it.
  return platform::as<xaml::controls::ButtonBase>(header->Content());
}

class TabHeaderControlTest : public ::testing::Test {
 protected:
  // Members are constructed in the order they are declared, so the driver and the application
  // exist before the header loads its view, and they are destroyed after it. Keep header_ last.
  xaml::testing::XamlTestDriver driver_;
  // The application answers the view's GUI types.
  Ref<GUI::App> app_ = make<GUI::App>(nullptr);
  Ref<TabHeaderControl> header_ = make<TabHeaderControl>();
};

TEST_F(TabHeaderControlTest, CountIsTheBadgesCount) {
  ASSERT_TRUE(header_->mpBanner);
  EXPECT_EQ(header_->Count(), 0);
  // The text is capped and the number is not: 99 shows as "99", 100 already as "99+", and Count
  // still returns the full 2147483647. Negative numbers are not capped, so -3 is written out.
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"}, {99, "99"}, {100, "99+"}, {2147483647, "99+"}, {-3, "-3"}, {250, "99+"}};
  for (const auto& [count, text] : cases) {
    header_->Count(count);
    EXPECT_EQ(header_->Count(), count);
    EXPECT_EQ(header_->mpBanner->mpMessageCount->Text().ToUtf8(), text) << count;
  }
  // Writing to the badge behind the header's back must show in Count(), which proves that the
  // header keeps no copy of its own.
  header_->mpBanner->SetValue(GUI::UnreadMessageFlagControl::UnreadMessageProperty(), platform::box(std::int32_t{120}));
  EXPECT_EQ(header_->Count(), 120);
  // Clearing the property does not bring the count back to 0: both the number 120 and its text
  // "99+" stay.
  header_->mpBanner->ClearValue(GUI::UnreadMessageFlagControl::UnreadMessageProperty());
  EXPECT_EQ(header_->Count(), 120);
  EXPECT_EQ(header_->mpBanner->mpMessageCount->Text().ToUtf8(), "99+");
}

TEST_F(TabHeaderControlTest, TheTypeTableMakesItWithItsCount) {
  // The attribute arrives as the string "150" and has to be converted to the integer property. The
  // gui prefix maps to the GUI namespace, whose types the fixture's application supplies.
  auto view = platform::as<xaml::FrameworkElement>(xaml::markup::LoadXaml(
      R"(<StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
          xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml" xmlns:gui="using:GUI">
        <gui:TabHeaderControl x:Name="header" Count="150"/></StackPanel>)",
      u"ms-appx:///Tests/TabHeader.xaml"));
  ASSERT_TRUE(view);
  auto header = platform::as<TabHeaderControl>(view->FindName(u"header"));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->Count(), 150);
  EXPECT_EQ(header->mpBanner->mpMessageCount->Text().ToUtf8(), "99+");
}

TEST_F(TabHeaderControlTest, ClickNamesTheHeaderAndPassesTheArguments) {
  auto button = ButtonOf(header_);
  ASSERT_TRUE(button);
  driver_.SetContent(header_);
  EXPECT_TRUE(driver_.Click(button));  // nobody listens yet: nothing happens

  std::vector<Ref<platform::Object>> senders;
  Ref<xaml::RoutedEventArgs> inner, outer;
  // Listens on the inner button as well, to have its arguments at hand: the header must pass on
  // the very same object, not a new one.
  button->Click.add([&](Ref<platform::Object>, Ref<xaml::RoutedEventArgs> e) { inner = e; });
  header_->Click.add([&](Ref<platform::Object> s, Ref<xaml::RoutedEventArgs> e) {
    senders.push_back(s);
    outer = e;
  });
  // Remembers the badge so that the repeated InitializeComponent can be checked twice over: the
  // part stays the same object, and the single entry in senders shows that the click was not
  // connected again.
  auto part = header_->mpBanner;
  header_->InitializeComponent();  // loaded once: no second wiring
  EXPECT_EQ(header_->mpBanner, part);
  header_->Count(7);
  driver_.Click(button);
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0].get(), static_cast<platform::Object*>(header_.get()));
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer, inner);
  EXPECT_EQ(header_->Count(), 7);
}

TEST_F(TabHeaderControlTest, ABadgeOfAnotherTypeOrAConnectionOneNotAButtonThrows) {
  const auto& parts = TabHeaderControl::Descriptor().parts;
  // Guards the access to parts[0] below, and fails as soon as the view gains another bound part.
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].name, platform::String(u"mpBanner"));
  EXPECT_THROW(parts[0].bind(*header_, make<xaml::controls::TextBlock>()), platform::InvalidCastException);
  // Connection 1 is the button, so a TextBlock fails the cast. The same object passes under id 2
  // because that id is not handled.
  EXPECT_THROW(header_->Connect(1, make<xaml::controls::TextBlock>()), platform::InvalidCastException);
  header_->Connect(2, make<xaml::controls::TextBlock>());  // other ids are ignored
}

}  // namespace
}  // namespace tab_header_test
