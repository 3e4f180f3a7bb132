/*
 * Decides which commands an application bar offers for a contact, a group or a group chat, and
 * turns that list into buttons, gaps and menu items. The Fill operations take a snapshot of the
 * model (StateOf, and RootOnline where the list depends on it), pass it to a list function that
 * touches no controls, and hand the result to FillBar. InitCommands must have run before a bar is
 * filled, because FillBar leaves out every command the catalogue does not know. The popup, its
 * menu and the placement point are shared by all bars of one manager. A click on a command carries
 * no context: it only raises the command's id on the notification hub, which is looked up at that
 * moment.
 */
#include "GUI/main/appbar_manager.h"

#include <cmath>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/main/appbar_button.h"
#include "GUI/main/more_actions_menu.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "platform/xaml/style.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = xaml::controls;

// Must stay an absolute address: AppbarButton's icon setters build a Uri from the joined text and
// throw when it is not one.
constexpr const char16_t* kIconFolder = u"ms-appx:///../../Resources/AppBar/";
constexpr double kButtonWidth = 80;
constexpr double kButtonHeight = 75;
constexpr double kSeparatorWidth = 30;
// Compared with the page width still unused, not with the free width of either panel.
constexpr double kRoomForMore = 190;

String Icon(const char16_t* file) { return String(kIconFolder) + String(file); }

// Appends a command, or a separator when the list is not empty and does not
// end with one.
class ListBuilder {
 public:
  // Side defaults to the left panel, so only commands meant for the right one name a side.
  ListBuilder& Add(std::int32_t command, std::int32_t side = 0) {
    list_.push_back({command, side});
    return *this;
  }
  // Asking for a separator is harmless at any point: at the start of the list or straight after
  // another one nothing is added. The list functions rely on this and call it without checking
  // whether the group before it produced a command.
  ListBuilder& Separator() {
    if (!list_.empty() && list_.back().command != acSeparator) list_.push_back({acSeparator, 0});
    return *this;
  }
  // Moves the list out, so a builder is finished after this call.
  AppbarCommandList Take() { return std::move(list_); }

 private:
  AppbarCommandList list_;
};

// Takes the plain number because contacts and groups both come through here; StateOf casts the
// contact's service before the call.
bool IsSocial(std::int32_t service) {
  return service == static_cast<std::int32_t>(ContactServiceType::cstFacebook) ||
         service == static_cast<std::int32_t>(ContactServiceType::cstSorvani) ||
         service == static_cast<std::int32_t>(ContactServiceType::cstBrelloc);
}

void RaiseCommand(std::int32_t id) {
  // Without a hub the click has no effect.
  if (auto hub = GetGUINotificationManager()) hub->RaiseAppbarCommand(id);
}

Ref<xaml::Style> ApplicationStyle(const char16_t* key) {
  auto app = xaml::Application::Current();
  // Throws instead of returning null, so a bar button is never left without its style for want of
  // an application object.
  if (!app) throw platform::COMException(platform::E_POINTER, "no application object");
  return platform::safe_cast<xaml::Style>(app->Resources()->Lookup(key));
}

// Side 0 appends to the left panel, side 1 goes to the front of the right.
void Place(const Ref<xaml::UIElement>& element, std::int32_t side, const AppbarManager::PanelRef& left,
           const AppbarManager::PanelRef& right) {
  // Inserting at the front reverses the list order on the right panel: connect networks is listed
  // before change user, so change user ends up ahead of it. An element whose panel is null is
  // dropped, though FillBar still counts its width.
  if (side == 1) {
    if (right) right->Children()->InsertAt(0, element);
  } else if (left) {
    left->Children()->Append(element);
  }
}

// An image button of the bar: the two icons, the style, the label and the
// fixed size. The style's bindings read the button through the templated
// parent: a button that were its own data context would hold itself and
// never be freed.
Ref<AppbarButton> MakeBarButton(const String& normal, const String& pressed, const String& label) {
  // CheckBoxStyle stays off for these buttons, so the button's own click handler inverts its check
  // state but never swaps the icons.
  auto button = platform::make<AppbarButton>();
  button->NormalIconPath(normal);
  button->PressedIconPath(pressed);
  button->Style(ApplicationStyle(AppbarManager::kImageButtonStyleKey));
  button->LabelText(label);
  button->Width(kButtonWidth);
  button->Height(kButtonHeight);
  button->VerticalAlignment(xaml::VerticalAlignment::Top);
  return button;
}

}  // namespace

