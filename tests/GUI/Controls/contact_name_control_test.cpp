// The contact name: its packaged view and parts, the face, line and colour
// each setter gives, and the four dependency properties, also bound from
// markup.
#include <gtest/gtest.h>

#include "GUI/Controls/contact_name_control.h"
#include "GUI/app/app.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/markup/xaml_loader.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace contact_name_test {
namespace {

using GUI::ContactNameControl;
using platform::make;
using platform::String;
namespace xaml = platform::xaml;

// Checks a ContactNameControl through two routes: direct setter calls, and the dependency
// properties, whose change handlers must end in the same setters. The helpers read the result from
// the control's parts (the text block's face, the line's visibility), so the tests compare what is
// drawn with what the getters answer. Most tests use the control the fixture makes in code; the
// last one loads its own from markup and needs the driver to lay it out and run pending work.
// gtest builds a new fixture for each test, so no state carries over.
class ContactNameControlTest : public ::testing::Test {
 protected:
  xaml::FontStyle Face() const { return name_->mpNameTextBlock->FontStyle(); }
  bool LineShown() const { return name_->mpHLine->Visibility() == xaml::Visibility::Visible; }

  // Declared before the control, so it is constructed first and destroyed last.
  xaml::testing::XamlTestDriver driver_;
  platform::Ref<ContactNameControl> name_ = make<ContactNameControl>();
};

TEST_F(ContactNameControlTest, StartsNormalWithoutLineOnWhite) {
  ASSERT_TRUE(name_->mpColorTo);
  ASSERT_TRUE(name_->mpNameTextBlock);
  ASSERT_TRUE(name_->mpHLine);
  EXPECT_TRUE(name_->IsLoadedComponent());
  EXPECT_EQ(name_->GetRuntimeClassName(), u"GUI.ContactNameControl");
  EXPECT_EQ(Face(), xaml::FontStyle::Normal);
  EXPECT_FALSE(LineShown());
  EXPECT_EQ(name_->mpColorTo->Color(), xaml::Colors::White());
  EXPECT_FALSE(name_->AlwaysVisible());
  EXPECT_FALSE(name_->AlwaysInvisible());
  EXPECT_EQ(name_->BackgroundColor(), xaml::Colors::White());
  // The properties keep their null default: only the setters ran.
  for (const auto* dp : {&ContactNameControl::ContactNameProperty(), &ContactNameControl::AlwaysVisibleProperty(),
                         &ContactNameControl::AlwaysInvisibleProperty(),
                         &ContactNameControl::BackgroundColorProperty()}) {
    // BackgroundColor() has just answered white while the property store is still null, so the
    // getter does not take its answer from GetValue.
    EXPECT_FALSE(name_->GetValue(*dp)) << (*dp)->Name().ToUtf8();
  }
  // Keeps the colour part from the first load: a second InitializeComponent that built the view
  // again would put another object in mpColorTo.
  auto stop = name_->mpColorTo;
  name_->InitializeComponent();
  EXPECT_EQ(name_->mpColorTo, stop);
}

TEST_F(ContactNameControlTest, NameLivesInTheTextBlock) {
  name_->ContactName(u"Ирина");
  EXPECT_EQ(name_->mpNameTextBlock->Text(), u"Ирина");
  EXPECT_EQ(name_->ContactName(), u"Ирина");
  // Changes the text behind the control's back. The getter must follow, which it could not do from
  // a copy of its own.
  name_->mpNameTextBlock->Text(u"edited");
  EXPECT_EQ(name_->ContactName(), u"edited");
  name_->ContactName(String());
  EXPECT_TRUE(name_->ContactName().IsEmpty());
}

TEST_F(ContactNameControlTest, FlagsAreIndependent) {
  struct Case {
    bool visible, invisible;
  };
  // The order makes each flag change while the other stays: from the first case to the second only
  // the line goes, then both flip, then only the line goes again.
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    name_->AlwaysVisible(c.visible);
    name_->AlwaysInvisible(c.invisible);
    EXPECT_EQ(Face(), c.visible ? xaml::FontStyle::Oblique : xaml::FontStyle::Normal);
    EXPECT_EQ(LineShown(), c.invisible);
    EXPECT_EQ(name_->AlwaysVisible(), c.visible);
    EXPECT_EQ(name_->AlwaysInvisible(), c.invisible);
  }
}

TEST_F(ContactNameControlTest, SettersApplyOnEveryCall) {
  name_->AlwaysInvisible(true);
  // Collapses the line by hand so that the repeated call has something to restore. A setter that
  // returned early on an unchanged value would leave it collapsed.
  name_->mpHLine->Visibility(xaml::Visibility::Collapsed);
  name_->AlwaysInvisible(true);  // same value: applied again
  EXPECT_TRUE(LineShown());
  const auto color = xaml::Color::FromArgb(0xFF, 0x10, 0x20, 0x30);
  name_->BackgroundColor(color);
  // The same check for the colour: black is put in directly, and setting the unchanged colour must
  // replace it.
  name_->mpColorTo->Color(xaml::Colors::Black());
  name_->BackgroundColor(color);
  EXPECT_EQ(name_->mpColorTo->Color(), color);
  EXPECT_EQ(name_->BackgroundColor(), color);
}

