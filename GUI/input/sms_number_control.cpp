/*
 * Shows a contact's selected phone number, lets the user edit it in place, and opens a pop-up for
 * choosing another. Refresh derives the visible part from the selected item and its editing flag,
 * so code that changes either must lead to a Refresh. The control holds the contact and its phone
 * list weakly and follows the list's SelectedItem notices through one subscription, which Follow
 * and Unfollow manage. Tapping the number starts an edit, and losing focus ends it by keeping or
 * restoring the number. A choice in the pop-up is written to the list's selection and comes back
 * through that subscription.
 */
#include "GUI/input/sms_number_control.h"

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/resource_texts.h"
#include "GUI/contact/add_phone_popup.h"
#include "GUI/input/sms_number_select_menu.h"
#include "GUI/input/active_pages_of_gui.h"
#include "platform/xaml/window.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
using platform::WeakRef;
using platform::xaml::controls::primitives::Popup;
namespace xaml = platform::xaml;
namespace viewmanagement = platform::ui::viewmanagement;

}  // namespace

const XamlViewDescriptor<SmsNumberControl>& SmsNumberControl::Descriptor() {
  static const auto descriptor = [] {
    using V = SmsNumberControl;
    XamlViewDescriptor<V> d;
    d.uri = u"ms-appx:///Controls/MessageInput/SmsNumber/SmsNumberControl.xaml";
    d.Bind(u"mpPhoneNumberEmpty", &V::mpPhoneNumberEmpty);
    d.Bind(u"mpShowOtherNumbersField", &V::mpShowOtherNumbersField);
    d.Bind(u"mpPhoneNumber", &V::mpPhoneNumber);
    d.Bind(u"mpPhoneNumberEdit", &V::mpPhoneNumberEdit);
    d.Wire(1, &xaml::UIElement::Tapped, &V::OnPhoneNumberTapped);
    d.Wire(2, &xaml::UIElement::Tapped, &V::OnShowOtherNumbersTapped);
    d.Wire(3, &xaml::UIElement::Tapped, &V::OnPhoneNumberTapped);
    d.Wire(4, &xaml::UIElement::LostFocus, &V::OnPhoneNumberEditLostFocus);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Building the descriptor during static initialisation registers the view with the lint before the
// first control is made.
[[maybe_unused]] static const bool kSmsNumberControlViewRegistered =
    (static_cast<void>(SmsNumberControl::Descriptor()), true);

SmsNumberControl::SmsNumberControl() {
  InitializeComponent();
  if (mpPhoneNumberEmpty) mpPhoneNumberEmpty->Text(LoadResourceString(u"default_add_number_text"));
}

SmsNumberControl::~SmsNumberControl() { Unfollow(); }

// The token belongs to the list in followed_, so the two are used together. If the list is already
// gone there is nothing to remove. Calling this again is harmless, because followed_ is then
// empty.
void SmsNumberControl::Unfollow() {
  if (auto list = followed_.Resolve()) list->PropertyChanged.remove(follow_token_);
  followed_ = WeakRef<CPhoneListCollection>();
}

// Shows one of three states: the "add number" text without an item, the plain number for an item
// at rest, and the edit box during an edit. It does not fill the edit box; OnPhoneNumberTapped
// does that.
void SmsNumberControl::Refresh() {
  auto contact = Contact();
  auto item = contact ? contact->PhoneList()->SelectedItem() : nullptr;
  const bool editing = item && item->IsEditing();
  auto show = [](const Ref<xaml::UIElement>& e, bool visible) {
    if (e) e->Visibility(visible ? xaml::Visibility::Visible : xaml::Visibility::Collapsed);
  };
  show(mpPhoneNumberEmpty, !item);
  show(mpPhoneNumber, item && !editing);
  show(mpPhoneNumberEdit, editing);
  if (mpPhoneNumber) mpPhoneNumber->Text(item ? item->PhoneNumber() : String());
}

void SmsNumberControl::Contact(const Ref<CContact>& contact) {
  // Stored before the notice is raised, so a listener that reads Contact back gets the new value.
  contact_ = WeakRef<CContact>(contact);
  RaisePropertyChanged(Ref<platform::Object>(this), u"Contact");
  auto list = contact ? contact->PhoneList() : nullptr;
  // Setting a contact with the same list keeps the existing subscription, though the notice and
  // the refresh still happen.
  if (list != followed_.Resolve()) Follow(list);
  Refresh();
}

// Drops the old subscription first, so the control listens to at most one list and follow_token_
// always belongs to it. A null list just ends the following.
void SmsNumberControl::Follow(const Ref<CPhoneListCollection>& list) {
  Unfollow();
  if (!list) return;
  followed_ = WeakRef<CPhoneListCollection>(list);
  follow_token_ = list->PropertyChanged.add_weak<SmsNumberControl>(
      Ref<SmsNumberControl>(this),
      [](const Ref<SmsNumberControl>& self, const Ref<platform::Object>&,
         const Ref<xaml::data::PropertyChangedEventArgs>& e) {
        if (e && e->PropertyName() == String(u"SelectedItem")) {
          // The contact itself has not changed; raising its name makes bindings that go through
          // Contact read the selected number again.
          self->RaisePropertyChanged(Ref<platform::Object>(self), u"Contact");
          self->Refresh();
        }
      });
}

// Serves the elements with connection ids 1 and 3. Without a selected number it offers to add one;
// otherwise it starts an edit, unless the item is not editable or is already being edited.
void SmsNumberControl::OnPhoneNumberTapped(Ref<platform::Object>, Ref<xaml::input::TappedRoutedEventArgs>) {
  auto contact = Contact();
  if (!contact) return;
  auto item = contact->PhoneList()->SelectedItem();
  if (!item) {
    (void)OpenAddPhonePopup(contact_, false);
    return;
  }
  if (!item->IsEditable() || item->IsEditing()) return;
  // The flag must be set before Refresh, which makes the edit box visible because of it. The box
  // must be visible before Focus below, since a collapsed element cannot take the focus.
  item->IsEditing(true);
  Refresh();
  if (!mpPhoneNumberEdit) return;
  mpPhoneNumberEdit->Text(item->PhoneNumber());
  mpPhoneNumberEdit->Focus(xaml::FocusState::Keyboard);
  mpPhoneNumberEdit->SelectionLength(0);
  // Puts the caret after the last character with nothing selected, so typing extends the number
  // instead of replacing it.
  mpPhoneNumberEdit->SelectionStart(static_cast<std::int32_t>(mpPhoneNumberEdit->Text().Length()));
}

// Ends an edit: normalises the text, stores it in the item, then either passes the item to the
// list or puts the saved number back. The check on IsEditing makes a focus loss outside an edit do
// nothing.
void SmsNumberControl::OnPhoneNumberEditLostFocus(Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
  auto contact = Contact();
  if (!contact || !mpPhoneNumberEdit) return;
  auto list = contact->PhoneList();
  auto item = list->SelectedItem();
  if (!item || !item->IsEditable() || !item->IsEditing()) return;
  mpPhoneNumberEdit->Text(StripNonDigits(mpPhoneNumberEdit->Text()));
  // The plus is added after the stripping and only to a non-empty result, so an emptied box stays
  // empty instead of becoming a lone "+".
  if (!mpPhoneNumberEdit->Text().IsEmpty()) mpPhoneNumberEdit->Text(String(u"+" + mpPhoneNumberEdit->Text().Str()));
  item->PhoneNumber(mpPhoneNumberEdit->Text());
  item->IsEditing(false);
  // By now the item holds the new number and has left editing, which is the state UpdatePhone
  // receives. A number that fails the check is replaced by SavedPhoneNumber, so the rejected text
  // does not stay in the item.
  if (IsValidPhoneNumber(mpPhoneNumberEdit->Text())) {
    list->UpdatePhone(item);
  } else {
    item->PhoneNumber(item->SavedPhoneNumber());
  }
  Refresh();
}

// Opens the number list above the tapped field. The menu's size is not known yet, so the pop-up
// starts at the field's corner and the size handlers move it once the menu has been laid out.
void SmsNumberControl::OnShowOtherNumbersTapped(Ref<platform::Object>, Ref<xaml::input::TappedRoutedEventArgs>) {
  auto popup = platform::make<Popup>();
  popup->IsLightDismissEnabled(true);
  xaml::Point at{};
  auto frame = GuiRootFrame();
  // The field's top left corner in the root frame's coordinates; it stays at 0, 0 if either is
  // missing.
  if (frame && mpShowOtherNumbersField) at = mpShowOtherNumbersField->TransformToVisual(frame)->TransformPoint({0, 0});
  xaml::controls::Canvas::SetLeft(popup.get(), 0);
  xaml::controls::Canvas::SetTop(popup.get(), 0);
  auto menu = platform::make<SmsNumberSelectMenu>();
  menu->Contact(Contact());
  popup->VerticalOffset(at.Y);
  popup->HorizontalOffset(at.X);
  const WeakRef<Popup> weak_popup(popup);
  if (viewmanagement::ApplicationView::Value() == viewmanagement::ApplicationViewState::Snapped) {
    // In the snapped view the menu's right edge is aligned with the field's left edge: with the
    // field at 300 and a menu 200 wide, the offset becomes 100.
    menu->SizeChanged.add([weak_popup, at](const Ref<platform::Object>&, const Ref<xaml::SizeChangedEventArgs>& e) {
      if (auto p = weak_popup.Resolve(); p && e) p->HorizontalOffset(at.X - e->NewSize().Width);
    });
  }
  // Captures the contact as it is now, so a later change of the control's contact does not
  // redirect a choice made in this pop-up.
  const WeakRef<CContact> contact = contact_;
  // The open pop-up is held by this handler of its own child; its close
  // lets the child, and so the handler, go.
  menu->SmsNumberSelected.add([popup, contact](const Ref<platform::Object>&,
                                               const Ref<CSmsNumberSelectEventArgs>& args) {
    auto target = contact.Resolve();
    if (!target) return;
    // Nothing is refreshed here; the handler set in Follow does that when the list reports the new
    // SelectedItem.
    if (args && args->PhoneItem()) target->PhoneList()->SelectedItem(args->PhoneItem());
    popup->IsOpen(false);
  });
  const WeakRef<SmsNumberSelectMenu> weak_menu(menu);
  // Keeps the menu's bottom edge at the field's top when its height changes: with the field at 600
  // and a menu 150 high, the offset is 450. The weak references keep this handler from adding
  // another ownership cycle.
  menu->SizeChanged.add([weak_popup, weak_menu, at](const Ref<platform::Object>&, const Ref<xaml::SizeChangedEventArgs>&) {
    auto p = weak_popup.Resolve();
    auto m = weak_menu.Resolve();
    if (p && m) p->VerticalOffset(at.Y - m->ActualHeight());
  });
  // Dropping the child breaks the cycle of pop-up, menu, selection handler and pop-up. Without it,
  // a closed pop-up and its menu would keep each other alive. This also covers a light dismissal,
  // where no number was chosen.
  popup->Closed.add_weak<Popup>(popup, [](const Ref<Popup>& p, const auto&, const auto&) { p->Child(nullptr); });
  popup->Child(menu);
  // Opened last, when the handlers and the child are in place, so the first layout already
  // positions the menu.
  popup->IsOpen(true);
}

}  // namespace GUI
