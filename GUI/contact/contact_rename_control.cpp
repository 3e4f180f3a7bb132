/*
 * Lets the user type a new name for a contact or a group and reports when the popup is finished
 * with. The setters store the target and fill the box; the keyboard and button handlers lead
 * either to Confirm, which renames and then raises RenameContact, or straight to Raise, which only
 * reports. Targets are held weakly and resolved again at each use, so one that disappears while
 * the popup is open is skipped.
 */
#include "GUI/contact/contact_rename_control.h"

#include "platform/xaml/media/animation/animation.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace controls = platform::xaml::controls;
namespace input = platform::xaml::input;

const XamlViewDescriptor<ContactRenameControl>& ContactRenameControl::Descriptor() {
  static const auto descriptor = [] {
    XamlViewDescriptor<ContactRenameControl> d;
    d.uri = u"ms-appx:///Controls/RenameContact/ContactRenameControl.xaml";
    BindParts(d, u"mpContactName", &ContactRenameControl::mpContactName);
    // Connection 1 is wired twice because both events come from the same element, the name box.
    d.Wire(1, &controls::TextBox::TextChanged, &ContactRenameControl::OnContactNameTextChanged);
    d.Wire(1, &platform::xaml::UIElement::KeyDown, &ContactRenameControl::OnContactNameKeyDown);
    d.Wire(2, &controls::ButtonBase::Click, &ContactRenameControl::OnSaveChangesButtonClick);
    d.Wire(3, &controls::ButtonBase::Click, &ContactRenameControl::OnDiscardChangesButtonClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

ContactRenameControl::ContactRenameControl() {
  InitializeComponent();
  FollowKeyboardAndFrame();
  auto gui = GetGUIDispatcher();
  if (auto pages = gui ? gui->GetActivePages() : nullptr) {
    FollowViewState<ContactRenameControl>(
        *pages, Ref<ContactRenameControl>(this), [](const Ref<ContactRenameControl>& view, const String& state) {
          platform::xaml::VisualStateManager::GoToState(view, state, false);
        });
  }
}

// The setter called last decides the text in the box, while Confirm acts on each target still set.
// A host that reuses the control for a group therefore has to pass null here first.
void ContactRenameControl::Contact(const Ref<CContact>& contact) {
  contact_ = platform::WeakRef<CContact>(contact);
  if (contact && mpContactName) mpContactName->Text(contact->Nick());
}

void ContactRenameControl::Group(const Ref<CGroup>& group) {
  group_ = platform::WeakRef<CGroup>(group);
  if (group && mpContactName) mpContactName->Text(group->Nick());
}

// Run from the Loaded event because an element cannot take the focus before it is in the visual
// tree. For the name "Anna" the selection starts at 4 with length 0, which puts the caret after
// the last letter.
void ContactRenameControl::OnLoaded() {
  if (!mpContactName) return;
  mpContactName->SelectionLength(0);
  mpContactName->SelectionStart(static_cast<std::int32_t>(mpContactName->Text().Length()));
  mpContactName->Focus(platform::xaml::FocusState::Keyboard);
}

void ContactRenameControl::OnContactNameTextChanged(Ref<platform::Object>, Ref<controls::TextChangedEventArgs>) {}

void ContactRenameControl::OnContactNameKeyDown(Ref<platform::Object>, Ref<input::KeyRoutedEventArgs> e) {
  if (!e) return;
  if (e->Key() == input::VirtualKey::Escape) {
    Raise();
  } else if (e->Key() == input::VirtualKey::Enter) {
    Confirm();
  }
}

void ContactRenameControl::OnSaveChangesButtonClick(Ref<platform::Object>, Ref<platform::xaml::RoutedEventArgs>) {
  Confirm();
}

void ContactRenameControl::OnDiscardChangesButtonClick(Ref<platform::Object>, Ref<platform::xaml::RoutedEventArgs>) {
  Raise();
}

void ContactRenameControl::Confirm() {
  if (Contact()) RenameContactIfChanged();
  if (Group()) RenameGroupIfChanged();
}

// A missing box gives an empty string, which the rename methods treat as nothing to change.
String ContactRenameControl::TypedName() const { return mpContactName ? mpContactName->Text() : String(); }

// Raise stands outside the test so that the host is told even when the name is empty or unchanged,
// or the contact is gone. With the nick "Anna", typing "Anna" only raises the event, while "anna"
// renames first. A login shown in place of a missing nick compares equal when left untouched, so
// it is not stored as a nick.
void ContactRenameControl::RenameContactIfChanged() {
  if (auto contact = Contact()) {
    const String name = TypedName();
    if (!name.IsEmpty() && name != contact->Nick()) contact->Rename(name);
  }
  Raise();
}

void ContactRenameControl::RenameGroupIfChanged() {
  if (auto group = Group()) {
    const String name = TypedName();
    if (!name.IsEmpty() && name != group->Nick()) group->Rename(name);
  }
  Raise();
}

// The arguments carry no data, so a host cannot tell from the event whether a name was saved or
// discarded.
void ContactRenameControl::Raise() {
  RenameContact.invoke(Ref<platform::Object>(this), platform::make<RenameContactEventArgs>());
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kContactRenameControlViewRegistered =
    (static_cast<void>(ContactRenameControl::Descriptor()), true);

}  // namespace GUI
