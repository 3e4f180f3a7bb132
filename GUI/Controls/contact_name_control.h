// GUI::ContactNameControl: a contact's name with two of its flags marked on
// it: AlwaysVisible writes the name in the oblique face, AlwaysInvisible
// draws a horizontal line over it; BackgroundColor is the colour of the
// gradient stop mpColorTo of the view. The view is
// "Controls/ContactNameControl/ContactNameControl.xaml" with the parts
// mpColorTo (GradientStop), mpNameTextBlock (TextBlock) and mpHLine (the
// line, a Rectangle). The name lives only in the text block.
// Views set and bind the dependency properties "ContactName" (String),
// "AlwaysVisible", "AlwaysInvisible" (Boolean) and "BackgroundColor"
// (Windows.UI.Color), each with a null default (registered with the other
// controls' properties, control_properties.h); their change handlers call
// the setters. A cleared value, or a value of another type, changes
// nothing (the setters keep their last value). Every setter applies its effect on each call. UI thread only;
// failures of the view load propagate from the constructor.
#pragma once

#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/shapes.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class ContactNameControl : public XamlView<ContactNameControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.ContactNameControl";

  ContactNameControl();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<ContactNameControl>& Descriptor();

  bool AlwaysVisible() const { return always_visible_; }
  void AlwaysVisible(bool value);
  bool AlwaysInvisible() const { return always_invisible_; }
  void AlwaysInvisible(bool value);
  platform::xaml::Color BackgroundColor() const { return background_color_; }
  void BackgroundColor(platform::xaml::Color color);
  platform::String ContactName() const;
  void ContactName(const platform::String& name);

  static const platform::Ref<platform::xaml::DependencyProperty>& ContactNameProperty();
  static const platform::Ref<platform::xaml::DependencyProperty>& AlwaysVisibleProperty();
  static const platform::Ref<platform::xaml::DependencyProperty>& AlwaysInvisibleProperty();
  static const platform::Ref<platform::xaml::DependencyProperty>& BackgroundColorProperty();

  using ChangeArgs = platform::Ref<platform::xaml::DependencyPropertyChangedEventArgs>;
  using Sender = platform::Ref<platform::xaml::DependencyObject>;
  // Each casts the sender (InvalidCastException for another class).
  static void OnContactNameChanged(const Sender& sender, const ChangeArgs& e);
  static void OnAlwaysVisibleChanged(const Sender& sender, const ChangeArgs& e);
  static void OnAlwaysInvisibleChanged(const Sender& sender, const ChangeArgs& e);
  static void OnBackgroundColorChanged(const Sender& sender, const ChangeArgs& e);

  platform::Ref<platform::xaml::media::GradientStop> mpColorTo;
  platform::Ref<platform::xaml::controls::TextBlock> mpNameTextBlock;
  platform::Ref<platform::xaml::shapes::Rectangle> mpHLine;

 private:
  bool always_visible_ = false;
  bool always_invisible_ = false;
  platform::xaml::Color background_color_{};
};

}  // namespace GUI
