// GUI::AddPhoneControl: the popup in which the user types a phone number
// for a contact. While typing, a single typed character other than "+"
// becomes "+" and that character (caret at the end), and the save button
// is enabled exactly when the number a confirmation would hand on is valid:
// "+" and the box's digits, 11 to 13 of them (whatever stands between
// them). Enter or the save button confirm a non-empty box: AddContactPhone
// is raised with "+" and the digits when that is a valid number, with null
// arguments otherwise; an empty box raises nothing. Escape or the discard
// button raise null arguments. The host closes its popup on the event and
// adds the number it carries.
// View "Controls/ContactInfoBlock/PhoneList/AddPhone/AddPhoneControl.xaml":
// parts mpInputField, translate, mpPhoneNumber, mpSaveChangesButton,
// mpDiscardChangesButton; connections 1 TextChanged and KeyDown of
// mpPhoneNumber, 2 and 3 Click of the buttons. On load the box takes the
// focus and the field is lifted at once over a keyboard already shown.
// UI thread only.
#pragma once

#include "GUI/app/typed_event.h"
#include "GUI/contact/input_popup.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/input/input.h"

namespace GUI {

class AddContactPhoneEventArgs : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.AddContactPhoneEventArgs";
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  platform::String PhoneNumber() const { return phone_number_; }
  void PhoneNumber(platform::String number) { phone_number_ = std::move(number); }

 private:
  platform::String phone_number_;
};

class AddPhoneControl : public InputPopup<AddPhoneControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.AddPhoneControl";

  AddPhoneControl();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<AddPhoneControl>& Descriptor();

  // "+" and the digits of `text`, or empty when it holds no digit.
  static platform::String NumberOf(const platform::String& text);

  TypedEvent<platform::Ref<AddContactPhoneEventArgs>> AddContactPhone;

  platform::Ref<platform::xaml::controls::TextBox> mpPhoneNumber;

 private:
  friend class InputPopup<AddPhoneControl>;
  void OnLoaded();
  void OnTextChanged(platform::Ref<platform::Object> sender,
                     platform::Ref<platform::xaml::controls::TextChangedEventArgs> e);
  void OnPhoneNumberKeyDown(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::input::KeyRoutedEventArgs> e);
  void OnSaveClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnDiscardClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void Save();
};

}  // namespace GUI
