/*
 * Fills a pop-up with one contact's phone rows and turns taps and clicks into SmsNumberSelected
 * events. Descriptor ties the view's named parts and handlers to the members, the constructor
 * styles those parts, and Contact supplies the rows. The three handlers all go through Report; the
 * two buttons then open another screen, using the contact if it still exists.
 */
#include "GUI/input/sms_number_select_menu.h"

#include "GUI/contact/add_phone_popup.h"
#include "GUI/input/phone_list_collection.h"
#include "GUI/input/active_pages_of_gui.h"
#include "GUI/model/contact_ref.h"
#include "platform/xaml/style.h"
#include "platform/xaml/window.h"

namespace GUI {

namespace {

using platform::Ref;
namespace xaml = platform::xaml;
namespace viewmanagement = platform::ui::viewmanagement;

constexpr const char16_t* kBorderStyle = u"PopupBorderStyleVelkin";
constexpr const char16_t* kRowStyle = u"PhoneListItemStyle";
constexpr const char16_t* kContactInfoPage = u"GUI.ContactInfoPage";

}  // namespace

const XamlViewDescriptor<SmsNumberSelectMenu>& SmsNumberSelectMenu::Descriptor() {
  static const auto descriptor = [] {
    using V = SmsNumberSelectMenu;
    XamlViewDescriptor<V> d;
    d.uri = u"ms-appx:///Controls/MessageInput/SmsNumber/SmsNumberSelectMenu.xaml";
    d.Bind(u"mpPopupBorder", &V::mpPopupBorder);
    d.Bind(u"mpPhoneList", &V::mpPhoneList);
    d.Bind(u"mpAddPhoneNumberMenu", &V::mpAddPhoneNumberMenu);
    d.Bind(u"mpOnlyInFullScreenFields", &V::mpOnlyInFullScreenFields);
    d.Bind(u"mpEditPhoneNumber", &V::mpEditPhoneNumber);
    d.Wire(1, &xaml::UIElement::Tapped, &V::OnPhoneListTapped);
    d.Wire(2, &xaml::controls::ButtonBase::Click, &V::OnAddPhoneNumberClick);
    d.Wire(3, &xaml::controls::ButtonBase::Click, &V::OnEditPhoneNumberClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Calls Descriptor during static initialisation, so RegisterViewForLint gets the view even if no
// menu is ever made; the comma expression just yields true.
[[maybe_unused]] static const bool kSmsNumberSelectMenuViewRegistered =
    (static_cast<void>(SmsNumberSelectMenu::Descriptor()), true);

SmsNumberSelectMenu::SmsNumberSelectMenu() {
  InitializeComponent();
  if (mpPopupBorder) {
    if (auto style = platform::as<xaml::Style>(Resources()->TryLookup(kBorderStyle))) mpPopupBorder->Style(style);
  }
  if (mpOnlyInFullScreenFields) {
    const bool snapped = viewmanagement::ApplicationView::Value() == viewmanagement::ApplicationViewState::Snapped;
    mpOnlyInFullScreenFields->Visibility(snapped ? xaml::Visibility::Collapsed : xaml::Visibility::Visible);
  }
  if (mpPhoneList) {
    if (auto style = platform::as<xaml::Style>(Resources()->TryLookup(kRowStyle))) mpPhoneList->AddStyle(kRowStyle, style);
  }
}

// The weak reference is stored before the list is tested, so the buttons have their contact even
// in a view without mpPhoneList. The rows are copied into a new vector: numbers added to the
// contact later appear only after Contact is set again. A null contact empties the list.
void SmsNumberSelectMenu::Contact(const Ref<CContact>& contact) {
  contact_ = platform::WeakRef<CContact>(contact);
  if (!mpPhoneList) return;
  auto rows = platform::make<platform::Vector<Ref<platform::Object>>>();
  if (contact) {
    auto items = contact->PhoneList()->Items();
    for (std::uint32_t i = 0; i < items->Size(); ++i) rows->Append(items->GetAt(i));
  }
  mpPhoneList->ItemsSource(rows);
}

// A null item tells listeners that no number was chosen.
void SmsNumberSelectMenu::Report(Ref<CPhoneListDataItem> item) {
  auto args = platform::make<CSmsNumberSelectEventArgs>();
  args->PhoneItem(std::move(item));
  SmsNumberSelected.invoke(Ref<platform::Object>(this), args);
}

void SmsNumberSelectMenu::OnPhoneListTapped(Ref<platform::Object>, Ref<xaml::input::TappedRoutedEventArgs>) {
  if (!mpPhoneList) return;
  auto item = platform::as<CPhoneListDataItem>(mpPhoneList->SelectedTemplatedItem());
  if (!item) return;
  Report(item);
}

void SmsNumberSelectMenu::OnAddPhoneNumberClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  // Reported first, so listeners are told before the add-number form opens.
  Report(nullptr);
  (void)OpenAddPhonePopup(contact_, true);
}

void SmsNumberSelectMenu::OnEditPhoneNumberClick(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  Report(nullptr);
  // A contact gone by now has no profile to show.
  auto contact = Contact();
  if (!contact) return;
  // Without a root frame the click ends here, with the report already made.
  auto frame = GuiRootFrame();
  if (frame) (void)frame->Navigate(kContactInfoPage, platform::make<ContactRef>(contact));
}

}  // namespace GUI
