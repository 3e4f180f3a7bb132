// GUI::Login: the login control of the login screens (view
// "Controls/Login/Login.xaml"). It lists the stored logins of the
// CRootLogins its host hands it (FillLogins), edits them in place (active
// flag, password, save-password, login text, new Velkin records, removal)
// and raises three events whose sender is the control:
//  - LoginRequested (arguments always null): the sign-in button, Enter in
//    the password box (not yet handled) or Execute there, only while at
//    least one login is stored;
//  - SelectedLoginChanged: the stored login now selected, or null;
//  - ExternalLoginRequested: the federated-login entries (ExternalLoginArgs:
//    1 Brelloc, 0 Facebook), after leaving the snapped view.
// Rows: row 0 reads "LoginPage_AddNewLogin" and opens the editor for a new
// login; every stored login with a non-empty Login has one row after it, in
// list order ("login" or "login (nick)" when the nick differs). The control
// keeps which record each row stands for, so a record without a row never
// shifts the others.
// Editor: filling it by code leaves the stored password alone; typing in it
// empties the password box and so the selected record's password.
// The password-reminder link and the sign-up entry are https addresses on
// the mail site's host (the setting "velkin_mail_host").
// LoginProtocol names the network of the logins the editor makes ("velkin"
// unless set; "tazu" while the login page connects a Tazu account): its
// caption reads that network's name, and the Velkin sign-up entry shows
// only for Velkin logins.
// UI thread only. Failures of the platform (view load, brushes, navigation)
// propagate; the browser launch's result is ignored.
#pragma once

#include <cstdint>
#include <vector>

#include "GUI/app/external_login_args.h"
#include "GUI/app/typed_event.h"
#include "GUI/contact/big_avatar.h"
#include "GUI/login/login_data.h"
#include "GUI/login/root_logins.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/input/input.h"
#include "platform/xaml/style.h"

namespace GUI {

inline constexpr const char16_t* kTazuPhoneRegistrationPageType = u"GUI.TazuPhoneRegistrationPage";

class Login : public XamlView<Login, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.Login";
  // The virtual keys the control reads.
  static constexpr std::int32_t kEnterKey = 13;
  static constexpr std::int32_t kEscapeKey = 27;
  static constexpr std::int32_t kExecuteKey = 43;

  Login();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<Login>& Descriptor();

  // Named parts, in binding order.
  platform::Ref<platform::xaml::controls::ColumnDefinition> ColumnSpace;
  platform::Ref<BigAvatar> mpUserImage;
  platform::Ref<platform::xaml::controls::TextBlock> mpLoginTextCaption;
  platform::Ref<platform::xaml::controls::ComboBox> mpLoginsCombo;
  platform::Ref<platform::xaml::controls::TextBox> mpEditLogin;
  platform::Ref<platform::xaml::controls::PasswordBox> mpUserPassword;
  platform::Ref<platform::xaml::controls::HyperlinkButton> mpForgetButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpErrorField;
  platform::Ref<platform::xaml::controls::CheckBox> mpSavePassword;
  platform::Ref<platform::xaml::controls::Button> mpLoginButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpLoginWithText;
  platform::Ref<platform::xaml::controls::Grid> mpLoginWithButtonsGrid;
  platform::Ref<platform::xaml::controls::Grid> mpLoginWithPhone;
  platform::Ref<platform::xaml::controls::Grid> mpLoginWithEmail;
  platform::Ref<platform::xaml::controls::Grid> mpLoginWithFacebook;
  platform::Ref<platform::xaml::controls::Grid> mpLoginWithBrelloc;
  platform::Ref<platform::xaml::controls::TextBlock> mpLoginWithBrellocButtonText;
  platform::Ref<platform::xaml::controls::TextBlock> mpLoginWithFacebookButtonText;
  platform::Ref<platform::xaml::controls::TextBlock> mpLoginWithEmailButtonText;
  platform::Ref<platform::xaml::controls::TextBlock> mpLoginWithPhoneButtonText;
  platform::Ref<platform::xaml::VisualState> FullScreenLandscape;
  platform::Ref<platform::xaml::VisualState> Filled;
  platform::Ref<platform::xaml::VisualState> FullScreenPortrait;
  platform::Ref<platform::xaml::VisualState> Snapped;

