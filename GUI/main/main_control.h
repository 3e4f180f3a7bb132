// GUI::MainControl: the main screen once the user is signed in: the own
// account's top block, the contact list, and the active view, a strip of
// two tabs (0 the open contact's chat view, 1 its call view beside the
// account's recent calls; the two welcome controls while no contact is
// open), plus the update and feedback notices and the header of the
// snapped "history mode" (back button, avatar and nick of the open contact).
//
// One instance at a time: the GUI dispatcher makes it on first use and, at
// logout, at the core's logged-out report and at shutdown, calls
// DetachEvents and drops it. The view is "Controls/Main/MainControl.xaml"
// (visual states FullScreenLandscape, Filled, FullScreenPortrait, Snapped
// and HistoryMode_Snapped; the style "TopBlockStyleVelkin" in its own
// resources).
//
// The open contact (Contact) is held weakly. Each change made through the
// contact list is saved in the setting "MainControlSettings" as
// <r><lc l="contact" ip="protocol" il="account"/></r> (<r/> with none) and
// restored when a contact list arrives while none is open. Every handler
// holds the control weakly; the eight subscriptions DetachEvents removes keep
// their tokens.
//
// Sizes: the chat view gets the whole of mpViewGrid less the on-screen
// keyboard; the call view and the recent calls follow the view state (see
// TabContentWidth ... RecentsHeight); every computed size is clamped at 0.
// UI thread only. Failures of platform calls reach the caller, except in the
// tab selection, which goes on after a content the panel refuses; a saved
// text that is not well-formed is ignored.
#pragma once

#include <cstdint>
#include <optional>

#include "GUI/Controls/small_avatar.h"
#include "GUI/Controls/tab_control.h"
#include "GUI/Controls/welcome_control.h"
#include "GUI/contactlist/contacts_list.h"
#include "GUI/main/notice_controls.h"
#include "GUI/model/event_args.h"
#include "GUI/main/tab_header_control.h"
#include "GUI/main/top_block_control.h"
#include "GUI/search/select_item_event_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/object.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"

namespace GUI {

class CContact;
class CContactActiveControls;
class CSettingsChangedEventArgs;
class MessageBlockControl;
class RecentCallsList;
class VisualStateParams;

class MainControl : public XamlView<MainControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.MainControl";
  using Sender = platform::Ref<platform::Object>;
  using SelectEvent = platform::Event<Sender, platform::Ref<CSelectItemEventArgs>>;

  // Layout constants.
  static constexpr double kContactListColumn = 325;
  static constexpr double kTabBottomGap = 20;
  static constexpr double kPortraitAspect = 1.25;
  static constexpr double kRecentsWidth = 320;
  static constexpr double kRecentsGap = 25;
  static constexpr double kHiddenRecents = 1;
  static constexpr double kListMargin = 10;

  MainControl();
  // A control without its view (no parts, no subscriptions): the stand-in
  // that the dispatcher's and the notices' suites derive from.
  struct WithoutView {};
  explicit MainControl(WithoutView);
  ~MainControl() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<MainControl>& Descriptor();

