// The pages of the Settings charm that edit the GUI's settings object:
// general, privacy, lists, about and connectivity. Each is a user control
// shown in the settings flyout; none keeps a value of its own: every
// bindable member reads and writes CSettings (fetched from the GUI
// dispatcher at each access) and its layout binds the controls to those
// members (text boxes write back when they lose focus). Every back button
// shows the settings pane again.
// Threading: UI thread only. Failures: a view whose parts have other types
// throws InvalidCastException out of the constructor; without a GUI
// dispatcher the members read their defaults and writes do nothing.
#pragma once

#include <cstdint>

#include "GUI/settings/screen_support.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/text.h"

namespace GUI {

using SettingsRoutedHandlerArgs = platform::Ref<platform::xaml::RoutedEventArgs>;

// "general_settings": switches of the settings and the key that sends a
// message as four radio choices (SendMessageBy 1..4).
class SettingsPageGeneral : public XamlView<SettingsPageGeneral, platform::xaml::controls::UserControl>,
                            public TypeTableMembers {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SettingsPageGeneral";
  SettingsPageGeneral();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SettingsPageGeneral>& Descriptor();

  bool ShowOnlineOnly() const;
  void ShowOnlineOnly(bool value);
  bool EnableSounds() const;
  void EnableSounds(bool value);
  bool EnableEmailNotofication() const;
  void EnableEmailNotofication(bool value);
  bool ShowAvatars() const;
  void ShowAvatars(bool value);
  bool ShowLogins() const;
  void ShowLogins(bool value);
  bool ShowGroups() const;
  void ShowGroups(bool value);
  // True while AwayTime is above 0; switching it changes nothing (the away
  // time keeps its value).
  bool DoAway() const;
  void DoAway(bool value);
  // Written true they store their value in SendMessageBy; written false
  // nothing, so clearing a radio button never changes the setting.
  bool ByCtrlEnter() const { return SendBy() == 1; }
  void ByCtrlEnter(bool value) { SetSendBy(value, 1); }
  bool ByEnter() const { return SendBy() == 2; }
  void ByEnter(bool value) { SetSendBy(value, 2); }
  bool By2Enter() const { return SendBy() == 3; }
  void By2Enter(bool value) { SetSendBy(value, 3); }
  bool ByCtrlS() const { return SendBy() == 4; }
  void ByCtrlS(bool value) { SetSendBy(value, 4); }

  platform::Ref<platform::xaml::controls::ToggleSwitch> mpSounds;
  platform::Ref<platform::xaml::controls::ToggleSwitch> mpEmailNotofication;
  platform::Ref<platform::xaml::controls::Button> BackButton;

 protected:
  platform::String MemberTypeName() const override { return kTypeName; }

 private:
  std::int32_t SendBy() const;
  void SetSendBy(bool selected, std::int32_t value);
  void OnBackButtonClick(platform::Ref<platform::Object>, SettingsRoutedHandlerArgs);
};

// "private_settings": three privacy switches and who sees the user's
// location (the combo's index is the eGeoViewArea value).
class SettingsPagePrivacy : public XamlView<SettingsPagePrivacy, platform::xaml::controls::UserControl>,
                            public TypeTableMembers {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SettingsPagePrivacy";
  SettingsPagePrivacy();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SettingsPagePrivacy>& Descriptor();

  bool TypingNotify() const;
  void TypingNotify(bool value);
  bool ShowVersion() const;
  void ShowVersion(bool value);
  bool SearchByWebCamera() const;
  void SearchByWebCamera(bool value);
  // The number passes through unchanged, except that a value outside 0..3
  // (a selection bound before the combo has items writes -1) is not
  // written.
  std::int32_t GeoViewArea() const;
  void GeoViewArea(std::int32_t value);

  platform::Ref<platform::xaml::controls::ComboBox> mpGeoViewArea;
  platform::Ref<platform::xaml::controls::Button> BackButton;

 protected:
  platform::String MemberTypeName() const override { return kTypeName; }

 private:
  void OnBackButtonClick(platform::Ref<platform::Object>, SettingsRoutedHandlerArgs);
};

// The lists page: its layout and its back button, nothing else.
class SettingsPageLists : public XamlView<SettingsPageLists, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SettingsPageLists";
  SettingsPageLists() { InitializeComponent(); }
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SettingsPageLists>& Descriptor();

  platform::Ref<platform::xaml::controls::Button> BackButton;

 private:
  void OnBackButtonClick(platform::Ref<platform::Object>, SettingsRoutedHandlerArgs);
};