  TypedEvent<platform::Ref<platform::Object>> LoginRequested;
  TypedEvent<platform::Ref<CLoginData>> SelectedLoginChanged;
  TypedEvent<platform::Ref<ExternalLoginArgs>> ExternalLoginRequested;

  // Public operations.
  void AddNewLogin();
  void EditSelectedLogin();
  void RemoveSelectedLogin();
  platform::Ref<CLoginData> GetSelectedLogin() const;
  const platform::Ref<CRootLogins>& RootLogins() const { return root_logins_; }
  void RootLogins(platform::Ref<CRootLogins> logins) { root_logins_ = std::move(logins); }
  void SetPassword(const platform::String& text);
  void FillLogins(const platform::Ref<CRootLogins>& logins);
  // The network of the logins the editor makes; empty: Velkin.
  void LoginProtocol(const platform::String& protocol);
  const platform::String& LoginProtocol() const { return protocol_; }
  void MarkErrorFields();
  void HideError();
  void ShowErrorText(const platform::String& text);

  // The addresses of the reminder link and of the sign-up entry.
  static platform::String PasswordReminderUrl(const platform::String& language);
  static platform::String SignUpUrl();

  // Handlers of the view (connection ids 1 to 10).
  using Sender = platform::Ref<platform::Object>;
  using RoutedArgs = platform::Ref<platform::xaml::RoutedEventArgs>;
  using KeyArgs = platform::Ref<platform::xaml::input::KeyRoutedEventArgs>;
  using PointerArgs = platform::Ref<platform::xaml::input::PointerRoutedEventArgs>;
  void OnLoginsSelectionChanged(Sender sender, platform::Ref<platform::xaml::controls::SelectionChangedEventArgs> e);
  void OnEditLoginKeyDown(Sender sender, KeyArgs e);
  void CommitLoginEditor(Sender sender, RoutedArgs e);
  void OnEditLoginTextChanged(Sender sender, platform::Ref<platform::xaml::controls::TextChangedEventArgs> e);
  void OnPasswordChanged(Sender sender, RoutedArgs e);
  void OnPasswordKeyDown(Sender sender, KeyArgs e);
  void OnForgetPointerEntered(Sender sender, PointerArgs e);
  void OnForgetPointerExited(Sender sender, PointerArgs e);
  void OnSavePasswordClick(Sender sender, RoutedArgs e);
  void RequestLogin(Sender sender, RoutedArgs e);
  void OnBrellocClick(Sender sender, RoutedArgs e);
  void OnFacebookClick(Sender sender, RoutedArgs e);
  void OnSignUpClick(Sender sender, RoutedArgs e);
  void OnPhoneClick(Sender sender, RoutedArgs e);

  void CommitLoginEditor();
  void CancelLoginEditor();

 private:
  void ShowLoginEditor(const platform::Ref<CLoginData>& record);
  void ShowChoiceOrEditor();
  // The record row `row` stands for (row 1 and up), or null.
  platform::Ref<CLoginData> RecordOfRow(std::int32_t row) const;
  // The row of `record`, or -1.
  std::int32_t RowOfRecord(const platform::Ref<CLoginData>& record) const;
  std::uint32_t StoredCount() const;
  void AddRow(const platform::String& text);
  void SetInputBackgrounds(const platform::Ref<platform::xaml::media::Brush>& brush);
  void RequestExternalLogin(std::int32_t service);
  void EmptyPasswordBox(bool keep_record);

  platform::Ref<CRootLogins> root_logins_;
  platform::Ref<CLoginData> m_editedLogin;
  // The record of row k is rows_[k - 1].
  std::vector<platform::Ref<CLoginData>> rows_;
  bool filling_editor_ = false;  // the editor's text is set by code
  bool keep_password_ = false;   // the password box is emptied by code for a new login
  bool committing_ = false;
  platform::String protocol_;  // empty: Velkin
};

}  // namespace GUI
