// GUI::AppbarManager: the builder of the application bars of the main page
// and of the two group-chat pages, made on first use by the GUI dispatcher,
// which runs InitCommands once right after making it.
//
// The catalogue: every command a bar can show, by its AppbarCommandId, with
// its two icon addresses and its label (looked up once, by InitCommands).
// The context operations decide a bar's command list (pure functions of the
// context: MainBarCommands ... CreateMultichatBarCommands) and lay it out
// with FillBar: commands become AppbarButtons (80 wide) and separators
// 30-wide gaps on the left panel (change user, side 1, at the front of the
// right one), as long as 190 of the page's width remain; the rest goes to
// the more-actions menu behind a "more" button, which opens it in a
// light-dismiss popup above itself. Every click raises the notification
// hub's AppbarCommand with the command's id (a menu item closes the popup
// first). The popup stands at the latest opening's point: x - width + 40,
// y - height - 15 of the menu's size, placed at the opening when the menu
// already has a size and again on each size change (one handler).
// Objects the handlers need are held weakly: a gone page or menu makes
// "more" do nothing; a menu item still raises its command.
// Failures: a missing or mistyped style resource throws to the caller of
// the operation; the elements already placed stay. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/object.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/style.h"

namespace GUI {

class CContact;
class CGroup;
class MoreActionsMenu;

enum AppbarCommandId : std::int32_t {
  acSeparator = 0,
  acAddContact = 1,
  acAddGroup = 2,
  acCreateMultichat = 3,
  acExitMultichat = 4,
  acCloseChat = 10,
  acContactInfo = 11,
  acRenameContact = 12,
  acRemoveContact = 13,
  acIgnoreContact = 14,
  acClearHistory = 15,
  acRequestAuth = 16,
  acMultichatAddContacts = 25,
  acMultichatRemoveContacts = 26,
  acRenameGroup = 30,
  acRemoveGroup = 31,
  acAudioCall = 60,
  acVideoCall = 61,
  acSendFile = 80,
  acSendPhoto = 81,
  acSendVideo = 82,
  acChangeUser = 100,
  acLogout = 101,
  // Opens the add-connectors page: an account of another network joins.
  acConnectNetworks = 102,
};

struct AppbarCommandInfo {
  std::int32_t id = 0;
  platform::String normal_icon;
  platform::String pressed_icon;
  platform::String label;
};

// One entry of a command list: a command (0: a group separator) and its
// side (0: the left panel, 1: the right one).
struct AppbarEntry {
  std::int32_t command = acSeparator;
  std::int32_t side = 0;
  bool operator==(const AppbarEntry&) const = default;
};
using AppbarCommandList = std::vector<AppbarEntry>;

// What the bars read of a contact; `present` false stands for none.
struct AppbarContactState {
  bool present = false;
  bool online = false;  // the contact's account is online
  bool suggest = false;
  bool not_authorized = false;
  bool multichat = false;
  bool can_call = false;
  bool social = false;  // of a social network (services 2, 6, 7)
  bool in_active_chat_group = false;
};
struct AppbarGroupState {
  bool present = false;
  bool social = false;
  bool suggested = false;  // the suggested-contacts group
};

// The command lists of each context.
AppbarCommandList MainBarCommands(bool root_online, const AppbarContactState& contact);
AppbarCommandList ContactBarCommands(bool root_online, const AppbarContactState& contact);
AppbarCommandList GroupBarCommands(bool root_online, const AppbarGroupState& group);
AppbarCommandList MultichatProfileBarCommands(const AppbarContactState& contact, bool has_selection);
AppbarCommandList CreateMultichatBarCommands(const AppbarContactState& contact, bool has_selection);

// Puts "AppbarImageButtonTemplate", "CustomTextButtonStyle" and
// "HorizontalLineDelimiter" into `resources` where missing (the application
// object does it for its resources when it is made).
void EnsureAppbarStyles(const platform::Ref<platform::xaml::ResourceDictionary>& resources);

class AppbarManager {
 public:
  static constexpr const char16_t* kImageButtonStyleKey = u"AppbarImageButtonTemplate";
  static constexpr const char16_t* kTextButtonStyleKey = u"CustomTextButtonStyle";
  static constexpr const char16_t* kSuggestedGroupLogin = u"{743A1E3C-3AD8-11E2-A647-A5BF6188709B}";

  AppbarManager();
  virtual ~AppbarManager();
  AppbarManager(const AppbarManager&) = delete;
  AppbarManager& operator=(const AppbarManager&) = delete;

  // Fills the catalogue (22 entries, labels through LoadResourceString).
  virtual void InitCommands();
  std::optional<AppbarCommandInfo> FindCommand(std::int32_t id) const;
  // The identifiers in the catalogue, in insertion order.
  const std::vector<std::int32_t>& CommandOrder() const { return order_; }

  using Page = platform::Ref<platform::xaml::controls::Page>;
  using PanelRef = platform::Ref<platform::xaml::controls::Panel>;
  void FillMainBar(const Page& page, const PanelRef& left, const PanelRef& right,
                   const platform::Ref<CContact>& contact);
  void FillContactBar(const Page& page, const PanelRef& left, const PanelRef& right,
                      const platform::Ref<CContact>& contact);
  void FillGroupBar(const Page& page, const PanelRef& left, const PanelRef& right, const platform::Ref<CGroup>& group);
  void FillMultichatProfileBar(const Page& page, const PanelRef& left, const PanelRef& right,
                               const platform::Ref<CContact>& contact, bool has_selection);
  void FillCreateMultichatBar(const Page& page, const PanelRef& left, const PanelRef& right,
                              const platform::Ref<CContact>& contact, bool has_selection);
  void FillBar(const Page& page, const PanelRef& left, const PanelRef& right, const AppbarCommandList& list);
  void AddMoreButton(const Page& page, const PanelRef& right);

  const platform::Ref<platform::xaml::controls::primitives::Popup>& MorePopup() const { return popup_; }
  const platform::Ref<MoreActionsMenu>& Menu() const { return menu_; }

  // The facts the lists read, from the model (null: not present).
  static AppbarContactState StateOf(const platform::Ref<CContact>& contact);
  static AppbarGroupState StateOf(const platform::Ref<CGroup>& group);
  // The root account is online (no dispatcher or no account: not).
  static bool RootOnline();

 private:
  struct Placement;
  void Insert(std::int32_t id, platform::String normal, platform::String pressed, platform::String label);
  void OpenMenu(const platform::Ref<platform::xaml::UIElement>& more, const Page& page);

  platform::Ref<platform::xaml::controls::primitives::Popup> popup_;
  platform::Ref<MoreActionsMenu> menu_;
  std::map<std::int32_t, AppbarCommandInfo> catalogue_;
  std::vector<std::int32_t> order_;
  std::shared_ptr<Placement> placement_;
};

}  // namespace GUI