// The latest opening's point; the menu's one size handler reads it.
struct AppbarManager::Placement {
  double x = 0, y = 0;
  // Takes the top left corner of the "more" button and sets the menu's right edge 40 to the right
  // of it, half the button's width, and its bottom edge 15 above it. For a button at (600, 700)
  // and a menu of 200 by 300, left is 600 - 200 + 40 = 440 and top is 700 - 300 - 15 = 385.
  static void Apply(const Ref<controls::primitives::Popup>& popup, double x, double y, xaml::Size menu) {
    controls::Canvas::SetLeft(popup.get(), x - menu.Width + 40);
    controls::Canvas::SetTop(popup.get(), y - menu.Height - 15);
  }
};

AppbarCommandList MainBarCommands(bool root_online, const AppbarContactState& c) {
  ListBuilder l;
  // With the root account offline the contact is ignored and changing the user is all that is
  // offered.
  if (!root_online) return l.Add(acChangeUser, 1).Take();
  const bool social = c.social;
  if (c.present && c.online) {
    // The order of these tests matters: a contact that is both suggested and a multichat takes the
    // suggested branch here.
    if (c.suggest) {
      l.Add(acContactInfo);
      if (c.not_authorized && !social) l.Add(acRequestAuth);
    } else if (c.multichat) {
      l.Add(acClearHistory);
    } else {
      if (c.can_call && !social) l.Add(acAudioCall).Add(acVideoCall);
      // For a contact without calls the list is still empty here, so this separator adds nothing
      // and the bar does not begin with a gap.
      l.Separator().Add(acSendFile).Add(acSendPhoto).Add(acSendVideo).Separator().Add(acContactInfo);
      if (!social) l.Add(acRenameContact).Add(acRemoveContact).Add(acIgnoreContact);
      l.Add(acClearHistory);
      if (c.not_authorized && !social) l.Add(acRequestAuth);
    }
  }
  l.Separator().Add(acAddContact).Add(acAddGroup);
  if (c.present && c.multichat) {
    l.Separator().Add(acSendFile).Add(acSendPhoto).Add(acSendVideo).Separator().Add(acExitMultichat);
  } else {
    l.Separator();
  }
  // These three close the list whatever the contact is, so with no contact the bar reads: add
  // contact, add group, separator, create multichat, connect networks, change user.
  return l.Add(acCreateMultichat).Add(acConnectNetworks, 1).Add(acChangeUser, 1).Take();
}

AppbarCommandList ContactBarCommands(bool root_online, const AppbarContactState& c) {
  ListBuilder l;
  if (!c.present) return l.Take();
  // Comes before the online check, so a chat can still be closed while the root account or the
  // contact's account is offline.
  if (c.in_active_chat_group) l.Add(acCloseChat);
  if (!root_online || !c.online) return l.Take();
  const bool social = c.social;
  if (c.suggest) {
    l.Add(acContactInfo);
    if (c.not_authorized && !social) l.Add(acRequestAuth);
    return l.Take();
  }
  if (c.multichat) {
    l.Separator().Add(acSendFile).Add(acSendVideo).Add(acSendPhoto).Add(acClearHistory);
    if (c.not_authorized && !social) l.Add(acRequestAuth);
    return l.Add(acExitMultichat).Take();
  }
  // The separator divides the calls from close chat when that was added; otherwise it adds
  // nothing.
  if (c.can_call && !social) l.Separator().Add(acAudioCall).Add(acVideoCall);
  l.Separator().Add(acSendFile).Add(acSendPhoto).Add(acSendVideo).Separator();
  // A social-network contact has no profile here (the main bar offers it).
  if (!social) l.Add(acContactInfo).Add(acRenameContact).Add(acRemoveContact).Add(acIgnoreContact);
  l.Add(acClearHistory);
  if (c.not_authorized && !social) l.Add(acRequestAuth);
  return l.Take();
}

AppbarCommandList GroupBarCommands(bool root_online, const AppbarGroupState& g) {
  ListBuilder l;
  // An absent, social or suggested group gives an empty list, and FillBar then leaves the panels
  // as they are.
  if (root_online && g.present && !g.social && !g.suggested) l.Add(acRenameGroup).Add(acRemoveGroup);
  return l.Take();
}

AppbarCommandList MultichatProfileBarCommands(const AppbarContactState& c, bool has_selection) {
  ListBuilder l;
  // Only the contact's own account counts here; the root account's state is not consulted.
  if (!c.present || !c.online) return l.Take();
  l.Add(acExitMultichat).Add(acMultichatAddContacts);
  if (has_selection) l.Add(acMultichatRemoveContacts);
  return l.Take();
}

