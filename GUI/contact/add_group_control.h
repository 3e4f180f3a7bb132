// GUI::AddGroupControl: the popup in which the user names a new group of the
// contact list. Enter or the save button confirm: a non-empty name (taken
// as typed: no trimming, no checks) is added to the first account as a new
// group (nothing when the account has one of that name, or when there is
// no account), and AddGroup is raised with the name; an empty box raises
// it with an empty name. Escape or the discard button raise AddGroup with
// an empty name. The host closes its popup on AddGroup.
// View "Controls/AddGroup/AddGroupControl.xaml": parts mpInputField,
// translate, mpGroupName, mpSaveChangesButton, mpDiscardChangesButton;
// connections 1 KeyDown of mpGroupName, 2 and 3 Click of the buttons. The
// keyboard lift and size following are InputPopup's. UI thread only.
#pragma once

#include "GUI/app/typed_event.h"
#include "GUI/contact/input_popup.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/input/input.h"

namespace GUI {

class AddGroupEventArgs : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.AddGroupEventArgs";
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  platform::String GroupName() const { return group_name_; }
  void GroupName(platform::String name) { group_name_ = std::move(name); }

 private:
  platform::String group_name_;
};

class AddGroupControl : public InputPopup<AddGroupControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.AddGroupControl";

  AddGroupControl();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<AddGroupControl>& Descriptor();

  TypedEvent<platform::Ref<AddGroupEventArgs>> AddGroup;

  platform::Ref<platform::xaml::controls::TextBox> mpGroupName;

 private:
  friend class InputPopup<AddGroupControl>;
  void OnLoaded();
  void OnGroupNameKeyDown(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::input::KeyRoutedEventArgs> e);
  void OnSaveClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnDiscardClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void Save();
  void Raise(platform::String name);
};

}  // namespace GUI
