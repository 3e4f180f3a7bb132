// The message link: hand and arrow cursors as the pointer enters and leaves,
// the pointer events left unhandled for the elements around it, a click opening only what the launcher
// accepts, and a released link destroyed although its handlers stay.
#include <gtest/gtest.h>

#include "GUI/main/hlink.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window.h"
#include "tests/support/recording_launcher.h"

namespace hlink_test {
namespace {

using platform::make;
using platform::Ref;
using platform::String;
using platform::ui::CoreCursorType;
namespace xaml = platform::xaml;

class HLinkTest : public ::testing::Test {
 protected:
  CoreCursorType Cursor() const { return xaml::Window::Current()->CoreWindow()->PointerCursor()->Type(); }
  void SetCursor(CoreCursorType type) {
    xaml::Window::Current()->CoreWindow()->PointerCursor(make<platform::ui::CoreCursor>(type, 0u));
  }
  // The link shown in a panel; a later handler records whether the link
  // left the pointer events unhandled.
  Ref<GUI::CHLink> Shown() {
    auto panel = make<xaml::controls::StackPanel>();
    auto link = make<GUI::CHLink>();
    link->Content(platform::box(String(u"the page")));
    link->PointerEntered.add([this](Ref<platform::Object>, Ref<xaml::input::PointerRoutedEventArgs> e) {
      entered_unhandled_ += e->Handled() ? 0 : 1;
    });
    link->PointerExited.add([this](Ref<platform::Object>, Ref<xaml::input::PointerRoutedEventArgs> e) {
      exited_unhandled_ += e->Handled() ? 0 : 1;
    });
    panel->Children()->Append(link);
    driver_.SetContent(panel);
    return link;
  }

  xaml::testing::XamlTestDriver driver_;
  int entered_unhandled_ = 0, exited_unhandled_ = 0;
};

TEST_F(HLinkTest, EnterShowsTheHandAndExitTheArrowUnhandled) {
  auto link = Shown();
  EXPECT_EQ(link->GetRuntimeClassName(), u"GUI.CHLink");
  SetCursor(CoreCursorType::IBeam);
  driver_.PointerEnter(link);
  EXPECT_EQ(Cursor(), CoreCursorType::Hand);
  EXPECT_EQ(entered_unhandled_, 1);
  SetCursor(CoreCursorType::IBeam);  // what was shown before is not brought back
  driver_.PointerExit(link);
  EXPECT_EQ(Cursor(), CoreCursorType::Arrow);
  EXPECT_EQ(exited_unhandled_, 1);
}

TEST_F(HLinkTest, ClickOpensOnlyWhatTheLauncherAccepts) {
  velkin_test::ScopedRecordingLauncher launcher;
  auto link = Shown();
  int clicks = 0;
  link->Click.add([&](Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) { ++clicks; });

  link->NavigateUri(u"https://velkin.example/a?b=1");
  EXPECT_TRUE(driver_.Click(link));
  link->NavigateUri(u"file:///etc/passwd");
  driver_.Click(link);
  link->NavigateUri(u"not an address");
  driver_.Click(link);
  link->ClearValue(xaml::controls::HyperlinkButton::NavigateUriProperty());
  driver_.PointerEnter(link);
  EXPECT_EQ(Cursor(), CoreCursorType::Hand);  // no address: still a link
  driver_.Click(link);

  EXPECT_EQ(clicks, 4);
  ASSERT_EQ(launcher->Links().size(), 1u);
  EXPECT_EQ(launcher->Links()[0], u"https://velkin.example/a?b=1");
}

TEST_F(HLinkTest, AReleasedLinkIsDestroyed) {
  platform::WeakRef<GUI::CHLink> weak;
  {
    auto link = make<GUI::CHLink>();
    weak = platform::WeakRef<GUI::CHLink>(link);
    EXPECT_FALSE(weak.expired());
  }
  EXPECT_TRUE(weak.expired());
}

TEST(HyperlinkButtonStyleTest, AddedOnlyWhenMissing) {
  auto resources = make<xaml::ResourceDictionary>();
  GUI::EnsureHyperlinkButtonStyle(resources);
  auto style = platform::as<xaml::Style>(resources->TryLookup(u"HyperlinkButtonStyle"));
  ASSERT_TRUE(style);
  EXPECT_EQ(style->TargetType().Name, String(u"Windows.UI.Xaml.Controls.HyperlinkButton"));
  auto own = make<xaml::Style>();
  resources->Insert(u"HyperlinkButtonStyle", own);
  GUI::EnsureHyperlinkButtonStyle(resources);
  EXPECT_EQ(resources->TryLookup(u"HyperlinkButtonStyle"), own);
  GUI::EnsureHyperlinkButtonStyle(nullptr);
}

}  // namespace
}  // namespace hlink_test
