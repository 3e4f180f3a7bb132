// GUI::SmsNumberControl: the SMS number of the message input's SMS panel,
// which is the selected row of the contact's PhoneList. It shows the number
// (or the text "default_add_number_text" when the contact has none), edits
// it in place (a tap starts the edit of an editable row; leaving the edit
// box keeps the digits with one "+" in front when IsValidPhoneNumber
// accepts them and posts them through UpdatePhone, otherwise puts the old
// number back), opens the full-window add-number form when there is no
// number, and opens SmsNumberSelectMenu in a pop-up above
// mpShowOtherNumbersField (its left edge at the field's left edge; in the
// Snapped view its right edge there). A number chosen in the menu becomes
// the list's selection; every report of the menu closes its pop-up.
//
// The view follows the selection: the empty-state text without a number,
// the number, or the edit box while the row is being edited.
// PropertyChanged is raised with "Contact" when Contact is set and when the
// followed phone list announces "SelectedItem". The control follows the
// phone list of its current contact only: setting another contact leaves
// the previous list. Contact and the list are held weakly by the handlers;
// an open menu pop-up is held by its menu's handler until it closes. The view is
// "Controls/MessageInput/SmsNumber/SmsNumberControl.xaml". UI thread only.
//
// PhoneItemConverter: the views' value converter that passes a value on
// unchanged both ways.
#pragma once

#include "GUI/input/phone_list_collection.h"
#include "GUI/model/contact.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/input/input.h"

namespace GUI {

class PhoneItemConverter : public platform::xaml::DependencyObject, public platform::xaml::data::IValueConverter {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.PhoneItemConverter";
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  platform::Ref<platform::Object> Convert(const platform::Ref<platform::Object>& value, const platform::xaml::TypeName&,
                                          const platform::Ref<platform::Object>&, const platform::String&) override {
    return value;
  }
  platform::Ref<platform::Object> ConvertBack(const platform::Ref<platform::Object>& value,
                                              const platform::xaml::TypeName&, const platform::Ref<platform::Object>&,
                                              const platform::String&) override {
    return value;
  }
};

class SmsNumberControl : public XamlView<SmsNumberControl, platform::xaml::controls::UserControl>,
                         public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SmsNumberControl";

  SmsNumberControl();
  ~SmsNumberControl() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SmsNumberControl>& Descriptor();

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact);

  void OnPhoneNumberTapped(platform::Ref<platform::Object> sender,
                           platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnShowOtherNumbersTapped(platform::Ref<platform::Object> sender,
                                platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnPhoneNumberEditLostFocus(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);

  platform::Ref<platform::xaml::controls::TextBlock> mpPhoneNumberEmpty;
  platform::Ref<platform::xaml::controls::Grid> mpShowOtherNumbersField;
  platform::Ref<platform::xaml::controls::TextBlock> mpPhoneNumber;
  platform::Ref<platform::xaml::controls::TextBox> mpPhoneNumberEdit;

 private:
  void Follow(const platform::Ref<CPhoneListCollection>& list);
  void Unfollow();
  // Shows the selected number, the empty-state text or the edit box.
  void Refresh();
  platform::WeakRef<CContact> contact_;
  platform::WeakRef<CPhoneListCollection> followed_;
  platform::EventRegistrationToken follow_token_{};
};

}  // namespace GUI
