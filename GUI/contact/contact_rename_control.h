// GUI::ContactRenameControl: the popup in which the user renames a contact
// or a group of the contact list. Setting Contact (or Group) keeps it weakly
// and fills the box with its nick (a contact without a nick shows its
// login); a null value drops the target and keeps the text. Setting one
// target does not clear the other.
// Enter or the save button: for the contact, then for the group (each only
// while it exists), the typed name, when not empty and different from the
// target's nick by exact comparison (so a change of case counts), renames
// it (taken as typed, spaces included), and RenameContact is raised once
// per target; with neither target nothing happens. Escape or the discard
// button raise RenameContact once and rename nothing. The host closes its
// popup on the first RenameContact.
// On load the caret stands after the name, nothing selected, and the box
// has the focus. The control follows the window's view state with its
// visual states "FullScreenLandscape", "Filled", "Snapped",
// "FullScreenPortrait" (no transitions).
// View "Controls/RenameContact/ContactRenameControl.xaml": parts
// mpInputField, translate, mpContactName, mpSaveChangesButton,
// mpDiscardChangesButton; connections 1 TextChanged (nothing) and KeyDown
// of mpContactName, 2 and 3 Click of the buttons. UI thread only.
#pragma once

#include "GUI/app/typed_event.h"
#include "GUI/contact/input_popup.h"
#include "GUI/model/contact.h"
#include "GUI/model/group.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/input/input.h"

namespace GUI {

class RenameContactEventArgs : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.RenameContactEventArgs";
  platform::String GetRuntimeClassName() const override { return kTypeName; }
};

class ContactRenameControl : public InputPopup<ContactRenameControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.ContactRenameControl";

  ContactRenameControl();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<ContactRenameControl>& Descriptor();

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact);
  platform::Ref<CGroup> Group() const { return group_.Resolve(); }
  void Group(const platform::Ref<CGroup>& group);

  TypedEvent<platform::Ref<RenameContactEventArgs>> RenameContact;

  platform::Ref<platform::xaml::controls::TextBox> mpContactName;

 private:
  friend class InputPopup<ContactRenameControl>;
  void OnLoaded();
  void OnContactNameTextChanged(platform::Ref<platform::Object> sender,
                                platform::Ref<platform::xaml::controls::TextChangedEventArgs> e);
  void OnContactNameKeyDown(platform::Ref<platform::Object> sender,
                            platform::Ref<platform::xaml::input::KeyRoutedEventArgs> e);
  void OnSaveChangesButtonClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnDiscardChangesButtonClick(platform::Ref<platform::Object> sender,
                                   platform::Ref<platform::xaml::RoutedEventArgs> e);
  void Confirm();
  void RenameContactIfChanged();
  void RenameGroupIfChanged();
  void Raise();
  platform::String TypedName() const;

  platform::WeakRef<CContact> contact_;
  platform::WeakRef<CGroup> group_;
};

}  // namespace GUI
