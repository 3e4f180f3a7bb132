// GUI::AppbarButton: the image button with a caption of the application
// bars. Bindable members:
//  - LabelText: the dependency property "LabelText"; the setter writes it
//    and announces "LabelText".
//  - NormalIconPath / PressedIconPath: the setter keeps the text, then
//    makes an address of it and a BitmapImage of that address, writes it to
//    the dependency property "NormalIconSource" / "PressedIconSource" and
//    announces that name. A text that is not a valid address throws
//    InvalidArgumentException after the text is kept: the image stays the
//    one before and nothing is announced.
//  - NormalIconSource / PressedIconSource: read from those properties.
//  - IsChecked: a field; announces "IsChecked".
//  - CheckBoxStyle: a field, no notice; a change of the dependency property
//    "CheckBoxStyle" copies its new value into it.
// The button announces changes only once a PropertyChanged handler has
// been added (the first one sets a flag that is never cleared); the
// dependency properties change either way. The view and the inner
// button's click belong to the main screen's app bar. UI thread only.
#pragma once

#include "platform/xaml/controls/control.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class AppbarButton : public platform::xaml::controls::UserControl, public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.AppbarButton";

  AppbarButton();
  ~AppbarButton() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  static const platform::Ref<platform::xaml::DependencyProperty>& LabelTextProperty();
  static const platform::Ref<platform::xaml::DependencyProperty>& NormalIconSourceProperty();
  static const platform::Ref<platform::xaml::DependencyProperty>& PressedIconSourceProperty();
  static const platform::Ref<platform::xaml::DependencyProperty>& CheckBoxStyleProperty();
  // The change handler of the four properties.
  static void OnPropertyChanged(const platform::Ref<platform::xaml::DependencyObject>& sender,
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
  void RaisePropertyChanged(const platform::String& name);

 protected:
  // The element's own reaction to its property changes (kept visible
  // beside the static change handler of the same name).
  using platform::xaml::controls::UserControl::OnPropertyChanged;

 private:
  // Keeps `path`, then writes the image of that address to `property`.
  void SetIcon(platform::String* field, platform::String path,
               const platform::Ref<platform::xaml::DependencyProperty>& property);

  platform::String normal_icon_path_, pressed_icon_path_;
  bool is_checked_ = false;
  bool check_box_style_ = false;
  bool had_subscriber_ = false;
};

}  // namespace GUI