// "about_settings": title, version and copyright, the privacy-policy and
// support links in the user's language, the hand cursor over the links.
class SettingsPageAbout : public XamlView<SettingsPageAbout, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SettingsPageAbout";
  SettingsPageAbout();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SettingsPageAbout>& Descriptor();

  platform::Ref<platform::xaml::controls::TextBlock> mpProgramTitle;
  platform::Ref<platform::xaml::controls::TextBlock> mpVersion;
  platform::Ref<platform::xaml::controls::HyperlinkButton> mpPrivacyLink;
  platform::Ref<platform::xaml::controls::HyperlinkButton> mpSupportLink;
  platform::Ref<platform::xaml::controls::TextBlock> mpCopyright;
  platform::Ref<platform::xaml::controls::TextBlock> mpCopyright_2;
  platform::Ref<platform::xaml::controls::TextBlock> mpCopyright_3;
  platform::Ref<platform::xaml::controls::Button> BackButton;

 private:
  void OnLinkPointerEntered(platform::Ref<platform::Object>, platform::Ref<platform::xaml::input::PointerRoutedEventArgs>);
  void OnLinkPointerExited(platform::Ref<platform::Object>, platform::Ref<platform::xaml::input::PointerRoutedEventArgs>);
  void OnBackButtonClick(platform::Ref<platform::Object>, SettingsRoutedHandlerArgs);
};

// "connect_settings": the connection type (0 direct, 1 HTTP, 4 SOCKS4,
// 5 SOCKS5) and the proxy's server, port, user and password, all in the
// settings' ProxySettings. Texts are written only when they differ from the
// stored ones; the type and IsAuth raise PropertyChanged for
// "IsServerEnabled", "IsAuthEnabled" and "IsUserEnabled", in that order.
class SettingsPageConnectivity : public XamlView<SettingsPageConnectivity, platform::xaml::controls::UserControl>,
                                 public TypeTableMembers,
                                 public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.SettingsPageConnectivity";
  SettingsPageConnectivity();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<SettingsPageConnectivity>& Descriptor();

  virtual void OnBackButtonClick(platform::Ref<platform::Object>, SettingsRoutedHandlerArgs);

  bool ConnectTypeDirect() const { return Type() == 0; }
  void ConnectTypeDirect(bool value) { SetType(value, 0); }
  bool ConnectTypeHttp() const { return Type() == 1; }
  void ConnectTypeHttp(bool value) { SetType(value, 1); }
  bool ConnectTypeSocks4() const { return Type() == 4; }
  void ConnectTypeSocks4(bool value) { SetType(value, 4); }
  bool ConnectTypeSocks5() const { return Type() == 5; }
  void ConnectTypeSocks5(bool value) { SetType(value, 5); }
  bool IsAuth() const;
  void IsAuth(bool value);
  platform::String Server() const;
  void Server(platform::String value);
  // The stored port as decimal text when it is 1 or more, else empty; a
  // written text is read as a wide string is read into a 32-bit long.
  platform::String Port() const;
  void Port(platform::String value);
  platform::String User() const;
  void User(platform::String value);
  platform::String Password() const;
  void Password(platform::String value);
  bool IsAuthEnabled() const { return Type() == 1 || Type() == 5; }
  bool IsServerEnabled() const { return Type() != 0; }
  bool IsUserEnabled() const { return IsAuthEnabled() && IsAuth(); }

  // The port a text stands for: empty 0; else leading white space, one
  // sign, then decimal digits up to the first other character (none: 0);
  // a number beyond the 32-bit range gives that range's limit.
  static std::int32_t ParsePortText(const platform::String& text);

  platform::Ref<platform::xaml::controls::CheckBox> mpAuth;
  platform::Ref<platform::xaml::controls::PasswordBox> mpPassword;
  platform::Ref<platform::xaml::controls::TextBox> mpUser;
  platform::Ref<platform::xaml::controls::TextBox> mpPort;
  platform::Ref<platform::xaml::controls::TextBox> mpServer;
  platform::Ref<platform::xaml::controls::Button> BackButton;

 protected:
  platform::String MemberTypeName() const override { return kTypeName; }

 private:
  std::int32_t Type() const;
  void SetType(bool selected, std::int32_t type);
  void RaiseEnableNotifications();
};

// The page of a Settings charm command of these screens ("general_settings",
// "connect_settings", "about_settings", "bug_report", and the call screens'
// "av_settings"), or null for another
// id. "private_settings" has no charm command; the lists page is made only
// through the type table.
platform::Ref<platform::xaml::controls::UserControl> CreateSettingsPage(const platform::String& id);

}  // namespace GUI