TEST_F(ContactNameControlTest, PropertiesReachTheSetters) {
  name_->SetValue(ContactNameControl::ContactNameProperty(), platform::box(String(u"Kim")));
  name_->SetValue(ContactNameControl::AlwaysVisibleProperty(), platform::box(true));
  name_->SetValue(ContactNameControl::AlwaysInvisibleProperty(), platform::box(true));
  // The alpha is 0x80 rather than 0xFF, so a handler that dropped the alpha would fail the
  // comparison below.
  const auto color = xaml::Color::FromArgb(0x80, 1, 2, 3);
  name_->SetValue(ContactNameControl::BackgroundColorProperty(), platform::box(color));
  EXPECT_EQ(name_->ContactName(), u"Kim");
  EXPECT_EQ(Face(), xaml::FontStyle::Oblique);
  EXPECT_TRUE(name_->AlwaysVisible());
  EXPECT_TRUE(LineShown());
  EXPECT_EQ(name_->mpColorTo->Color(), color);
  // Cleared values, and values of another type, change nothing.
  name_->ClearValue(ContactNameControl::AlwaysVisibleProperty());
  name_->ClearValue(ContactNameControl::BackgroundColorProperty());
  // A boxed string is not parsed as a Boolean here, so the text "false" leaves the flag on. Markup
  // differs: there "True" is converted before it is stored.
  name_->SetValue(ContactNameControl::AlwaysInvisibleProperty(), platform::box(String(u"false")));
  name_->SetValue(ContactNameControl::ContactNameProperty(), platform::box(std::int32_t{5}));
  EXPECT_TRUE(name_->AlwaysVisible());
  EXPECT_TRUE(LineShown());
  EXPECT_EQ(name_->mpColorTo->Color(), color);
  EXPECT_EQ(name_->ContactName(), u"Kim");
  // A null value is not taken as an empty name. Only a real empty String, as in
  // NameLivesInTheTextBlock, clears the text.
  name_->ClearValue(ContactNameControl::ContactNameProperty());
  EXPECT_EQ(name_->ContactName(), u"Kim");
  // The value is a proper Boolean, so the sender is the only thing wrong. A value of the wrong
  // type is ignored, but a sender of the wrong type throws.
  auto args = make<xaml::DependencyPropertyChangedEventArgs>(ContactNameControl::AlwaysVisibleProperty(), nullptr,
                                                             platform::box(false));
  EXPECT_THROW(ContactNameControl::OnAlwaysVisibleChanged(make<xaml::controls::Border>(), args),
               platform::InvalidCastException);
}

TEST_F(ContactNameControlTest, MarkupBindingSetsFaceAndGetter) {
  auto app = make<GUI::App>(nullptr);  // resolves the GUI's own element types
  auto root = platform::safe_cast<xaml::controls::Grid>(xaml::markup::LoadXaml(
      "<Grid xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\""
      " xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" xmlns:local=\"using:GUI\">"
      "<local:ContactNameControl x:Name=\"name\" AlwaysVisible=\"{Binding IsOn}\""
      " ContactName=\"Olga\" BackgroundColor=\"#FF336699\" AlwaysInvisible=\"True\"/></Grid>",
      u"test-markup"));
  auto control = platform::safe_cast<ContactNameControl>(root->FindName(u"name"));
  ASSERT_TRUE(control);
  // A ToggleSwitch serves as the source because its IsOn can be changed later and the binding told
  // of it.
  auto source = make<xaml::controls::ToggleSwitch>();
  source->IsOn(true);
  root->DataContext(source);  // the binding's source
  driver_.SetContent(root);
  driver_.RunIdle();
  // The literals arrive converted: "#FF336699" becomes alpha FF, red 33, green 66, blue 99.
  EXPECT_EQ(control->ContactName(), u"Olga");
  EXPECT_EQ(control->BackgroundColor(), xaml::Color::FromArgb(0xFF, 0x33, 0x66, 0x99));
  EXPECT_TRUE(control->AlwaysInvisible());
  EXPECT_TRUE(control->AlwaysVisible());
  EXPECT_EQ(control->mpNameTextBlock->FontStyle(), xaml::FontStyle::Oblique);
  // Changing only the source shows that the binding stays live after the first transfer, and that
  // false reaches the setter as well as true.
  source->IsOn(false);
  driver_.RunIdle();
  EXPECT_FALSE(control->AlwaysVisible());
  EXPECT_EQ(control->mpNameTextBlock->FontStyle(), xaml::FontStyle::Normal);
}

}  // namespace
}  // namespace contact_name_test
