// GUI::Login: rows, the login editor, the password fields, the entries into
// the other ways in, and the error display.
#include "GUI/login/login_control.h"

#include <algorithm>
#include <string>

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/resource_texts.h"
#include "GUI/login/external_login.h"
#include "GUI/login/login_screen_support.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/contact.h"
#include "GUI/settings/screen_support.h"
#include "core/velkin/velkin_web_options.h"
#include "platform/core/box.h"
#include "platform/core/uri.h"
#include "platform/system/launcher.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/window.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
using login_screen::LeaveSnappedView;

namespace {

String LoginMailHost() {
  return LoginScreenSetting(XOBRA_VelkinWebSettingsKeys::kMailHost, XOBRA_VelkinWebSettingsKeys::kMailHostDefault);
}

bool IsBoxChecked(const Ref<controls::CheckBox>& box) {
  auto value = box ? platform::try_unbox<bool>(box->IsChecked()) : std::nullopt;
  return value && *value;
}

// Cuts blanks at both ends, the no-break and the ideographic space included, and keeps those
// inside. Text of blanks alone becomes empty, which CommitLoginEditor takes as a cancel.
String TrimmedLogin(const String& text) {
  std::u16string_view v = text.View();
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x00A0 || c == 0x3000; };
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  return String(v);
}

}  // namespace

