// GUI::AppbarButton: the image button with a caption of the application
// bars and of many views: a Button that shows an icon and a label and
// records a check state that every click inverts. Its view is
// "Controls/BottomAppbar/AppbarButton.xaml" (no parts, no connections); how
// label and icons are drawn belongs to the style its users give it
// ("AppbarImageButtonTemplate"), which binds with the button as data
// context.
// Bindable members:
//  - LabelText: the dependency property "LabelText"; the setter writes it
//    (null stays null) and announces "LabelText".
//  - NormalIconPath / PressedIconPath: the setter keeps the text, then
//    makes an address of it and a new BitmapImage of that address, writes
//    it to the dependency property "NormalIconSource" / "PressedIconSource"
//    and announces that name, on every call. A text that is no absolute
//    address throws InvalidArgumentException after the text is kept: the
//    image stays the one before and nothing is announced.
//  - NormalIconSource / PressedIconSource: read from those properties.
//  - IsChecked: a field; the setter announces "IsChecked" (also unchanged)
//    and never touches the icons.
//  - CheckBoxStyle: a field, no notice; a change of the dependency property
//    "CheckBoxStyle" copies its new value into it (a cleared value: false).
// A click inverts IsChecked (no notice). With CheckBoxStyle on, a click
// that checks saves the normal path and shows the pressed one as normal; a
// click that unchecks puts the saved path back. A click with no path to set
// (no pressed path, or checked through IsChecked before any click saved
// one) swaps nothing; nothing is thrown from the click.
// The button announces changes only once a PropertyChanged handler has
// been added; before that no event arguments are made. UI thread only.
#pragma once

#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class AppbarButton : public XamlView<AppbarButton, platform::xaml::controls::Button>,
                     public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.AppbarButton";

  AppbarButton();
  ~AppbarButton() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<AppbarButton>& Descriptor();

  static const platform::Ref<platform::xaml::DependencyProperty>& LabelTextProperty();
  static const platform::Ref<platform::xaml::DependencyProperty>& NormalIconSourceProperty();
  static const platform::Ref<platform::xaml::DependencyProperty>& PressedIconSourceProperty();
  static const platform::Ref<platform::xaml::DependencyProperty>& CheckBoxStyleProperty();
  // The change handler of the four properties.
  static void OnDependencyPropertyChanged(const platform::Ref<platform::xaml::DependencyObject>& sender,
                                          const platform::Ref<platform::xaml::DependencyPropertyChangedEventArgs>& e);

  platform::String LabelText() const;
  void LabelText(const platform::String& text);
  platform::String NormalIconPath() const { return normal_icon_path_; }
  void NormalIconPath(platform::String path);
  platform::String PressedIconPath() const { return pressed_icon_path_; }
  void PressedIconPath(platform::String path);
  platform::Ref<platform::xaml::media::ImageSource> NormalIconSource() const;
  platform::Ref<platform::xaml::media::ImageSource> PressedIconSource() const;
  bool IsChecked() const { return is_checked_; }
  void IsChecked(bool checked);
  bool CheckBoxStyle() const { return check_box_style_; }
  void CheckBoxStyle(bool value) { check_box_style_ = value; }

  // Raises PropertyChanged with the button as sender, once a handler has
  // ever been added.
  void RaisePropertyChanged(const char16_t* name);

 protected:
  // The platform button's own click step stays visible beside ours.
  using platform::xaml::controls::Button::OnClick;
  // The button's own reaction to its clicks (subscribed first, weakly).
  void OnClick(const platform::Ref<platform::Object>& sender,
               const platform::Ref<platform::xaml::RoutedEventArgs>& e);

 private:
  // Keeps `path`, then writes the image of that address to `property`.
  void SetIcon(platform::String* field, platform::String path,
               const platform::Ref<platform::xaml::DependencyProperty>& property, const char16_t* notice);

  platform::String normal_icon_path_, pressed_icon_path_, saved_normal_icon_path_;
  bool is_checked_ = false;
  bool check_box_style_ = false;
  bool had_subscriber_ = false;
  bool saved_normal_ = false;  // a check-style click saved the normal path
};

}  // namespace GUI
