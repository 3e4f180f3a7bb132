// The controls' dependency properties: the eighteen handles in their order
// with their owners, value types and kinds, registered once (the
// application's start does nothing more), released last first; a view that
// sets or binds each one reaches its owner's plain property; the image
// button's handler acts only for CheckBoxStyle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "GUI/Controls/contact_name_control.h"
#include "GUI/Controls/control_properties.h"
#include "GUI/Controls/small_avatar.h"
#include "GUI/Controls/templated_list_view.h"
#include "GUI/Controls/tilt_effect.h"
#include "GUI/Controls/unread_message_flag_control.h"
#include "GUI/app/app.h"
#include "GUI/chat/boolean_to_visibility_converter.h"
#include "GUI/chat/history_rich_text_block.h"
#include "GUI/contact/big_avatar.h"
#include "GUI/contactlist/auth_message_propose_text_block.h"
#include "GUI/main/appbar_button.h"
#include "GUI/search/small_avatar_args.h"
#include "GUI/xaml/xaml_type_info.h"
#include "platform/core/box.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/markup/xaml_loader.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace control_properties_test {
namespace {

using GUI::ControlProperty;
using GUI::ControlPropertyHandle;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;

// Compares the registered control properties with a table written out by hand, then checks that
// values set from markup, bindings and code arrive at the owning controls. The table and the
// ControlProperty slots share one index, which ties the registration test and the release test
// together. Registration is state of the whole process, so the release test does its work in a
// child process and leaves the handles alone for the other tests. The view tests make a GUI::App
// first, since the markup names the GUI's own types, and reset the tilt effect when they end.
struct Expected {
  const char16_t* owner;
  const char16_t* name;
  const char16_t* type;
  bool attached;
};
// Row i must describe slot i, because Handle casts the row number straight to ControlProperty. Row
// 5 is BigAvatar's Avatar, row 13 ScrollOffset and row 15 SmallAvatar's Avatar; the tests below
// use these numbers directly, so a row put in the middle shifts them too.
const Expected kTable[] = {
    {u"GUI.ContactNameControl", u"ContactName", u"String", false},
    {u"GUI.ContactNameControl", u"AlwaysVisible", u"Boolean", false},
    {u"GUI.ContactNameControl", u"AlwaysInvisible", u"Boolean", false},
    {u"GUI.ContactNameControl", u"BackgroundColor", u"Windows.UI.Color", false},
    {u"GUI.BooleanToVisibilityConverter", u"Invert", u"Boolean", false},
    {u"GUI.BigAvatar", u"Avatar", u"GUI.BigAvatarArgs", false},
    {u"GUI.AuthMessageProposeTextBlock", u"AuthText", u"GUI.CAuthMessageTextBlockData", false},
    {u"GUI.AppbarButton", u"LabelText", u"String", false},
    {u"GUI.AppbarButton", u"NormalIconSource", u"Windows.UI.Xaml.Media.ImageSource", false},
    {u"GUI.AppbarButton", u"PressedIconSource", u"Windows.UI.Xaml.Media.ImageSource", false},
    {u"GUI.AppbarButton", u"CheckBoxStyle", u"Boolean", false},
    {u"GUI.HistoryRichTextBlock", u"RichText", u"GUI.CRichTextArgs", false},
    {u"GUI.HistoryRichTextBlock", u"TextColor", u"Windows.UI.Color", false},
    {u"GUI.TemplatedListView", u"ScrollOffset", u"Double", false},
    {u"GUI.UnreadMessageFlagControl", u"UnreadMessage", u"Int32", false},
    {u"GUI.SmallAvatar", u"Avatar", u"GUI.SmallAvatarArgs", false},
    {u"GUI.CTiltEffect", u"IsTiltEnabled", u"Boolean", true},
    {u"GUI.CTiltEffect", u"SuppressTilt", u"Boolean", true},
};

// Does no range check: callers keep i below kControlPropertyCount. It returns the slot itself by
// reference, which the release test relies on to see it become null.
const Ref<xaml::DependencyProperty>& Handle(std::size_t i) {
  return ControlPropertyHandle(static_cast<ControlProperty>(i));
}

TEST(ControlPropertiesTest, EighteenHandlesInOrderRegisteredOnce) {
  // Stops the build when a property is added or removed without its row here, before any loop
  // could read past the table.
  static_assert(std::size(kTable) == GUI::kControlPropertyCount);
  // Plain pointers are enough, as they are only compared later to show that each slot still holds
  // the same object.
  std::vector<xaml::DependencyProperty*> before;
  for (std::size_t i = 0; i < GUI::kControlPropertyCount; ++i) {
    const auto& dp = Handle(i);
    ASSERT_TRUE(dp) << i;
    EXPECT_EQ(dp->OwnerType().Name, String(kTable[i].owner)) << i;
    EXPECT_EQ(dp->Name(), String(kTable[i].name)) << i;
    EXPECT_EQ(dp->PropertyType().Name, String(kTable[i].type)) << i;
    EXPECT_EQ(dp->IsAttached(), kTable[i].attached) << i;
    // With no default value, a cleared property reports null rather than false or zero, so the
    // change handlers have to cope with null.
    EXPECT_FALSE(dp->DefaultValue()) << i;
    // Without a changed callback the property would store a value and its owner would never hear
    // of it.
    EXPECT_TRUE(dp->GetMetadata(dp->OwnerType())->ChangedCallback()) << i;
    before.push_back(dp.get());
  }
  // Both are named Avatar, so the name alone does not identify a property; the owner has to be
  // part of the key.
  EXPECT_NE(Handle(5), Handle(15));  // the two Avatar properties
  // The owners' accessors answer the slots.
  EXPECT_EQ(GUI::SmallAvatar::AvatarProperty(), Handle(15));
  EXPECT_EQ(GUI::CTiltEffect::SuppressTiltProperty(), Handle(17));
  EXPECT_EQ(GUI::TemplatedListView::ScrollOffsetProperty(), Handle(13));

  // Asked again, and as the application starts: nothing is registered anew.
  GUI::RegisterGuiControlProperties();
  // Takes the path of the application's start, which must find the work already done. New objects
  // here would leave code that holds the earlier handles with properties no longer in the slots.
  GUI::RunBeforeApplicationSteps();
  for (std::size_t i = 0; i < GUI::kControlPropertyCount; ++i) EXPECT_EQ(Handle(i).get(), before[i]) << i;
  // Lookup by owner and name finds the same objects.
  EXPECT_EQ(xaml::DependencyProperty::Find(nullptr, u"GUI.BigAvatar", u"Avatar"), Handle(5));
  // The owner is given without its "GUI." prefix here and with it on the line before; both forms
  // must find the property.
  EXPECT_EQ(xaml::DependencyProperty::Find(nullptr, u"CTiltEffect", u"IsTiltEnabled"), Handle(16));
}

TEST(ControlPropertiesTest, TheExitHookReleasesLastRegisteredFirst) {
  // EXPECT_EXIT runs the block in a child process, so the release does not empty the slots of this
  // one. The child reports through its exit status: std::_Exit skips the exit handlers, so nothing
  // but the checks in the block decides between 0 and 1.
  EXPECT_EXIT(
      {
        GUI::ReleaseGuiControlProperties();
        bool ok = GUI::ReleasedControlProperties().size() == GUI::kControlPropertyCount;
        for (std::size_t i = 0; ok && i < GUI::kControlPropertyCount; ++i) {
          // Walks the table backwards: i = 0 expects row 17, GUI.CTiltEffect.SuppressTilt, and i =
          // 17 expects row 0, GUI.ContactNameControl.ContactName.
          const auto& row = kTable[GUI::kControlPropertyCount - 1 - i];
          // The size was compared first and ok guards the loop, so a shorter release list is never
          // indexed. Handle(i) counts forwards while the names count backwards; over the whole
          // loop each slot is still checked for null.
          ok = GUI::ReleasedControlProperties()[i] == String(std::u16string(row.owner) + u"." + row.name) &&
               !Handle(i);
        }
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

class ControlPropertiesViewTest : public ::testing::Test {
 protected:
  // The tilt effect's state is static and would outlive the test. The destructor's body runs
  // before the members go, so the reset happens while the app and the driver still exist.
  ~ControlPropertiesViewTest() override { GUI::CTiltEffect::ResetForTests(); }

  xaml::testing::XamlTestDriver driver_;
  Ref<GUI::App> app_ = make<GUI::App>(nullptr);  // resolves the GUI's own element types
};

TEST_F(ControlPropertiesViewTest, AViewReachesEachOwnersPlainProperty) {
  // Literal attributes are converted and set during the load. The bindings have no source yet,
  // since no DataContext is set until the single elements get theirs below; "{Binding}" without a
  // path then takes the whole DataContext as its value.
  auto root = platform::safe_cast<xaml::controls::Grid>(xaml::markup::LoadXaml(
      "<Grid xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\""
      " xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" xmlns:local=\"using:GUI\">"
      "<Grid.Resources><local:BooleanToVisibilityConverter x:Key=\"invert\" Invert=\"True\"/></Grid.Resources>"
      "<local:ContactNameControl x:Name=\"name\" ContactName=\"Olga\" AlwaysVisible=\"True\""
      " AlwaysInvisible=\"True\" BackgroundColor=\"#FF336699\"/>"
      "<local:BigAvatar x:Name=\"big\" Avatar=\"{Binding}\"/>"
      "<local:AuthMessageProposeTextBlock x:Name=\"auth\" AuthText=\"{Binding}\"/>"
      "<local:AppbarButton x:Name=\"button\" CheckBoxStyle=\"{Binding IsOn}\"/>"
      "<local:HistoryRichTextBlock x:Name=\"rich\" RichText=\"{Binding}\" TextColor=\"#FF112233\"/>"
      "<local:TemplatedListView x:Name=\"list\" ScrollOffset=\"12.5\"/>"
      "<local:UnreadMessageFlagControl x:Name=\"badge\" UnreadMessage=\"120\"/>"
      "<local:SmallAvatar x:Name=\"small\" Avatar=\"{Binding}\"/>"
      "<Border x:Name=\"tilted\" Width=\"20\" Height=\"10\" local:CTiltEffect.IsTiltEnabled=\"True\"/>"
      "<Border x:Name=\"suppressed\" Width=\"20\" Height=\"10\" local:CTiltEffect.SuppressTilt=\"True\"/>"
      "</Grid>",
      u"test-markup"));
  auto find = [&](const char16_t* n) { return root->FindName(n); };

  auto name = platform::safe_cast<GUI::ContactNameControl>(find(u"name"));
  EXPECT_EQ(name->ContactName(), u"Olga");
  EXPECT_TRUE(name->AlwaysVisible());
  EXPECT_TRUE(name->AlwaysInvisible());
  EXPECT_EQ(name->BackgroundColor(), xaml::Color::FromArgb(0xFF, 0x33, 0x66, 0x99));

  // The converter is a resource, not an element of the tree, so it is looked up by its key instead
  // of by FindName.
  auto converter = platform::safe_cast<GUI::BooleanToVisibilityConverter>(root->Resources()->Lookup(u"invert"));
  EXPECT_TRUE(converter->Invert());

  auto big_args = make<GUI::BigAvatarArgs>(u"a", u"b", u"c");
  auto big = platform::safe_cast<GUI::BigAvatar>(find(u"big"));
  // Setting the DataContext must update the binding at once: the value is read on the next line
  // without running the driver. The other bound elements below are checked the same way.
  big->DataContext(big_args);
  EXPECT_EQ(big->Avatar(), big_args);

  auto auth_data = make<GUI::CAuthMessageTextBlockData>();
  auto auth = platform::safe_cast<GUI::AuthMessageProposeTextBlock>(find(u"auth"));
  auth->DataContext(auth_data);
  EXPECT_EQ(auth->AuthText(), auth_data);

  auto rich_args = make<GUI::CRichTextArgs>();
  auto rich = platform::safe_cast<GUI::HistoryRichTextBlock>(find(u"rich"));
  rich->DataContext(rich_args);
  EXPECT_EQ(rich->RichText(), rich_args);
  // The colour came from a literal, so it must still be there after the binding has delivered the
  // text.
  EXPECT_EQ(rich->TextColor(), xaml::Color::FromArgb(0xFF, 0x11, 0x22, 0x33));

  auto small_args = make<GUI::SmallAvatarArgs>(u"ms-appx:///none.png", String());
  auto small = platform::safe_cast<GUI::SmallAvatar>(find(u"small"));
  small->DataContext(small_args);
  EXPECT_EQ(small->Avatar(), small_args);

  auto toggle = make<xaml::controls::ToggleSwitch>();
  toggle->IsOn(true);
  auto button = platform::safe_cast<GUI::AppbarButton>(find(u"button"));
  // This binding has a path, so the Boolean comes from the switch's IsOn and not from the
  // DataContext object itself.
  button->DataContext(toggle);
  EXPECT_TRUE(button->CheckBoxStyle());

  // 12.5 has an exact binary form, so comparing the doubles for equality is sound.
  EXPECT_EQ(platform::safe_cast<GUI::TemplatedListView>(find(u"list"))->ScrollOffset(), 12.5);
  EXPECT_EQ(platform::safe_cast<GUI::UnreadMessageFlagControl>(find(u"badge"))->UnreadMessage(), 120);

  // Setting either attached property must hook the element's PointerPressed exactly once, also for
  // SuppressTilt. A count of 2 would mean that one press is handled twice.
  for (const char16_t* n : {u"tilted", u"suppressed"}) {
    auto element = platform::safe_cast<xaml::controls::Border>(find(n));
    EXPECT_EQ(element->PointerPressed.size(), 1u) << String(n).ToUtf8();
  }
  EXPECT_TRUE(GUI::CTiltEffect::GetIsTiltEnabled(platform::safe_cast<xaml::controls::Border>(find(u"tilted"))));

  // Cleared, the three that keep their value keep it; AuthText passes null on.
  big->ClearValue(Handle(5));
  small->ClearValue(GUI::SmallAvatar::AvatarProperty());
  rich->ClearValue(GUI::HistoryRichTextBlock::RichTextProperty());
  // The DataContext still holds auth_data, so the null read below comes from the clear and not
  // from a change of the source.
  auth->ClearValue(GUI::AuthMessageProposeTextBlock::AuthTextProperty());
  EXPECT_EQ(big->Avatar(), big_args);
  EXPECT_EQ(small->Avatar(), small_args);
  EXPECT_EQ(rich->RichText(), rich_args);
  EXPECT_FALSE(auth->AuthText());
}

TEST_F(ControlPropertiesViewTest, ImageButtonHandlerActsOnlyForCheckBoxStyle) {
  auto button = make<GUI::AppbarButton>();
  button->SetValue(GUI::AppbarButton::CheckBoxStyleProperty(), platform::box(true));
  EXPECT_TRUE(button->CheckBoxStyle());
  button->LabelText(u"label");
  button->NormalIconPath(u"ms-appx:///Resources/AppBar/profile.png");
  button->PressedIconPath(u"ms-appx:///Resources/AppBar/profile_hover.png");
  // An image source is no Boolean. Setting it, like the label and the icon paths above, must leave
  // the check box style on.
  button->SetValue(GUI::AppbarButton::NormalIconSourceProperty(), make<xaml::media::imaging::BitmapImage>());
  EXPECT_TRUE(button->CheckBoxStyle());
  // The handler run for another property with a Boolean value changes nothing.
  GUI::AppbarButton::OnDependencyPropertyChanged(
      button, make<xaml::DependencyPropertyChangedEventArgs>(GUI::AppbarButton::LabelTextProperty(), nullptr,
                                                             platform::box(false)));
  // The value passed was a Boolean false, so a handler that looked only at the value's type and
  // not at the property would have switched the style off.
  EXPECT_TRUE(button->CheckBoxStyle());
  // Through the right property the same false does take effect, which shows that the checks above
  // did not pass merely because the flag could no longer change.
  button->SetValue(GUI::AppbarButton::CheckBoxStyleProperty(), platform::box(false));
  EXPECT_FALSE(button->CheckBoxStyle());
}

}  // namespace
}  // namespace control_properties_test
