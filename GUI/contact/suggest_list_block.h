// GUI::SuggestListBlock: the people the second network suggests to the
// user, as a grid of rows each with a one-tap add, over a welcome text that
// stays until suggestions first arrive. Each account's CIMActiveControls
// makes one block and gives it the account (IM, held weakly: null once the
// account is gone); a view may declare one too. The view is
// "Controls/SuggestListBlock/SuggestListBlock.xaml" with the welcome text
// mpWelcome ("WelcomeControl_Text/Text") and the grid mpSuggestContactGrid
// (selection change: connection 1; each row's add button: connection 2).
//  - Refresh runs on every ContactListUpdate of the hub (held weakly), not
//    when IM is set: it rebuilds the rows from the account's suggest group
//    sorted by mutual friends (most first, ties in member order) into a
//    new ContactsCollection that becomes the grid's source, and hides the
//    welcome text once the group has members (for good). No account or no
//    suggest group: the rows stay.
//  - AddSuggestedContact (a row's add button): posts the add container
//    ("add_contact_target", "add_contact_group", "add_contact_friendly_name",
//    "add_contact_auth_message", "im_login_data") to the core, files the
//    contact into the account's general group (made and added to the tree
//    when missing) unless its login is in the tree already, then raises
//    ContactListUpdate (type 1) and ContactChatActivation (kind 10).
//  - SelectedContacts: one vector, refilled from the selected contact rows
//    on every read. Clear gives the grid a new empty source.
// All three row styles a CSuggestDataItem asks for are registered.
// UI thread only; failures of the view load propagate from the constructor.
#pragma once

#include <cstdint>

#include "GUI/Controls/templated_grid_view.h"
#include "GUI/Controls/welcome_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/event_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/event.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class CSuggestSelecetionChangedEventArgs : public platform::Object {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CSuggestSelecetionChangedEventArgs";
  explicit CSuggestSelecetionChangedEventArgs(std::int32_t count = 0) : count_(count) {}
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  // For the block's own users (the type table lists no member).
  std::int32_t SelectedCount() const { return count_; }

 private:
  std::int32_t count_;
};

class SuggestListBlock : public XamlView<SuggestListBlock, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SuggestListBlock";
  // The second network's general group, where an added suggestion goes.
  static constexpr const char16_t* kGeneralGroupLogin = u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}";
  // Every row style a suggestion row may name.
  static constexpr const char16_t* kRowStyles[] = {u"ContactListItemStyle", u"ContactListSuggestItemStyle",
                                                   u"ContactListItemNoImageStyle"};

  SuggestListBlock();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SuggestListBlock>& Descriptor();

  platform::Ref<CBaseIM> IM() const { return im_.Resolve(); }
  void IM(const platform::Ref<CBaseIM>& im) { im_ = platform::WeakRef<CBaseIM>(im); }
  const platform::Ref<ContactVector>& SelectedContacts();
  void Clear();
  void Refresh();

  platform::Event<platform::Ref<platform::Object>, platform::Ref<CSuggestSelecetionChangedEventArgs>> SelectionChanged;

  platform::Ref<WelcomeControl> mpWelcome;
  platform::Ref<TemplatedGridView> mpSuggestContactGrid;

  void OnSelectionChanged(platform::Ref<platform::Object> sender,
                          platform::Ref<platform::xaml::controls::SelectionChangedEventArgs> e);
  void AddSuggestedContact(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);

 private:
  platform::WeakRef<CBaseIM> im_;
  platform::Ref<ContactVector> selection_;
};

}  // namespace GUI