const XamlViewDescriptor<Login>& Login::Descriptor() {
  // Built at the first call and shared by every instance; the names must match the parts named in
  // the view file.
  static const auto descriptor = [] {
    XamlViewDescriptor<Login> d;
    d.uri = u"ms-appx:///./Controls/Login/Login.xaml";
    d.Bind(u"ColumnSpace", &Login::ColumnSpace);
    d.Bind(u"mpUserImage", &Login::mpUserImage);
    d.Bind(u"mpLoginTextCaption", &Login::mpLoginTextCaption);
    d.Bind(u"mpLoginsCombo", &Login::mpLoginsCombo);
    d.Bind(u"mpEditLogin", &Login::mpEditLogin);
    d.Bind(u"mpUserPassword", &Login::mpUserPassword);
    d.Bind(u"mpForgetButton", &Login::mpForgetButton);
    d.Bind(u"mpErrorField", &Login::mpErrorField);
    d.Bind(u"mpSavePassword", &Login::mpSavePassword);
    d.Bind(u"mpLoginButton", &Login::mpLoginButton);
    d.Bind(u"mpLoginWithText", &Login::mpLoginWithText);
    d.Bind(u"mpLoginWithButtonsGrid", &Login::mpLoginWithButtonsGrid);
    d.Bind(u"mpLoginWithPhone", &Login::mpLoginWithPhone);
    d.Bind(u"mpLoginWithEmail", &Login::mpLoginWithEmail);
    d.Bind(u"mpLoginWithFacebook", &Login::mpLoginWithFacebook);
    d.Bind(u"mpLoginWithBrelloc", &Login::mpLoginWithBrelloc);
    d.Bind(u"mpLoginWithBrellocButtonText", &Login::mpLoginWithBrellocButtonText);
    d.Bind(u"mpLoginWithFacebookButtonText", &Login::mpLoginWithFacebookButtonText);
    d.Bind(u"mpLoginWithEmailButtonText", &Login::mpLoginWithEmailButtonText);
    d.Bind(u"mpLoginWithPhoneButtonText", &Login::mpLoginWithPhoneButtonText);
    d.Bind(u"FullScreenLandscape", &Login::FullScreenLandscape);
    d.Bind(u"Filled", &Login::Filled);
    d.Bind(u"FullScreenPortrait", &Login::FullScreenPortrait);
    d.Bind(u"Snapped", &Login::Snapped);
    // Handlers under one number belong to one element: the three under 2 all serve the login
    // editor, the two under 3 the password box.
    d.Wire(1, &controls::Selector::SelectionChanged, &Login::OnLoginsSelectionChanged);
    d.Wire(2, &xaml::UIElement::KeyDown, &Login::OnEditLoginKeyDown);
    d.Wire(2, &xaml::UIElement::LostFocus, &Login::CommitLoginEditor);
    d.Wire(2, &controls::TextBox::TextChanged, &Login::OnEditLoginTextChanged);
    d.Wire(3, &controls::PasswordBox::PasswordChanged, &Login::OnPasswordChanged);
    d.Wire(3, &xaml::UIElement::KeyDown, &Login::OnPasswordKeyDown);
    d.Wire(4, &xaml::UIElement::PointerEntered, &Login::OnForgetPointerEntered);
    d.Wire(4, &xaml::UIElement::PointerExited, &Login::OnForgetPointerExited);
    d.Wire(5, &controls::ButtonBase::Click, &Login::OnSavePasswordClick);
    d.Wire(6, &controls::ButtonBase::Click, &Login::RequestLogin);
    d.Wire(7, &controls::ButtonBase::Click, &Login::OnBrellocClick);
    d.Wire(8, &controls::ButtonBase::Click, &Login::OnFacebookClick);
    d.Wire(9, &controls::ButtonBase::Click, &Login::OnSignUpClick);
    d.Wire(10, &controls::ButtonBase::Click, &Login::OnPhoneClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kLoginViewRegistered = (&Login::Descriptor() != nullptr);

String Login::PasswordReminderUrl(const String& language) {
  return String(u"https://") + LoginMailHost() + String(u"/cgi-bin/passremind?lang=") + language;
}

String Login::SignUpUrl() { return String(u"https://") + LoginMailHost() + String(u"/cgi-bin/signup"); }

Login::Login() {
  InitializeComponent();
  if (mpLoginTextCaption) mpLoginTextCaption->Text(LoadResourceString(u"Login_LoginTextCaption"));
  if (mpForgetButton) {
    auto gui = GetCGUIDispatcher();
    mpForgetButton->NavigateUri(PasswordReminderUrl(gui ? gui->Language() : String()));
  }
  login_screen::SetShown(mpLoginWithText, false);
  login_screen::SetShown(mpLoginWithPhone, false);
  login_screen::SetShown(mpLoginWithFacebook, false);
  login_screen::SetShown(mpLoginWithBrelloc, false);
  login_screen::SetShown(mpLoginWithEmail, true);
  if (mpLoginWithEmail) mpLoginWithEmail->Margin(xaml::Thickness{0, 50, 0, 0});
  if (mpLoginWithEmailButtonText) mpLoginWithEmailButtonText->Text(LoadResourceString(u"VelkinRegisterButtonText"));
}

void Login::LoginProtocol(const String& protocol) {
  // "velkin" is kept as the empty text, which therefore stands for the default protocol;
  // CommitLoginEditor turns it back into "velkin" when it creates a record. The e-mail sign-up
  // button is shown for this protocol alone.
  protocol_ = protocol == String(u"velkin") ? String() : protocol;
  const bool tazu = protocol_ == String(u"tazu");
  if (mpLoginTextCaption) {
    mpLoginTextCaption->Text(LoadResourceString(tazu ? u"Login_TazuLoginTextCaption" : u"Login_LoginTextCaption"));
  }
  login_screen::SetShown(mpLoginWithEmail, protocol_.IsEmpty());
}

// ---- rows ----

std::uint32_t Login::StoredCount() const {
  // Counts stored records, also those without a login that FillLogins gives no row, so it can be
  // larger than rows_.
  return root_logins_ && root_logins_->Logins() ? root_logins_->Logins()->Size() : 0;
}

// Row 0 of the combo box is the "add new login" entry, so row n belongs to rows_[n - 1]: row 1
// gives rows_[0], while 0, -1 (nothing selected) and rows past the end give null.
Ref<CLoginData> Login::RecordOfRow(std::int32_t row) const {
  if (row < 1 || static_cast<std::size_t>(row) > rows_.size()) return nullptr;
  return rows_[static_cast<std::size_t>(row) - 1];
}

std::int32_t Login::RowOfRecord(const Ref<CLoginData>& record) const {
  auto it = std::find(rows_.begin(), rows_.end(), record);
  return it == rows_.end() ? -1 : static_cast<std::int32_t>(it - rows_.begin()) + 1;
}

// Adds to the combo box alone. Callers push the record to rows_ as well, since both must keep the
// same order; only the first entry has no record.
void Login::AddRow(const String& text) {
  auto row = platform::make<controls::TextBlock>();
  row->Text(text);
  row->FontFamily(platform::make<xaml::media::FontFamily>(String(u"Segoe UI")));
  row->FontSize(14.667);
  row->FontWeight(xaml::FontWeights::Normal());
  row->Foreground(platform::make<xaml::media::SolidColorBrush>(xaml::Color::FromArgb(0xFF, 0, 0, 0)));
  mpLoginsCombo->Items()->Append(row);
}

void Login::FillLogins(const Ref<CRootLogins>& logins) {
  root_logins_ = logins;
  rows_.clear();
  mpLoginsCombo->Items()->Clear();
  AddRow(LoadResourceString(u"LoginPage_AddNewLogin"));
  std::int32_t active_row = -1;
  auto list = root_logins_ ? root_logins_->Logins() : nullptr;
  for (std::uint32_t i = 0; list && i < list->Size(); ++i) {
    Ref<CLoginData> record = list->GetAt(i);
    // Skipping records makes row numbers differ from positions in the stored list, so rows_ keeps
    // the link between row and record.
    if (!record || record->Login().IsEmpty()) continue;
    String text = record->Login();
    // Login "anna" with nick "Ann" shows as "anna (Ann)"; a nick equal to the login is not
    // repeated.
    if (!record->Nick().IsEmpty() && record->Nick() != record->Login()) {
      text = text + String(u" (") + record->Nick() + String(u")");
    }
    AddRow(text);
    rows_.push_back(record);
    // After the push the size of rows_ equals the new row's number, as entry 0 has no record. With
    // several active records the last one wins.
    if (record->Active()) active_row = static_cast<std::int32_t>(rows_.size());
  }
  // Selecting a row raises the selection event, whose handler loads the password and announces the
  // record. Without an active record no row is selected, so the null announcement is made here.
  if (active_row > 0) {
    mpLoginsCombo->SelectedIndex(active_row);
  } else {
    ShowLoginEditor(nullptr);
    SelectedLoginChanged.invoke(Ref<platform::Object>(this), nullptr);
  }
}

void Login::OnLoginsSelectionChanged(Sender, Ref<controls::SelectionChangedEventArgs> e) {
  // Setting the index to -1 adds no items and ends here: RemoveSelectedLogin and CancelLoginEditor
  // drop the selection this way without an announcement.
  if (!e || !e->AddedItems() || e->AddedItems()->Size() == 0) return;
  const std::int32_t index = mpLoginsCombo->SelectedIndex();
  HideError();
  Ref<CLoginData> record;
  if (index == 0) {
    if (mpUserImage) mpUserImage->Clear();
    ShowLoginEditor(nullptr);
  } else if ((record = RecordOfRow(index))) {
    SetPassword(record->Password());
    mpSavePassword->IsChecked(platform::box(record->SavePassword()));
    // root_logins_ is set whenever a record is found, because rows_ is filled only from it and
    // emptied when it is replaced.
    root_logins_->SetActiveLogin(record);
    if (mpUserImage) {
      mpUserImage->Avatar(platform::make<BigAvatarArgs>(record->AvatarUrl(), record->AvatarBigUrl(),
                                                        CContact::TazuDefaultBigAvatarUri()));
    }
  }
  SelectedLoginChanged.invoke(Ref<platform::Object>(this), record);
}

Ref<CLoginData> Login::GetSelectedLogin() const {
  return mpLoginsCombo ? RecordOfRow(mpLoginsCombo->SelectedIndex()) : nullptr;
}

// ---- the editor ----

void Login::EmptyPasswordBox(bool keep_record) {
  // While keep_password_ is set, OnPasswordChanged does not store the emptied text in the selected
  // record. The former value is put back so that an enclosing use keeps its setting.
  const bool before = keep_password_;
  keep_password_ = keep_record;
  mpUserPassword->Password(String());
  keep_password_ = before;
}

void Login::ShowLoginEditor(const Ref<CLoginData>& record) {
  m_editedLogin = record;
  // Marks the text as set by the program; OnEditLoginTextChanged would otherwise empty the
  // password box.
  filling_editor_ = true;
  mpEditLogin->Text(record ? record->Login() : String());
  filling_editor_ = false;
  login_screen::SetShown(mpLoginsCombo, false);
  login_screen::SetShown(mpEditLogin, true);
  static_cast<void>(mpEditLogin->Focus(xaml::FocusState::Programmatic));
  if (!record) {
    // The box now serves the new login: a record still selected keeps its
    // password.
    EmptyPasswordBox(true);
  } else {
    mpEditLogin->SelectionLength(0);
    mpEditLogin->SelectionStart(static_cast<std::int32_t>(mpEditLogin->Text().View().size()));
  }
}

void Login::AddNewLogin() { ShowLoginEditor(nullptr); }

void Login::EditSelectedLogin() {
  if (auto record = GetSelectedLogin()) ShowLoginEditor(record);
}

void Login::RemoveSelectedLogin() {
  const std::int32_t row = mpLoginsCombo->SelectedIndex();
  Ref<CLoginData> record = RecordOfRow(row);
  if (!record) return;
  auto list = root_logins_->Logins();
  for (std::uint32_t i = 0; i < list->Size(); ++i) {
    if (list->GetAt(i) == record) {
      list->RemoveAt(i);
      break;
    }
  }
  // Row 3 is rows_[2] here but item 3 in the combo box below, which also holds the entry without a
  // record.
  rows_.erase(rows_.begin() + (row - 1));
  // The row goes unselected first, so no other row is picked up on the way.
  mpLoginsCombo->SelectedIndex(-1);
  mpLoginsCombo->Items()->RemoveAt(static_cast<std::uint32_t>(row));
  // With nothing selected any more, this empties the box and changes no record.
  SetPassword(String());
}

void Login::ShowChoiceOrEditor() {
  const bool empty = StoredCount() == 0;
  login_screen::SetShown(mpLoginsCombo, !empty);
  login_screen::SetShown(mpEditLogin, empty);
}

void Login::CommitLoginEditor(Sender, RoutedArgs) { CommitLoginEditor(); }

void Login::CommitLoginEditor() {
  // Committing moves the selection and hides the editor, which can raise LostFocus and lead back
  // here; the flag makes such a nested call return at once. Each way out below has to clear it,
  // the early return after a failed CreateLoginData included.
  if (committing_ || !mpEditLogin) return;
  committing_ = true;
  const String text = TrimmedLogin(mpEditLogin->Text());
  if (text.IsEmpty()) {
    CancelLoginEditor();
  } else if (!root_logins_) {
    // No stored logins were handed over: nothing to add to.
  } else {
    auto list = root_logins_->Logins();
    // A login already stored is not added twice: a negative result leads to a new or renamed
    // record, any other just selects the existing row.
    const std::int32_t found = list->IndexOf(text);
    if (found < 0) {
      if (!m_editedLogin) {
        m_editedLogin = root_logins_->CreateLoginData(protocol_.IsEmpty() ? String(u"velkin") : protocol_);
        if (!m_editedLogin) {
          committing_ = false;
          return;
        }
        m_editedLogin->Login(text);
        m_editedLogin->SavePassword(IsBoxChecked(mpSavePassword));
        list->Append(m_editedLogin);
        AddRow(m_editedLogin->Login());
        rows_.push_back(m_editedLogin);
        // The new entry is the last: with two logins plus the first entry the size is 3 and the
        // index 2, which is rows_[1].
        mpLoginsCombo->SelectedIndex(static_cast<std::int32_t>(mpLoginsCombo->Items()->Size()) - 1);
        EmptyPasswordBox(false);
      } else {
        m_editedLogin->Login(text);
        const std::int32_t row = mpLoginsCombo->SelectedIndex();
        if (row > 0 && RecordOfRow(row) == m_editedLogin) {
          if (auto block = platform::as<controls::TextBlock>(mpLoginsCombo->Items()->GetAt(static_cast<std::uint32_t>(row)))) {
            block->Text(text);
          }
        }
      }
      // The member is emptied before the event, so a handler that opens the editor for another
      // record does not have its choice erased afterwards.
      Ref<CLoginData> edited = std::move(m_editedLogin);
      m_editedLogin = nullptr;
      SelectedLoginChanged.invoke(Ref<platform::Object>(this), edited);
    } else {
      // A list position is not a row number, so the record serves as the link: if only the first
      // stored record has no login, list position 1 is row 1.
      const std::int32_t row = RowOfRecord(list->GetAt(static_cast<std::uint32_t>(found)));
      if (row > 0) mpLoginsCombo->SelectedIndex(row);
      m_editedLogin = nullptr;
    }
  }
  ShowChoiceOrEditor();
  committing_ = false;
}

void Login::CancelLoginEditor() {
  m_editedLogin = nullptr;
  if (StoredCount() == 0) {
    login_screen::SetShown(mpLoginsCombo, false);
    login_screen::SetShown(mpEditLogin, true);
    return;
  }
  mpLoginsCombo->SelectedIndex(-1);
  login_screen::SetShown(mpLoginsCombo, true);
  login_screen::SetShown(mpEditLogin, false);
}

void Login::OnEditLoginKeyDown(Sender, KeyArgs e) {
  if (!e) return;
  const auto key = static_cast<std::int32_t>(e->Key());
  if (key == kEscapeKey) {
    CancelLoginEditor();
  } else if (key == kEnterKey) {
    CommitLoginEditor();
  }
}

void Login::OnEditLoginTextChanged(Sender, Ref<controls::TextChangedEventArgs>) {
  if (filling_editor_) return;
  // A password belongs to one login, so typing a different login empties the box.
  mpUserPassword->Password(String());
}

// ---- password, save-password, sign-in ----

void Login::SetPassword(const String& text) { mpUserPassword->Password(text); }

void Login::OnPasswordChanged(Sender, RoutedArgs) {
  HideError();
  if (keep_password_) return;
  // The record follows each change, so RequestLogin passes no password along.
  if (auto record = GetSelectedLogin()) record->Password(mpUserPassword->Password());
}

void Login::OnPasswordKeyDown(Sender, KeyArgs e) {
  if (!e) return;
  const auto key = static_cast<std::int32_t>(e->Key());
  // Enter counts only when nothing else has handled it, the other key in either case; marking it
  // handled keeps the press from being acted on again.
  if (key == kExecuteKey || (key == kEnterKey && !e->Handled())) {
    RequestLogin(nullptr, nullptr);
    e->Handled(true);
  }
}

void Login::OnSavePasswordClick(Sender, RoutedArgs) {
  // Takes effect at once for a selected record; for a new login CommitLoginEditor reads the box
  // when it creates the record.
  if (auto record = GetSelectedLogin()) record->SavePassword(IsBoxChecked(mpSavePassword));
}

void Login::RequestLogin(Sender, RoutedArgs) {
  // The event carries no record, and without a stored login there is nothing to sign in with.
  if (StoredCount() == 0) return;
  LoginRequested.invoke(Ref<platform::Object>(this), nullptr);
}

// ---- the other ways in ----

void Login::OnForgetPointerEntered(Sender, PointerArgs) { SetHandCursor(); }
void Login::OnForgetPointerExited(Sender, PointerArgs) { SetArrowCursor(); }

// Numbers follow the providers: 0 is Facebook, 1 Brelloc. The snapped view is left before
// listeners hear of the request.
void Login::RequestExternalLogin(std::int32_t service) {
  LeaveSnappedView();
  ExternalLoginRequested.invoke(Ref<platform::Object>(this), platform::make<ExternalLoginArgs>(service));
}

void Login::OnBrellocClick(Sender, RoutedArgs) { RequestExternalLogin(1); }
void Login::OnFacebookClick(Sender, RoutedArgs) { RequestExternalLogin(0); }

void Login::OnPhoneClick(Sender, RoutedArgs) {
  LeaveSnappedView();
  if (auto frame = login_screen::RootFrame()) {
    static_cast<void>(frame->Navigate(String(kTazuPhoneRegistrationPageType), nullptr));
  }
}

void Login::OnSignUpClick(Sender, RoutedArgs) {
  // The address is handed to the system to open, and the result is not waited for.
  static_cast<void>(platform::system::Launcher::LaunchUriAsync(platform::make<platform::Uri>(SignUpUrl())));
}

// ---- errors ----

void Login::SetInputBackgrounds(const Ref<xaml::media::Brush>& brush) {
  if (mpLoginsCombo) mpLoginsCombo->Background(brush);
  if (mpUserPassword) mpUserPassword->Background(brush);
}

void Login::MarkErrorFields() {
  // Alpha 0xB4 is 180 of 255, about 71 percent, so the reddish tint lets what lies behind show
  // through; HideError puts opaque white back.
  SetInputBackgrounds(platform::make<xaml::media::SolidColorBrush>(xaml::Color::FromArgb(0xB4, 0xE7, 0x9D, 0x8E)));
}

// Runs on each password change and on picking a row, so an error has to be shown after the
// password box or the selection is set, or it vanishes again.
void Login::HideError() {
  SetInputBackgrounds(platform::make<xaml::media::SolidColorBrush>(xaml::Color::FromArgb(0xFF, 0xFF, 0xFF, 0xFF)));
  login_screen::SetShown(mpErrorField, false);
  if (mpErrorField) mpErrorField->Text(String());
}

void Login::ShowErrorText(const String& text) {
  login_screen::SetShown(mpErrorField, true);
  if (mpErrorField) mpErrorField->Text(text);
}

}  // namespace GUI
