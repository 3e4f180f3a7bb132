/*
 * Turns typed text into a phone number and hands it to the listener of AddContactPhone. Each text
 * change either puts a plus sign in front of a lone character or recomputes the save button's
 * state; Enter and the save button meet in Save. NumberOf and IsValidPhoneNumber serve both the
 * button and Save, so the two must keep using the same pair to agree on what is valid.
 */
#include "GUI/contact/add_phone_control.h"

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/app.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace controls = platform::xaml::controls;
namespace input = platform::xaml::input;

const XamlViewDescriptor<AddPhoneControl>& AddPhoneControl::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<AddPhoneControl> d;
    d.uri = u"ms-appx:///Controls/ContactInfoBlock/PhoneList/AddPhone/AddPhoneControl.xaml";
    BindParts(d, u"mpPhoneNumber", &AddPhoneControl::mpPhoneNumber);
    d.Wire(1, &controls::TextBox::TextChanged, &AddPhoneControl::OnTextChanged);
    // Shares connection 1 with the line above because both events come from the same text box.
    d.Wire(1, &platform::xaml::UIElement::KeyDown, &AddPhoneControl::OnPhoneNumberKeyDown);
    d.Wire(2, &controls::ButtonBase::Click, &AddPhoneControl::OnSaveClick);
    d.Wire(3, &controls::ButtonBase::Click, &AddPhoneControl::OnDiscardClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

AddPhoneControl::AddPhoneControl() {
  InitializeComponent();
  FollowKeyboardAndFrame();
}

String AddPhoneControl::NumberOf(const String& text) {
  // For example, "+49 (151) 234-5678" gives the digits 491512345678 and so "+491512345678"; a lone
  // "+" gives an empty string, not "+".
  const String digits = StripNonDigits(text);
  return digits.IsEmpty() ? digits : String(u"+" + digits.Str());
}

void AddPhoneControl::OnLoaded() {
  if (mpPhoneNumber) mpPhoneNumber->Focus(platform::xaml::FocusState::Keyboard);
  auto app = App::CurrentApp();
  // A height of 0 means no keyboard is showing, so there is nothing to lift over yet.
  if (const double keyboard = app ? app->KeyboardHeight() : 0; keyboard != 0) LiftAbove(keyboard, false);
}

void AddPhoneControl::OnTextChanged(Ref<platform::Object>, Ref<controls::TextChangedEventArgs>) {
  if (!mpPhoneNumber) return;
  const String text = mpPhoneNumber->Text();
  // Typing "4" gives "+4", and deleting the plus from "+4" brings it back. Leaving out "+" itself
  // keeps it from growing to "++" and lets the user clear the box.
  if (text.Length() == 1 && text.Str() != u"+") {
    // Raises TextChanged again; that run finds two characters.
    mpPhoneNumber->Text(String(u"+" + text.Str()));
    mpPhoneNumber->SelectionLength(0);
    mpPhoneNumber->SelectionStart(static_cast<std::int32_t>(mpPhoneNumber->Text().Length()));
    // The text read above is now out of date, so the button is left to the run for the prefixed
    // text.
    return;
  }
  // Enabled exactly when a confirmation would hand the number on.
  if (mpSaveChangesButton) {
    mpSaveChangesButton->IsEnabled(!text.IsEmpty() && IsValidPhoneNumber(NumberOf(text)));
  }
}

void AddPhoneControl::OnPhoneNumberKeyDown(Ref<platform::Object>, Ref<input::KeyRoutedEventArgs> e) {
  if (!e) return;
  if (e->Key() == input::VirtualKey::Escape) {
    AddContactPhone.invoke(Ref<platform::Object>(this), nullptr);
  } else if (e->Key() == input::VirtualKey::Enter) {
    Save();
  }
}

void AddPhoneControl::OnSaveClick(Ref<platform::Object>, Ref<platform::xaml::RoutedEventArgs>) { Save(); }

void AddPhoneControl::OnDiscardClick(Ref<platform::Object>, Ref<platform::xaml::RoutedEventArgs>) {
  AddContactPhone.invoke(Ref<platform::Object>(this), nullptr);
}

void AddPhoneControl::Save() {
  const String text = mpPhoneNumber ? mpPhoneNumber->Text() : String();
  // An empty box raises nothing, so a popup that closes on the event stays open.
  if (text.IsEmpty()) return;
  auto args = platform::make<AddContactPhoneEventArgs>();
  args->PhoneNumber(NumberOf(text));
  // Enter does not depend on the save button being enabled, so validity is tested here too. "+49
  // 151" becomes "+49151", too few digits, and the listener gets null just as for a discard.
  AddContactPhone.invoke(Ref<platform::Object>(this), IsValidPhoneNumber(args->PhoneNumber()) ? args : nullptr);
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kAddPhoneControlViewRegistered = (static_cast<void>(AddPhoneControl::Descriptor()), true);

}  // namespace GUI