AppbarCommandList CreateMultichatBarCommands(const AppbarContactState& c, bool has_selection) {
  ListBuilder l;
  if (!c.present || !c.online) return l.Take();
  l.Add(acMultichatAddContacts);
  if (has_selection) l.Add(acMultichatRemoveContacts);
  return l.Take();
}

AppbarManager::AppbarManager()
    : popup_(platform::make<controls::primitives::Popup>()),
      menu_(platform::make<MoreActionsMenu>()),
      placement_(std::make_shared<Placement>()) {
  popup_->IsLightDismissEnabled(true);
  popup_->Child(menu_);
  // One size handler for the manager's life, at the latest opening's point.
  platform::WeakRef<controls::primitives::Popup> weak_popup(popup_.get());
  // The popup holds the menu and the menu holds this handler, so a strong reference to the popup
  // would close a cycle and keep all three alive. The placement is weak too and ends with the
  // manager.
  std::weak_ptr<Placement> weak_placement = placement_;
  (void)menu_->SizeChanged.add([weak_popup, weak_placement](Ref<platform::Object>,
                                                            Ref<xaml::SizeChangedEventArgs> e) {
    auto popup = weak_popup.Resolve();
    auto placement = weak_placement.lock();
    if (!popup || !placement || !e) return;
    Placement::Apply(popup, placement->x, placement->y, e->NewSize());
  });
}

AppbarManager::~AppbarManager() {
  catalogue_.clear();
  if (popup_) {
    // Closed before the menu is detached, so an open menu does not stay on screen after its
    // manager.
    popup_->IsOpen(false);
    popup_->Child(nullptr);
  }
}

void AppbarManager::Insert(std::int32_t id, String normal, String pressed, String label) {
  // An id is added to the order only the first time; inserting it again replaces its icons and
  // label but keeps its position. Running InitCommands twice therefore reloads the labels without
  // duplicating ids.
  if (catalogue_.find(id) == catalogue_.end()) order_.push_back(id);
  catalogue_[id] = AppbarCommandInfo{id, std::move(normal), std::move(pressed), std::move(label)};
}

void AppbarManager::InitCommands() {
  struct Row {
    std::int32_t id;
    const char16_t* key;
    const char16_t* normal;
    const char16_t* pressed;
  };
  // Keys may repeat between rows: renaming a contact and renaming a group share one label and
  // differ in their icons. A new command needs a row here as well as an id, or FillBar skips it.
  static constexpr Row kRows[] = {
      {acAddContact, u"mpAddContactButton/LabelText", u"add.png", u"add_hover.png"},
      {acAddGroup, u"mpAddGroupButton/LabelText", u"add_group.png", u"add_group_hover.png"},
      {acCloseChat, u"RemoveFromActiveButton/LabelText", u"close_chat.png", u"close_chat_hover.png"},
      {acContactInfo, u"mpContactInfoButton/LabelText", u"profile.png", u"profile_hover.png"},
      {acRenameContact, u"mpRenameContact/Content", u"rename_contact.png", u"rename_contact_hover.png"},
      {acRemoveContact, u"mpContactRemoveButton/LabelText", u"remove_contact.png", u"remove_contact_hover.png"},
      {acIgnoreContact, u"mpIgnoreContact/Content", u"ignore_contact.png", u"ignore_contact_hover.png"},
      {acClearHistory, u"ClearHistoryButton/LabelText", u"history_delete.png", u"history_delete_hover.png"},
      {acRequestAuth, u"mpRequestAuthButton/LabelText", u"auth_request.png", u"auth_request_hover.png"},
      {acRenameGroup, u"mpRenameContact/Content", u"rename_group.png", u"rename_group_hover.png"},
      {acRemoveGroup, u"mpRemoveContact/Content", u"remove_group.png", u"remove_group_hover.png"},
      {acAudioCall, u"mpAudioCallButton/LabelText", u"audio_call.png", u"audio_call_hover.png"},
      {acVideoCall, u"mpVideoCallButton/LabelText", u"video_call.png", u"video_call_hover.png"},
      {acSendFile, u"mpSendFileButton/LabelText", u"send_file_button_appbar.png",
       u"send_file_button_pressed_appbar.png"},
      {acSendPhoto, u"mpSendPhotoButton/LabelText", u"send_photo_button_appbar.png", u"send_photo_button_appbar.png"},
      {acSendVideo, u"mpSendVideoButton/LabelText", u"send_video_button_appbar.png", u"send_video_button_appbar.png"},
      {acCreateMultichat, u"CreateMultichatButton", u"create_multichat.png", u"create_multichat_pressed.png"},
      {acExitMultichat, u"ExitMultichatButton", u"exit_multichat.png", u"exit_multichat_hover.png"},
      {acChangeUser, u"mpChangeUserButton/LabelText", u"change_user.png", u"change_user_hover.png"},
      {acLogout, u"mpLogoutButton/LabelText", u"logout.png", u"logout_hover.png"},
      {acConnectNetworks, u"mpConnectNetworksButton/LabelText", u"add.png", u"add_hover.png"},
      {acMultichatAddContacts, u"mpAddContactButton/LabelText", u"add.png", u"add_hover.png"},
      {acMultichatRemoveContacts, u"mpContactRemoveButton/LabelText", u"remove_contact.png",
       u"remove_contact_hover.png"},
  };
  for (const Row& row : kRows) Insert(row.id, Icon(row.normal), Icon(row.pressed), LoadResourceString(row.key));
}

