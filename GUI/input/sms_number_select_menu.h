// GUI::SmsNumberSelectMenu: the pop-up menu of the SMS number control. It
// lists the contact's numbers (the rows of its PhoneList, styled
// "PhoneListItemStyle") and offers three actions, each reported once
// through SmsNumberSelected (sender: the menu):
//  - a tap on a number: the arguments carry that row (a tap with no row
//    selected reports nothing);
//  - the add button: no row; then the full-window add-number form opens
//    (its answer closes its pop-up in every case and adds the number while
//    the contact lives);
//  - the edit button: no row; then the root frame shows the contact's
//    profile ("GUI.ContactInfoPage" with a ContactRef) while the contact
//    lives (a contact gone by then opens nothing).
// At construction the border takes the style "PopupBorderStyleVelkin" and
// mpOnlyInFullScreenFields is collapsed in the Snapped view state (read
// once). The contact is held weakly. The view is
// "Controls/MessageInput/SmsNumber/SmsNumberSelectMenu.xaml". UI thread only.
#pragma once

#include "GUI/Controls/templated_list_view.h"
#include "GUI/input/phone_list_data_item.h"
#include "GUI/model/contact.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/event.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/input/input.h"

namespace GUI {

class CSmsNumberSelectEventArgs : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CSmsNumberSelectEventArgs";
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  platform::Ref<CPhoneListDataItem> PhoneItem() const { return phone_item_; }
  void PhoneItem(platform::Ref<CPhoneListDataItem> item) { phone_item_ = std::move(item); }

 private:
  platform::Ref<CPhoneListDataItem> phone_item_;
};

class SmsNumberSelectMenu : public XamlView<SmsNumberSelectMenu, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SmsNumberSelectMenu";

  SmsNumberSelectMenu();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SmsNumberSelectMenu>& Descriptor();

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  // Keeps the contact weakly and lists the rows of its phone list.
  void Contact(const platform::Ref<CContact>& contact);

  platform::Event<platform::Ref<platform::Object>, platform::Ref<CSmsNumberSelectEventArgs>> SmsNumberSelected;

  void OnPhoneListTapped(platform::Ref<platform::Object> sender,
                         platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnAddPhoneNumberClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnEditPhoneNumberClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);

  platform::Ref<platform::xaml::controls::Border> mpPopupBorder;
  platform::Ref<TemplatedListView> mpPhoneList;
  platform::Ref<platform::xaml::controls::Button> mpAddPhoneNumberMenu;
  platform::Ref<platform::xaml::controls::Panel> mpOnlyInFullScreenFields;
  platform::Ref<platform::xaml::controls::Button> mpEditPhoneNumber;

 private:
  void Report(platform::Ref<CPhoneListDataItem> item);
  platform::WeakRef<CContact> contact_;
};

}  // namespace GUI
