// GUI::MainPage: the page the root frame shows while the user is signed in
// (type name "GUI.MainPage"). It hosts the dispatcher's one MainControl in
// mpView while shown, sized to the page; owns the page's application bar,
// filled each time it opens for what was right-tapped last in the contact
// list; carries out every application-bar command (the hub's AppbarCommand)
// and closes the bar after each; and, when shown while the background access
// was never asked for, asks for it.
//
// Selection: a right tap on a contact or group row (MainControl's
// ItemRightTapped) remembers the contact or group weakly and opens the bar;
// closing the bar forgets both. Bar filling, first case that applies: the
// snapped view in history mode gives the open contact's bar; a remembered
// contact its bar; a remembered group its bar; otherwise the main bar for
// the open contact (or none).
//
// Commands: table in main_page.cpp; the confirmations (yes/no message
// dialogs), input popups, accepting an authorization and starting a group
// chat live in main_page_dialogs.cpp. Each command acts on the account of
// the contact or group it names (the first account only when that one has
// none). A page that is not the root frame's content runs no command, so a
// page kept alive elsewhere (by a pending dialog) never doubles one.
//
// View "Pages/Main/MainPage.xaml": parts mpSkinImageLeft, mpSkinImageRight,
// mpView, the visual states FullScreenLandscape, Filled, FullScreenPortrait,
// Snapped, then mpMainPageAppBar, mpAppBarLeftPath, mpAppBarRightPath;
// connection 1 is the bar (Opened, then Closed). Every subscription holds
// the page weakly. UI thread only, except the completion of the background
// access request, which only posts to the core.
#pragma once

#include <cstdint>
#include <functional>

#include "GUI/model/contact.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"
#include "GUI/search/select_item_event_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/object.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/style.h"

namespace GUI {

class CBaseIM;
class MainControl;
class VisualStateParams;

inline constexpr const char16_t* kMainPageType = u"GUI.MainPage";
// The pages the commands navigate to.
inline constexpr const char16_t* kAddContactPageType = u"GUI.AddContactPage";
inline constexpr const char16_t* kContactInfoPageType = u"GUI.ContactInfoPage";
inline constexpr const char16_t* kCreateMultichatPageType = u"GUI.CreateMultichatPage";

// The group chat being drafted for an account (the last CreateMultichat's
// contact, in no list); null at first. Setting releases the one before.
// Accounts are held weakly: a gone account's draft goes at the next set.
platform::Ref<CContact> PendingMultichat(const platform::Ref<CBaseIM>& account);
void PendingMultichat(const platform::Ref<CBaseIM>& account, const platform::Ref<CContact>& chat);

class MainPage : public XamlView<MainPage, platform::xaml::controls::Page> {
 public:
  static constexpr const char16_t* kTypeName = kMainPageType;
  static constexpr const char16_t* kSkinLeft = u"ms-appx:///Resources/LoginPage/velkin/background_dots.png";
  static constexpr const char16_t* kSkinRight = u"ms-appx:///Resources/LoginPage/velkin/background_logo.png";
  // Names tried for a new group chat: "<MultichatName> 0" ... " 9999".
  static constexpr std::int32_t kMultichatNameTries = 10000;
  // Raised by the contact block and the chat view, not by the bar.
  static constexpr std::int32_t kAcceptAuthorizationCommand = 17;

  MainPage();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<MainPage>& Descriptor();

  // Named parts, in binding order.
  platform::Ref<platform::xaml::controls::Image> mpSkinImageLeft;
  platform::Ref<platform::xaml::controls::Image> mpSkinImageRight;
  platform::Ref<platform::xaml::controls::StackPanel> mpView;
  platform::Ref<platform::xaml::VisualState> FullScreenLandscape;
  platform::Ref<platform::xaml::VisualState> Filled;
  platform::Ref<platform::xaml::VisualState> FullScreenPortrait;
  platform::Ref<platform::xaml::VisualState> Snapped;
  platform::Ref<platform::xaml::controls::AppBar> mpMainPageAppBar;
  platform::Ref<platform::xaml::controls::StackPanel> mpAppBarLeftPath;
  platform::Ref<platform::xaml::controls::StackPanel> mpAppBarRightPath;

  platform::Ref<CGroup> SelectedGroup() const { return selected_group_.Resolve(); }
  platform::Ref<CContact> SelectedContact() const { return selected_contact_.Resolve(); }

  // Handlers.
  void OnViewStateChanged(const platform::Ref<platform::Object>& sender, const platform::Ref<VisualStateParams>& e);
  void OnAppbarCommand(const platform::Ref<platform::Object>& sender, const platform::Ref<CAppbarCommandArgs>& e);
  void OnAppBarOpened(platform::Ref<platform::Object> sender, platform::Ref<platform::Object> e);
  void OnAppBarClosed(platform::Ref<platform::Object> sender, platform::Ref<platform::Object> e);
  void OnItemRightTapped(const platform::Ref<platform::Object>& sender, const platform::Ref<CSelectItemEventArgs>& e);
  void OnSizeChanged(const platform::Ref<MainControl>& control);
  // Runs on whatever thread the request completes on: posts the core's
  // task-trigger registration and touches nothing else.
  static void OnBackgroundAccessCompleted();

  // --- commands (their ids are AppbarManager's AppbarCommandId) ---
  void AddContact();
  void RemoveFromActive();
  void ShowContactInfo();
  void IgnoreContact();
  void RequestAuthorization();
  void AudioCall();
  void VideoCall();
  void SendFile();
  void SendPhoto();
  void SendVideo();
  void ChangeUser();
  // The add-connectors page: another network's account joins the signed-in one.
  void ConnectNetworks();
  void Exit();
  // Confirmations, popups and the two several-step commands.
  void ClearHistory();
  void RemoveContact();
  void ExitMultichat();
  void RemoveGroup();
  void AddGroup();
  void RenameContact();
  void RenameGroup();
  void AcceptAuthorization();
  void CreateMultichat();

  // The confirmation texts (resource texts around the names).
  static platform::String ClearHistoryText(const platform::Ref<CContact>& contact);
  static platform::String RemoveContactText(const platform::Ref<CContact>& contact);
  static platform::String ExitMultichatText(const platform::Ref<CContact>& contact);
  static platform::String RemoveGroupText(const platform::Ref<CGroup>& group);
  // The first "<MultichatName> i" that no contact of `account`'s tree has
  // as its nick (i from 0; the last one tried when all are taken).
  static platform::String DefaultMultichatName(const platform::Ref<CBaseIM>& account);

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;
  void OnNavigatingFrom(const platform::Ref<platform::xaml::navigation::NavigatingCancelEventArgs>& e) override;
  // Asks the platform to leave the snapped view (the answer is ignored);
  // true in every case.
  bool EnsureUnsnapped();

 private:
  void RequestBackgroundAccess();
  void GoToViewState(const platform::String& name);
  void FitMainControl(const platform::Ref<MainControl>& control);
  void CloseAppBar();
  bool IsShown() const;
  // The open contact (MainControl::Contact); null without one.
  static platform::Ref<CContact> OpenContact();

  platform::WeakRef<CGroup> selected_group_;
  platform::WeakRef<CContact> selected_contact_;
};

}  // namespace GUI
