// What the three group-chat pages (create, add members, profile) share:
// going back in the root frame, the return to the main page on a chat
// activation of kind 3, 6, 8, 9 or 10, the row templates taken from the
// page's resources into the member grid, the background pictures, the
// member tiles of a group chat, the selected member tiles (the add tile
// never counts), the application bar that follows the selection, and the
// yes/no question, the application bar's commands and the add-members
// tile.
// UI thread only; platform failures propagate.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "GUI/Controls/templated_grid_view.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/event_args.h"
#include "GUI/search/add_contact_data_item.h"
#include "GUI/search/multichat_contact_data_item.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

class AppbarManager;

namespace multichat_pages {

inline constexpr const char16_t* kCreatePageType = u"GUI.CreateMultichatPage";
inline constexpr const char16_t* kAddContactPageType = u"GUI.MultichatAddContactPage";
inline constexpr const char16_t* kProfilePageType = u"GUI.MultichatProfilePage";
inline constexpr const char16_t* kMainPageType = u"GUI.MainPage";
inline constexpr const char16_t* kSkinLeft = u"ms-appx:///Resources/LoginPage/velkin/background_dots.png";
inline constexpr const char16_t* kSkinRight = u"ms-appx:///Resources/LoginPage/velkin/background_logo.png";
// The login of a group chat that exists only on this screen so far.
inline constexpr const char16_t* kDraftLogin = u"unknown";

platform::Ref<platform::xaml::controls::Frame> RootFrame();
// Goes back when the root frame can.
void GoBack();
// The page is what the root frame shows now.
bool IsCurrentPage(const platform::xaml::controls::Page& page);
// Navigates the root frame to the main page (no parameter) for the
// activation kinds that bring it up (ChatActivationLeavesForMainPage).
void ReturnToMainPage(const platform::Ref<CContactChatActivationArgs>& args);

// Subscribes ReturnToMainPage to the hub's ContactChatActivation, holding
// the page weakly (a released page no longer reacts).
template <class P>
void SubscribeReturnToMainPage(const platform::Ref<P>& page);
// Hands the hub's AppbarCommand to `handler` of the page, held weakly.
template <class P>
void SubscribeAppbarCommands(const platform::Ref<P>& page,
                             void (P::*handler)(const platform::Ref<CAppbarCommandArgs>&));

// The add-members tile: a tap calls the page's AddMembers (the page held
// weakly); appended to the grid's items (when there is a grid).
template <class P>
platform::Ref<AddContactDataItem> AppendAddTile(const platform::Ref<P>& page, const platform::Ref<TemplatedGridView>& grid);
// Navigates the root frame to the add-members page for the chat.
void OpenAddMembers(const platform::Ref<ContactRef>& chat);

// Each key's value in the page's resources, as a Style, into the grid's
// template table under that key (a key missing from the resources: none).
void RegisterTemplates(platform::xaml::controls::Page& page, const platform::Ref<TemplatedGridView>& grid,
                       std::initializer_list<const char16_t*> keys);
// The grid selects several tiles, each tap toggling one.
void UseMultipleSelection(const platform::Ref<TemplatedGridView>& grid);
void SetSkinImages(const platform::Ref<platform::xaml::controls::Image>& left,
                   const platform::Ref<platform::xaml::controls::Image>& right);

// One member tile per member of the chat's member group, appended in the
// group's order to the grid's items.
void AppendMembers(const platform::Ref<CContact>& chat, const platform::Ref<TemplatedGridView>& grid);
// The selected member tiles in the order of the selection list.
std::vector<platform::Ref<MultichatContactDataItem>> SelectedMembers(const platform::Ref<TemplatedGridView>& grid);
// Takes every selected item that is no member tile out of the selection;
// true when it took one.
bool DropNonMembersFromSelection(const platform::Ref<TemplatedGridView>& grid);
// A selection begins on a closed bar: sticky, then open; the selection
// empties on an open bar: not sticky, then closed; else nothing.
void FollowSelection(const platform::Ref<platform::xaml::controls::AppBar>& bar, std::size_t selected);
void ClearPanels(const platform::Ref<platform::xaml::controls::Panel>& left,
                 const platform::Ref<platform::xaml::controls::Panel>& right);
// The application's bar manager (null without the application's dispatcher).
std::shared_ptr<AppbarManager> Appbars();

// A message dialog: "yes_text" (0, default) runs `yes`, "no_text" (1,
// cancel) nothing; shown without waiting (not at all while another shows).
void Confirm(const platform::String& text, std::function<void()> yes);
// The error dialog with one "CloseErrorMessageButtonText" command.
void ShowError(const platform::String& text);

}  // namespace multichat_pages
}  // namespace GUI

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"

namespace GUI::multichat_pages {

template <class P>
void SubscribeReturnToMainPage(const platform::Ref<P>& page) {
  auto hub = GetGUINotificationManager();
  if (!hub) return;
  static_cast<void>(hub->ContactChatActivation.template add_weak<P>(
      page, [](const platform::Ref<P>&, const auto&, const platform::Ref<CContactChatActivationArgs>& args) {
        ReturnToMainPage(args);
      }));
}

template <class P>
void SubscribeAppbarCommands(const platform::Ref<P>& page,
                             void (P::*handler)(const platform::Ref<CAppbarCommandArgs>&)) {
  auto hub = GetGUINotificationManager();
  if (!hub) return;
  static_cast<void>(hub->AppbarCommand.template add_weak<P>(
      page, [handler](const platform::Ref<P>& p, const auto&, const platform::Ref<CAppbarCommandArgs>& args) {
        (p.get()->*handler)(args);
      }));
}

template <class P>
platform::Ref<AddContactDataItem> AppendAddTile(const platform::Ref<P>& page, const platform::Ref<TemplatedGridView>& grid) {
  auto tile = platform::make<AddContactDataItem>();
  static_cast<void>(tile->ItemTapped.template add_weak<P>(
      page, [](const platform::Ref<P>& p, const auto&, const auto&) { p->AddMembers(); }));
  if (grid) grid->Items()->Append(tile);
  return tile;
}

}  // namespace GUI::multichat_pages
