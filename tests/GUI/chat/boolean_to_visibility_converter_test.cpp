// BooleanToVisibilityConverter: both conversions for every kind of input,
// plain and inverted, and the Invert flag set through its dependency
// property.
#include <gtest/gtest.h>

#include <vector>

#include "GUI/chat/boolean_to_visibility_converter.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/value_types.h"

namespace {

using GUI::BooleanToVisibilityConverter;
using platform::make;
using platform::Ref;
using platform::xaml::Visibility;

TEST(BooleanToVisibilityConverterTest, ConversionTable) {
  platform::xaml::testing::XamlTestDriver driver;
  struct Case {
    const char* what;
    Ref<platform::Object> value;
    Visibility plain, inverted;
  };
  // Only a boxed Boolean true converts to Visible. Null, the text "true" and the integer 1 count
  // as false without an error, so with Invert set they give Visible.
  const std::vector<Case> to_visibility = {
      {"true", platform::box(true), Visibility::Visible, Visibility::Collapsed},
      {"false", platform::box(false), Visibility::Collapsed, Visibility::Visible},
      {"null", nullptr, Visibility::Collapsed, Visibility::Visible},
      {"the text true", platform::box(platform::String(u"true")), Visibility::Collapsed, Visibility::Visible},
      {"an integer", platform::box(std::int32_t{1}), Visibility::Collapsed, Visibility::Visible},
  };
  auto converter = make<BooleanToVisibilityConverter>();
  platform::xaml::TypeName target{u"Windows.UI.Xaml.Visibility"};
  // One converter serves the whole table, so both passes set Invert themselves. Without the reset
  // to false, the true left by the previous row would turn the next plain result round.
  for (const auto& c : to_visibility) {
    converter->Invert(false);
    EXPECT_EQ(platform::unbox<Visibility>(converter->Convert(c.value, target, nullptr, {})), c.plain) << c.what;
    converter->Invert(true);
    EXPECT_EQ(platform::unbox<Visibility>(converter->Convert(c.value, target, nullptr, {})), c.inverted) << c.what;
  }
  struct BackCase {
    const char* what;
    Ref<platform::Object> value;
    bool plain;
  };
  // On the way back only a boxed Visible reads as true. A boxed Boolean is not a Visibility, so
  // even true comes back as false.
  const std::vector<BackCase> to_boolean = {
      {"Visible", platform::box(Visibility::Visible), true},
      {"Collapsed", platform::box(Visibility::Collapsed), false},
      {"null", nullptr, false},
      {"a Boolean", platform::box(true), false},
  };
  for (const auto& c : to_boolean) {
    converter->Invert(false);
    EXPECT_EQ(platform::unbox<bool>(converter->ConvertBack(c.value, {u"Boolean"}, nullptr, {})), c.plain) << c.what;
    converter->Invert(true);
    // The inverted result is the exact negation of the plain one, also for input of the wrong
    // type: null gives false plain and true inverted.
    EXPECT_EQ(platform::unbox<bool>(converter->ConvertBack(c.value, {u"Boolean"}, nullptr, {})), !c.plain) << c.what;
  }
}

TEST(BooleanToVisibilityConverterTest, InvertFollowsItsDependencyProperty) {
  platform::xaml::testing::XamlTestDriver driver;
  auto converter = make<BooleanToVisibilityConverter>();
  EXPECT_FALSE(converter->Invert());
  // The value goes in through the property system, not the Invert setter. The accessor and Convert
  // must both see it, which fails if the flag were also kept in a separate field.
  converter->SetValue(BooleanToVisibilityConverter::InvertProperty(), platform::box(true));
  EXPECT_TRUE(converter->Invert());
  EXPECT_EQ(platform::unbox<Visibility>(converter->Convert(platform::box(true), {}, nullptr, {})),
            Visibility::Collapsed);
  // Clearing the property again shows that the flag is read at the time of the conversion and not
  // latched by the first true.
  converter->SetValue(BooleanToVisibilityConverter::InvertProperty(), platform::box(false));
  EXPECT_FALSE(converter->Invert());
  EXPECT_EQ(platform::unbox<Visibility>(converter->Convert(platform::box(true), {}, nullptr, {})),
            Visibility::Visible);
}

TEST(BooleanToVisibilityConverterTest, MadeByItsName) {
  platform::xaml::testing::XamlTestDriver driver;
  platform::xaml::markup::XamlTypeRegistry registry;
  GUI::RegisterChatTypes(registry);
  auto type = registry.GetXamlType(u"GUI.BooleanToVisibilityConverter");
  // Both the type and its activator are checked before the call below, because a missing
  // registration would otherwise be dereferenced.
  ASSERT_TRUE(type && type->activator);
  auto converter = platform::as<BooleanToVisibilityConverter>(type->activator());
  ASSERT_TRUE(converter);
  EXPECT_FALSE(converter->Invert());
}

}  // namespace