  // --- public operations ---
  virtual void DetachEvents();
  bool HistoryMode() const { return history_mode_; }
  void HistoryMode(bool value);
  bool IsLoaded() const { return is_loaded_; }
  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact) { contact_ = platform::WeakRef<CContact>(contact); }
  platform::Ref<WelcomeControl> WelcomeControlChatting();
  platform::Ref<WelcomeControl> WelcomeControlCalling();
  SelectEvent ItemRightTapped;
  void CloseActiveView();
  void UpdateTopBlock();
  void RebuildTabs();
  void SelectTab(std::int32_t index);
  void RemoveFromActiveChats(const platform::Ref<CContact>& contact);
  void StartAudioCall(const platform::Ref<CContact>& contact) { StartCall(contact, 0); }
  void StartVideoCall(const platform::Ref<CContact>& contact) { StartCall(contact, 1); }
  void OnContactListLoaded(Sender sender, const platform::Ref<CContactListUpdateArgs>& e);
  void OnContactSelected(Sender sender, platform::Ref<CSelectItemEventArgs> e);
  void OnMyInfoChanged(Sender sender, const platform::Ref<CMyInfoEventArgs>& e);
  void OnTabSelected(Sender sender, platform::Ref<CTabSelectEventArgs> e);
  void OnCallTabShown();
  void OnChatTabShown();
  void OnSettingsChanged(Sender sender, const platform::Ref<CSettingsChangedEventArgs>& e);
  void OnKeyboardShowed(Sender sender, const platform::Ref<CKeyboardShowedArgs>& e);
  void OnItemRightTapped(Sender sender, platform::Ref<CSelectItemEventArgs> e);
  void OnContactTapped(Sender sender, platform::Ref<CSelectItemEventArgs> e);
  void OnContactDoubleTapped(Sender sender, platform::Ref<CSelectItemEventArgs> e);
  void OnSearchResultSelected(Sender sender, platform::Ref<CSelectItemEventArgs> e);
  void OnMessageInputSizeChanged(Sender sender, const platform::Ref<CMessageInputSizeChanged>& e);
  void OnContactChatActivation(Sender sender, const platform::Ref<CContactChatActivationArgs>& e);
  bool SelectContact(const platform::Ref<CContact>& contact);

  // The contact list (the view's, or one made on first use by a control
  // without its view).
  platform::Ref<ContactsList> GetContactsList();

  // --- saved state ---
  platform::String BuildStateXml() const;
  void RestoreState(const platform::String& text);

  // --- layout ---
  double TabContentWidth() const;
  double TabContentHeight() const;
  double RecentsWidth();
  double RecentsHeight();
  void UpdateContactListMargin();
  void FitChatViewToKeyboard();

  // --- view states ---
  void ApplyViewState(Sender sender, platform::Ref<VisualStateParams> e);

  const platform::Ref<TabHeaderControl>& ChatTabHeader() const { return chat_tab_header_; }
  const platform::Ref<TabHeaderControl>& CallTabHeader() const { return call_tab_header_; }
  // The one pending Loaded handler of mpViewGrid that sizes the chat view
  // (false once it ran or when none was added).
  bool HasPendingChatSizing() const { return pending_sizing_.has_value(); }

  // Named parts, in binding order.
  platform::Ref<platform::xaml::controls::Grid> TopBlockGrid;
  platform::Ref<platform::xaml::controls::Grid> HistoryModeHeaderGrid;
  platform::Ref<platform::xaml::controls::StackPanel> mpNotifyPannel;
  platform::Ref<UpdateNotifyControl> mpUpdateNotify;
  platform::Ref<SendFeedBackNotifyControl> mpFeedBackNotify;
  platform::Ref<platform::xaml::controls::ColumnDefinition> ContactListColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> ActiveViewColumn;
  platform::Ref<ContactsList> mpContactsList;
  platform::Ref<platform::xaml::controls::Grid> ActiveViewGrid;
  platform::Ref<platform::xaml::controls::Grid> mpViewGrid;
  platform::Ref<platform::xaml::controls::StackPanel> mpActiveView;
  platform::Ref<platform::xaml::controls::Grid> mpRecentsGrid;
  platform::Ref<platform::xaml::controls::StackPanel> mpRecents;
  platform::Ref<platform::xaml::controls::Button> BackButton;
  platform::Ref<SmallAvatar> mpAvatar;
  platform::Ref<platform::xaml::controls::TextBlock> mpContactNick;
  platform::Ref<TopBlockControl> mpTopBlock;
  platform::Ref<TabControl> mpActiveTabs;
  platform::Ref<platform::xaml::VisualState> FullScreenLandscape;
  platform::Ref<platform::xaml::VisualState> Filled;
  platform::Ref<platform::xaml::VisualState> FullScreenPortrait;
  platform::Ref<platform::xaml::VisualState> Snapped;
  platform::Ref<platform::xaml::VisualState> HistoryMode_Snapped;

 private:
  void OnLoaded(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnUnloaded(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnRecentsGridSizeChanged(Sender sender, platform::Ref<platform::xaml::SizeChangedEventArgs> e);
  void OnBackButtonClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnViewGridSizeChanged(Sender sender, platform::Ref<platform::xaml::SizeChangedEventArgs> e);
  void OnContactRemoved(Sender sender, const platform::Ref<CRemoveContactArgs>& e);
  void OnActiveChatGroup(Sender sender, const platform::Ref<CActiveChatGroupEventArgs>& e);
  void OnTotalCalls(Sender sender, const platform::Ref<CTotalCallsEventArgs>& e);
  void OnChatTabHeaderClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnCallTabHeaderClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnAppbarCommand(Sender sender, const platform::Ref<CAppbarCommandArgs>& e);
  void SizeChatViewOnLoad(const platform::Ref<CContactActiveControls>& controls);

  void Subscribe();
  void StartCall(const platform::Ref<CContact>& contact, std::int32_t type);
  void SaveOpenContact();
  void OpenContact(const platform::Ref<CContact>& contact);
  void GoToState(const platform::String& name);
  void ShowRecentCallsOf(const platform::Ref<CContact>& contact);
  void RaiseActivation(const platform::Ref<CContact>& contact, std::int32_t reason);
  static platform::Ref<RecentCallsList> RecentCallsOf(const platform::Ref<CContact>& contact);
  bool ShowsCallTab(const platform::Ref<CContact>& contact) const;

  platform::WeakRef<CContact> contact_;
  bool is_loaded_ = false;
  bool history_mode_ = false;
  platform::Ref<WelcomeControl> welcome_chatting_;
  platform::Ref<WelcomeControl> welcome_calling_;
  platform::Ref<TabHeaderControl> chat_tab_header_;
  platform::Ref<TabHeaderControl> call_tab_header_;
  // Tokens of the subscriptions DetachEvents removes (wiring rows 1 to 8).
  platform::EventRegistrationToken contact_selected_token_{};
  platform::EventRegistrationToken list_loaded_token_{};
  platform::EventRegistrationToken my_info_token_{};
  platform::EventRegistrationToken chat_activation_token_{};
  platform::EventRegistrationToken settings_token_{};
  platform::EventRegistrationToken tab_selected_token_{};
  platform::EventRegistrationToken view_grid_size_token_{};
  platform::EventRegistrationToken keyboard_token_{};
  bool subscribed_ = false;
  // The pending one-shot Loaded handler of mpViewGrid.
  std::optional<platform::EventRegistrationToken> pending_sizing_;
  // The account whose recent calls mpRecents shows.
  platform::WeakRef<CBaseIM> recents_account_;
  bool recents_shown_ = false;
  class BindingSource;
  platform::Ref<BindingSource> binding_source_;
  // Set while the empty call tab asks the list for the last caller.
  bool in_empty_call_tab_ = false;
};

}  // namespace GUI
