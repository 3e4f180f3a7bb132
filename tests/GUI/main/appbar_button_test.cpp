// AppbarButton: the notices of its setters, raised only once something
// subscribed; icon paths that become images in the dependency properties
// (an invalid one keeps the image before); and the CheckBoxStyle flag that
// follows its dependency property.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GUI/main/appbar_button.h"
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
  EXPECT_EQ(UriOf(button->NormalIconSource()), u"ms-appx:///Resources/AppBar/star.png");
  EXPECT_EQ(UriOf(button->PressedIconSource()), u"ms-appx:///Resources/AppBar/star_hover.png");
  EXPECT_EQ(button->NormalIconPath(), u"ms-appx:///../../Resources/AppBar/star.png");
  EXPECT_EQ(button->LabelText(), u"More");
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
    EXPECT_THROW(button->NormalIconPath(bad), platform::InvalidArgumentException) << String(bad).ToUtf8();
    EXPECT_EQ(button->NormalIconPath(), bad);  // the text is kept
    EXPECT_EQ(button->NormalIconSource(), before);
  }
  EXPECT_THROW(button->PressedIconPath(u"%"), platform::InvalidArgumentException);
  EXPECT_FALSE(button->PressedIconSource());
  EXPECT_TRUE(changes.Names().empty());
}

TEST_F(AppbarButtonTest, CheckBoxStyleFollowsItsDependencyProperty) {
  auto button = make<AppbarButton>();
  EXPECT_FALSE(button->CheckBoxStyle());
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

}  // namespace