std::optional<AppbarCommandInfo> AppbarManager::FindCommand(std::int32_t id) const {
  auto it = catalogue_.find(id);
  if (it == catalogue_.end()) return std::nullopt;
  return it->second;
}

// Any missing link on the way to the root account counts as offline, so the bars can be asked for
// before the model is complete.
bool AppbarManager::RootOnline() {
  auto dispatcher = GetGUIDispatcher();
  auto ims = dispatcher ? dispatcher->GetIMContainer() : nullptr;
  auto root = ims ? ims->GetRootIM() : nullptr;
  return root && root->IsOnline();
}

AppbarContactState AppbarManager::StateOf(const Ref<CContact>& contact) {
  AppbarContactState s;
  if (!contact) return s;
  s.present = true;
  // A contact without an account counts as offline. The values are copied once, so a bar does not
  // follow later changes of the contact; it has to be filled again.
  auto im = contact->IM();
  s.online = im && im->IsOnline();
  s.suggest = contact->IsSuggest();
  s.not_authorized = contact->IsNotAuthorized();
  s.multichat = contact->IsMultichat();
  s.can_call = contact->CanCall();
  s.social = IsSocial(static_cast<std::int32_t>(contact->Service()));
  s.in_active_chat_group = contact->IsInActiveChatGroup();
  return s;
}

AppbarGroupState AppbarManager::StateOf(const Ref<CGroup>& group) {
  AppbarGroupState s;
  if (!group) return s;
  s.present = true;
  s.social = IsSocial(group->Service());
  // The suggested group is recognised by its fixed login, compared as text, not by a flag of the
  // group.
  s.suggested = group->Login().View() == std::u16string_view(kSuggestedGroupLogin);
  return s;
}

void AppbarManager::FillMainBar(const Page& page, const PanelRef& left, const PanelRef& right,
                                const Ref<CContact>& contact) {
  // A null contact is accepted here, unlike in the contact and multichat bars, because the main
  // bar has commands that need no contact.
  FillBar(page, left, right, MainBarCommands(RootOnline(), StateOf(contact)));
}

void AppbarManager::FillContactBar(const Page& page, const PanelRef& left, const PanelRef& right,
                                   const Ref<CContact>& contact) {
  if (!contact) return;
  FillBar(page, left, right, ContactBarCommands(RootOnline(), StateOf(contact)));
}

void AppbarManager::FillGroupBar(const Page& page, const PanelRef& left, const PanelRef& right,
                                 const Ref<CGroup>& group) {
  FillBar(page, left, right, GroupBarCommands(RootOnline(), StateOf(group)));
}

void AppbarManager::FillMultichatProfileBar(const Page& page, const PanelRef& left, const PanelRef& right,
                                            const Ref<CContact>& contact, bool has_selection) {
  if (!contact) return;
  FillBar(page, left, right, MultichatProfileBarCommands(StateOf(contact), has_selection));
}

void AppbarManager::FillCreateMultichatBar(const Page& page, const PanelRef& left, const PanelRef& right,
                                           const Ref<CContact>& contact, bool has_selection) {
  if (!contact) return;
  FillBar(page, left, right, CreateMultichatBarCommands(StateOf(contact), has_selection));
}

