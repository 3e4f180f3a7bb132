// GUI::PhoneListControl: the phone numbers of one contact on its profile,
// with adding, editing and removing. Contact is held weakly; setting it
// (also to the same contact, or to null) announces "Contact".
// Two bindings to the control itself show the contact's phone list
// (CPhoneListCollection): the rows ("Contact.PhoneList.Items") and the add
// field, visible while a slot kind is free
// ("Contact.PhoneList.HasAvalibleSlots" through a
// BooleanToVisibilityConverter). ClearBindings removes both for good (the
// list empties, the field takes its default visibility).
// Rows (style "PhoneListItemStyle" from the control's resources, data
// context a CPhoneListDataItem): a tap on the image removes an editable
// row; a tap on the number starts editing an editable row (the row's edit
// box "mpPhoneNumberEdit" takes the focus, caret at the end); when the box
// loses the focus the row takes its text, leaves editing and keeps "+" and
// its digits: a valid number (11 to 13 digits) is handed to the phone list
// (which sends it only when it changed), anything else brings the number
// from before the edit back. The add button opens an AddPhoneControl in a
// light-dismiss popup over the whole window; its number is added to the
// contact's phone list and the popup closes.
// View "Controls/ContactInfoBlock/PhoneList/PhoneListControl.xaml": parts
// mpAddPhoneButtonField, mpPhoneList, mpAddPhoneButton; connections 1 to 3
// in the row template, 4 the add button. UI thread only.
#pragma once

#include "GUI/Controls/templated_list_view.h"
#include "GUI/contact/add_phone_control.h"
#include "GUI/main/appbar_button.h"
#include "GUI/model/contact.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/input/input.h"

namespace GUI {

class PhoneListControl : public XamlView<PhoneListControl, platform::xaml::controls::UserControl>,
                         public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.PhoneListControl";

  PhoneListControl();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<PhoneListControl>& Descriptor();

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact);
  void ClearBindings();
  // Releases the announcement handlers, the contact and the parts; once.
  void Dispose();

  platform::Ref<platform::xaml::controls::Grid> mpAddPhoneButtonField;
  platform::Ref<TemplatedListView> mpPhoneList;
  platform::Ref<AppbarButton> mpAddPhoneButton;

 protected:
  using platform::xaml::controls::UserControl::OnPropertyChanged;
  virtual void OnPropertyChanged(const platform::Ref<platform::Object>& sender,
                                 const platform::Ref<platform::xaml::data::PropertyChangedEventArgs>& e);

 private:
  void CreateBindings();
  void OnRemovePhoneTapped(platform::Ref<platform::Object> sender,
                           platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnPhoneNumberTapped(platform::Ref<platform::Object> sender,
                           platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnPhoneNumberEditLostFocus(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnAddPhoneClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);

  class BindingSource;

  platform::WeakRef<CContact> contact_;
  // The source of the two bindings: answers "Contact" for the control and
  // holds it weakly, so the bindings do not keep the control alive.
  platform::Ref<BindingSource> binding_source_;
  bool disposed_ = false;
};

}  // namespace GUI
