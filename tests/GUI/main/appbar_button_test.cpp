// AppbarButton: the notices of its setters, raised only once something
// subscribed; icon paths that become images in the dependency properties
// (an invalid one keeps the image before); and the CheckBoxStyle flag that
// follows its dependency property.
// The meter counts what the button makes before anyone subscribed.
#define VELKIN_DEFINE_ALLOCATION_METER
#include "tests/support/allocation_meter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GUI/main/appbar_button.h"
#include "GUI/main/main_types.h"
#include "GUI/app/app.h"
#include "platform/xaml/markup/xaml_loader.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_support.h"

namespace {

using GUI::AppbarButton;
using model_test::ChangeRecorder;
using platform::make;
using platform::Ref;
using platform::String;
using Names = std::vector<std::string>;
namespace imaging = platform::xaml::media::imaging;

// Checks how AppbarButton keeps its icons, label and check state in step. The path setters store
// the text and build an image for the matching source property, and ChangeRecorder collects the
// notices raised from the moment it subscribes. Clicks go through driver_ and flip IsChecked; with
// CheckBoxStyle set they also swap the normal icon for the pressed one and back. Other cases cover
// setting members from markup and the cost of a notice that nobody hears.
class AppbarButtonTest : public ::testing::Test {
 protected:
  static String UriOf(const Ref<platform::xaml::media::ImageSource>& source) {
    auto image = platform::as<imaging::BitmapImage>(source);
    return image ? image->UriSource() : String(u"<none>");
  }
  platform::xaml::testing::XamlTestDriver driver_;
};

TEST_F(AppbarButtonTest, PropertiesChangeBeforeAnySubscriber) {
  auto button = make<AppbarButton>();
  button->NormalIconPath(u"ms-appx:///../../Resources/AppBar/star.png");
  button->PressedIconPath(u"ms-appx:///Resources/AppBar/star_hover.png");
  button->LabelText(u"More");
  button->IsChecked(true);
  // The address of the image is normalized: the two ".." steps cannot climb above the package root
  // and vanish. NormalIconPath below still returns the text exactly as it was set.
  EXPECT_EQ(UriOf(button->NormalIconSource()), u"ms-appx:///Resources/AppBar/star.png");
  EXPECT_EQ(UriOf(button->PressedIconSource()), u"ms-appx:///Resources/AppBar/star_hover.png");
  EXPECT_EQ(button->NormalIconPath(), u"ms-appx:///../../Resources/AppBar/star.png");
  EXPECT_EQ(button->LabelText(), u"More");
  // The label is readable through its dependency property too, which is where bindings and styles
  // look.
  EXPECT_EQ(button->GetValue(AppbarButton::LabelTextProperty())->ToString(), u"More");
  EXPECT_TRUE(button->IsChecked());
}

TEST_F(AppbarButtonTest, NoticesOnceSubscribed) {
  auto button = make<AppbarButton>();
  ChangeRecorder changes(*button);
  struct Case {
    const char* what;
    std::function<void()> set;
    Names expected;
  };
  // The rows run in order on one button, so an "unchanged" row repeats the value of the row before
  // it and still expects a notice. Path setters announce the name of the source property, not of
  // the path, and CheckBoxStyle announces nothing.
  const std::vector<Case> cases = {
      {"LabelText", [&] { button->LabelText(u"Add"); }, {"LabelText"}},
      {"LabelText unchanged", [&] { button->LabelText(u"Add"); }, {"LabelText"}},
      {"NormalIconPath", [&] { button->NormalIconPath(u"ms-appx:///Resources/AppBar/add.png"); }, {"NormalIconSource"}},
      {"PressedIconPath", [&] { button->PressedIconPath(u"ms-appx:///Resources/AppBar/add_hover.png"); },
       {"PressedIconSource"}},
      {"IsChecked", [&] { button->IsChecked(true); }, {"IsChecked"}},
      {"IsChecked unchanged", [&] { button->IsChecked(true); }, {"IsChecked"}},
      {"CheckBoxStyle", [&] { button->CheckBoxStyle(true); }, {}},
  };
  for (const auto& c : cases) {
    // Cleared per row, so each row sees the notices of its own setter alone.
    changes.Clear();
    c.set();
    EXPECT_EQ(changes.Names(), c.expected) << c.what;
  }
}

TEST_F(AppbarButtonTest, InvalidIconPathKeepsTheImage) {
  auto button = make<AppbarButton>();
  ChangeRecorder changes(*button);
  button->NormalIconPath(u"ms-appx:///Resources/AppBar/star.png");
  auto before = button->NormalIconSource();
  changes.Clear();
  for (const char16_t* bad : {u"not an address", u"ms-appx:///Resources/bad%zz.png", u""}) {
    // The setter stores the text before it builds the image. After the throw, path and image
    // therefore disagree: the path is the bad text, the image is still star.png.
    EXPECT_THROW(button->NormalIconPath(bad), platform::InvalidArgumentException) << String(bad).ToUtf8();
    EXPECT_EQ(button->NormalIconPath(), bad);  // the text is kept
    EXPECT_EQ(button->NormalIconSource(), before);
  }
  EXPECT_THROW(button->PressedIconPath(u"%"), platform::InvalidArgumentException);
  // There was no pressed image before, so keeping the old one means staying null.
  EXPECT_FALSE(button->PressedIconSource());
  // A failed setter raises no notice; the successful one above was cleared before the loop.
  EXPECT_TRUE(changes.Names().empty());
}

TEST_F(AppbarButtonTest, CheckBoxStyleFollowsItsDependencyProperty) {
  auto button = make<AppbarButton>();
  EXPECT_FALSE(button->CheckBoxStyle());
  // Writing the property directly has to reach the flag as well, because styles and markup may set
  // it that way.
  button->SetValue(AppbarButton::CheckBoxStyleProperty(), platform::box(true));
  EXPECT_TRUE(button->CheckBoxStyle());
  button->LabelText(u"Any");  // another property leaves the flag
  button->NormalIconPath(u"ms-appx:///Resources/AppBar/star.png");
  EXPECT_TRUE(button->CheckBoxStyle());
  button->SetValue(AppbarButton::CheckBoxStyleProperty(), platform::box(false));
  EXPECT_FALSE(button->CheckBoxStyle());
  // The setter stores the flag only; the property keeps its own value.
  button->CheckBoxStyle(true);
  EXPECT_TRUE(button->CheckBoxStyle());
  EXPECT_FALSE(platform::unbox<bool>(button->GetValue(AppbarButton::CheckBoxStyleProperty())));
}

// Neither path has ".." steps, so the address of the image equals the text and UriOf can be
// compared with the constant directly.
constexpr const char16_t* kNormal = u"ms-appx:///Resources/AppBar/add.png";
constexpr const char16_t* kPressed = u"ms-appx:///Resources/AppBar/add_hover.png";

TEST_F(AppbarButtonTest, ANewButtonIsAButtonWithItsViewLoaded) {
  auto button = make<AppbarButton>();
  EXPECT_TRUE(platform::as<platform::xaml::controls::Button>(Ref<platform::Object>(button)));
  EXPECT_TRUE(button->IsLoadedComponent());
  EXPECT_FALSE(button->IsChecked());
  EXPECT_FALSE(button->CheckBoxStyle());
  EXPECT_TRUE(button->NormalIconPath().IsEmpty());
  EXPECT_FALSE(button->NormalIconSource());
  EXPECT_FALSE(button->PressedIconSource());
  // No default is stored in these two properties, so GetValue gives null while the CheckBoxStyle
  // getter still answers false.
  EXPECT_FALSE(button->GetValue(AppbarButton::LabelTextProperty()));
  EXPECT_FALSE(button->GetValue(AppbarButton::CheckBoxStyleProperty()));
}

TEST_F(AppbarButtonTest, PlainClicksOnlyFlipTheCheckState) {
  auto button = make<AppbarButton>();
  button->NormalIconPath(kNormal);
  button->PressedIconPath(kPressed);
  ChangeRecorder changes(*button);
  changes.Clear();
  auto normal = button->NormalIconSource();
  // Starting from unchecked, three clicks give true, false, true. Without CheckBoxStyle the icon
  // stays the same object.
  for (bool expected : {true, false, true}) {
    ASSERT_TRUE(driver_.Click(button));
    EXPECT_EQ(button->IsChecked(), expected);
  }
  EXPECT_EQ(button->NormalIconSource(), normal);
  // A click changes IsChecked without a notice; only the setter announces it. Code that watches
  // the notices does not hear of clicks.
  EXPECT_TRUE(changes.Names().empty());
  // Checked through the setter: a notice, no icon; the next click unchecks.
  button->IsChecked(false);
  button->IsChecked(true);
  EXPECT_EQ(changes.Names(), (Names{"IsChecked", "IsChecked"}));
  changes.Clear();
  // The setter left the button checked, so this click has to uncheck it: clicks and the setter
  // share one state.
  ASSERT_TRUE(driver_.Click(button));
  EXPECT_FALSE(button->IsChecked());
  EXPECT_TRUE(changes.Names().empty());
}

TEST_F(AppbarButtonTest, CheckStyleClicksSwapTheIcons) {
  auto button = make<AppbarButton>();
  button->NormalIconPath(kNormal);
  button->PressedIconPath(kPressed);
  button->CheckBoxStyle(true);
  ChangeRecorder changes(*button);
  changes.Clear();
  ASSERT_TRUE(driver_.Click(button));
  EXPECT_TRUE(button->IsChecked());
  // The checking click puts the pressed path into NormalIconPath and keeps the old path for the
  // way back. PressedIconPath itself does not change.
  EXPECT_EQ(button->NormalIconPath(), kPressed);
  EXPECT_EQ(UriOf(button->NormalIconSource()), kPressed);
  EXPECT_EQ(button->PressedIconPath(), kPressed);
  // The swap goes through the normal icon, so its notice appears; the flip of the check state
  // stays silent here too.
  EXPECT_EQ(changes.Names(), Names{"NormalIconSource"});
  ASSERT_TRUE(driver_.Click(button));
  EXPECT_FALSE(button->IsChecked());
  // The unchecking click restores the path saved by the click before, kNormal, and announces the
  // icon a second time.
  EXPECT_EQ(button->NormalIconPath(), kNormal);
  EXPECT_EQ(UriOf(button->NormalIconSource()), kNormal);
  EXPECT_EQ(changes.Names(), (Names{"NormalIconSource", "NormalIconSource"}));
}

TEST_F(AppbarButtonTest, CheckStyleClicksWithNothingToSetSwapNothing) {
  // No pressed path: the click checks, the icon stays.
  auto button = make<AppbarButton>();
  button->NormalIconPath(kNormal);
  button->CheckBoxStyle(true);
  // With no pressed path there is nothing to swap in; the click must still count as a check.
  EXPECT_NO_THROW(driver_.Click(button));
  EXPECT_TRUE(button->IsChecked());
  EXPECT_EQ(button->NormalIconPath(), kNormal);
  // Checked through the setter before any click: the unchecking click has
  // no saved path and keeps the icon; the next one swaps as usual.
  auto other = make<AppbarButton>();
  other->NormalIconPath(kNormal);
  other->PressedIconPath(kPressed);
  other->SetValue(AppbarButton::CheckBoxStyleProperty(), platform::box(true));
  other->IsChecked(true);
  // The path to restore is saved by a checking click. Here the setter did the checking, so nothing
  // was saved and kNormal has to survive.
  EXPECT_NO_THROW(driver_.Click(other));
  EXPECT_FALSE(other->IsChecked());
  EXPECT_EQ(other->NormalIconPath(), kNormal);
  // Now the button goes from unchecked to checked by a click, which saves kNormal and shows
  // kPressed.
  ASSERT_TRUE(driver_.Click(other));
  EXPECT_EQ(other->NormalIconPath(), kPressed);
  // A pressed path that is no address: the click counts, nothing throws.
  auto broken = make<AppbarButton>();
  broken->CheckBoxStyle(true);
  broken->NormalIconPath(kNormal);
  // The throw leaves the bad text in PressedIconPath, so the click below meets a path from which
  // no image can be made.
  EXPECT_THROW(broken->PressedIconPath(u"not an address"), platform::InvalidArgumentException);
  EXPECT_NO_THROW(driver_.Click(broken));
  EXPECT_TRUE(broken->IsChecked());
  // The image is compared, not the path: what the button shows must still be the last valid icon.
  EXPECT_EQ(UriOf(broken->NormalIconSource()), kNormal);
}

TEST_F(AppbarButtonTest, TheSamePathTwiceGivesTwoImagesAndTwoNotices) {
  auto button = make<AppbarButton>();
  ChangeRecorder changes(*button);
  button->NormalIconPath(kNormal);
  auto first = button->NormalIconSource();
  button->NormalIconPath(kNormal);
  // Images are not shared or compared by path: setting an equal path builds a new object, and the
  // notice follows each time.
  EXPECT_NE(button->NormalIconSource(), first);
  EXPECT_EQ(changes.Names(), (Names{"NormalIconSource", "NormalIconSource"}));
}

TEST_F(AppbarButtonTest, LabelTextNullStoresNullAndStillAnnounces) {
  auto button = make<AppbarButton>();
  ChangeRecorder changes(*button);
  button->LabelText(u"Add");
  button->LabelText(String());
  // A null string is stored as a null value, not as a boxed text; the getter turns it back into a
  // string that is empty.
  EXPECT_FALSE(button->GetValue(AppbarButton::LabelTextProperty()));
  EXPECT_TRUE(button->LabelText().IsEmpty());
  EXPECT_EQ(changes.Names(), (Names{"LabelText", "LabelText"}));
}

TEST_F(AppbarButtonTest, MarkupSetsAndBindsItsMembers) {
  auto app = make<GUI::App>(nullptr);
  auto root = platform::as<platform::xaml::FrameworkElement>(platform::xaml::markup::LoadXaml(
      R"(<StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
          xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml" xmlns:gui="using:GUI">
        <TextBlock x:Name="source" Text="Bound"/>
        <gui:AppbarButton x:Name="b" NormalIconPath="ms-appx:///Resources/AppBar/add.png" IsChecked="True"
                          CheckBoxStyle="True" LabelText="{Binding Text, ElementName=source}"/></StackPanel>)",
      u"ms-appx:///Tests/AppbarButton.xaml"));
  driver_.SetContent(root);
  // Read after an idle run, when the binding to the TextBlock has delivered its text.
  driver_.RunIdle();
  auto button = platform::as<AppbarButton>(root->FindName(u"b"));
  ASSERT_TRUE(button);
  // IsChecked and CheckBoxStyle are both true here, yet the icon is the normal one: the swap
  // belongs to a click, not to the setters.
  EXPECT_EQ(UriOf(button->NormalIconSource()), kNormal);
  EXPECT_TRUE(button->IsChecked());
  EXPECT_TRUE(button->CheckBoxStyle());
  EXPECT_EQ(button->LabelText(), u"Bound");
}

TEST_F(AppbarButtonTest, NothingIsMadeForNoticesBeforeASubscriber) {
  VELKIN_SKIP_WITHOUT_ALLOCATION_METER();
  auto button = make<AppbarButton>();
  // Anything allocated once, on first use, happens here and does not count in the measured part.
  button->IsChecked(false);  // warm up
  // Both directions of the setter are measured, as each of them would raise a notice if anyone
  // listened.
  const std::size_t grew = velkin_test::PeakAllocationDuring([&] {
    button->IsChecked(true);
    button->IsChecked(false);
  });
  EXPECT_EQ(grew, 0u);
  ChangeRecorder changes(*button);
  const std::size_t with_subscriber = velkin_test::PeakAllocationDuring([&] { button->IsChecked(true); });
  // The counter-check: with a subscriber the same setter does allocate, so the zero above is not
  // due to a meter that sees nothing.
  EXPECT_GT(with_subscriber, 0u);
}

}  // namespace