void AppbarManager::FillBar(const Page& page, const PanelRef& left, const PanelRef& right,
                            const AppbarCommandList& list) {
  // No page, or one not yet laid out, gives width 0: a list of three or more known commands then
  // goes to the menu from its first entry, while a list of one or two is still placed on the bar.
  const double width = page ? page->ActualWidth() : 0.0;
  double used = 0;
  bool overflow = false;
  const std::size_t n = list.size();
  for (std::size_t i = 0; i < n; ++i) {
    const AppbarEntry& entry = list[i];
    const bool separator = entry.command == acSeparator;
    std::optional<AppbarCommandInfo> info;
    if (!separator) {
      info = FindCommand(entry.command);
      // A skipped entry uses no width but still counts in the n - i test below.
      if (!info) continue;  // not in the catalogue: left out
    }
    // Overflow starts only with at least three entries left, so the last two never cause a "more"
    // button, and once started it lasts to the end of the list, right-side commands included.
    // Example: two calls, a gap, three send buttons, a gap and contact info use 6 x 80 + 2 x 30 =
    // 540. On a page 700 wide 160 remain, which is under 190, so with four entries left the menu
    // takes rename, remove, ignore and clear history.
    if (!overflow && width - used < kRoomForMore && n - i >= 3) {
      AddMoreButton(page, right);
      overflow = true;
    }
    if (overflow) {
      if (separator) {
        // FillBar can also be given a list not made by ListBuilder, so a leading or doubled
        // separator is left out of the menu here.
        if (i > 0 && list[i - 1].command != acSeparator) menu_->AddDelimiter();
        continue;
      }
      auto item = platform::make<controls::Button>();
      item->Content(platform::box(info->label));
      item->Style(ApplicationStyle(kTextButtonStyleKey));
      platform::WeakRef<controls::primitives::Popup> weak_popup(popup_.get());
      // Copied for the handler, because entry refers into the caller's list, which may be gone by
      // the time of the click.
      const std::int32_t id = entry.command;
      (void)item->Click.add([weak_popup, id](Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
        if (auto popup = weak_popup.Resolve()) popup->IsOpen(false);
        RaiseCommand(id);
      });
      menu_->AddItem(item);
      continue;
    }
    if (separator) {
      auto gap = platform::make<controls::Grid>();
      gap->Width(kSeparatorWidth);
      Place(gap, entry.side, left, right);
      used += kSeparatorWidth;
      continue;
    }
    auto button = MakeBarButton(info->normal_icon, info->pressed_icon, info->label);
    const std::int32_t id = entry.command;
    (void)button->Click.add([id](Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) { RaiseCommand(id); });
    Place(button, entry.side, left, right);
    // Both sides add to the same total, since the two panels share the page's width.
    used += kButtonWidth;
  }
}

void AppbarManager::AddMoreButton(const Page& page, const PanelRef& right) {
  // Made before the menu is cleared: if the style lookup throws, the menu keeps its former items.
  auto more = MakeBarButton(Icon(u"star.png"), Icon(u"star_hover.png"), LoadResourceString(u"AppbarButtonMore/LabelText"));
  // The menu is emptied only here, when a bar overflows, so its items belong to the bar that
  // overflowed last.
  menu_->Clear();
  if (right) right->Children()->InsertAt(0, more);
  // The button's Click event holds the handler, so a strong reference to the button in it would
  // keep the button alive for good.
  platform::WeakRef<AppbarButton> weak_more(more.get());
  platform::WeakRef<controls::Page> weak_page(page.get());
  // The manager outlives its bars' buttons (the dispatcher holds it); the
  // handler reaches it through the popup and menu it holds weakly.
  platform::WeakRef<controls::primitives::Popup> weak_popup(popup_.get());
  platform::WeakRef<MoreActionsMenu> weak_menu(menu_.get());
  std::weak_ptr<Placement> weak_placement = placement_;
  (void)more->Click.add([weak_more, weak_page, weak_popup, weak_menu, weak_placement](
                            Ref<platform::Object>, Ref<xaml::RoutedEventArgs>) {
    auto button = weak_more.Resolve();
    auto page = weak_page.Resolve();
    auto popup = weak_popup.Resolve();
    auto menu = weak_menu.Resolve();
    auto placement = weak_placement.lock();
    if (!button || !page || !popup || !menu || !placement) return;
    // The button's top left corner in page coordinates, worked out at each click because the
    // layout may have changed since the bar was filled.
    const xaml::Point at = button->TransformToVisual(page)->TransformPoint({0, 0});
    // Stored before the popup opens, because opening can change the menu's size and the size
    // handler reads this point.
    placement->x = at.X;
    placement->y = at.Y;
    // A menu that already has its size stands at the new point at once;
    // otherwise its first size change places it.
    const xaml::Size size{menu->ActualWidth(), menu->ActualHeight()};
    if (size.Width > 0 || size.Height > 0) Placement::Apply(popup, at.X, at.Y, size);
    popup->IsOpen(true);
  });
}

}  // namespace GUI
