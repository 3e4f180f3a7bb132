// The login control on a real login page: rows, the editor, the password
// fields, the sign-in request, the other ways in and the error colour.
#include <string>
#include <vector>

#include "GUI/app/resource_texts.h"
#include "GUI/model/contact.h"
#include "platform/core/box.h"
#include "platform/xaml/media/media.h"
#include "tests/GUI/login/screen/login_screen_fixture.h"

namespace login_screen_test {
namespace {

using GUI::CLoginData;
using GUI::Login;
using platform::ui::viewmanagement::ApplicationView;
using platform::ui::viewmanagement::ApplicationViewState;
using Names = std::vector<std::string>;

class LoginControlTest : public LoginScreenTest {
 protected:
  ~LoginControlTest() override { *live_ = false; }
  // Shows the page and records the control's events.
  Ref<Login> ShowControl() {
    page_ = ShowLoginPage();
    EXPECT_TRUE(page_);
    auto control = page_->mpLoginControl;
    auto live = live_;
    control->SelectedLoginChanged.add([this, live](const Ref<platform::Object>& sender, const Ref<CLoginData>& d) {
      if (!*live) return;  // the fixture is going
      EXPECT_EQ(sender.get(), static_cast<platform::Object*>(page_->mpLoginControl.get()));
      selected_.push_back(d ? d->Login().ToUtf8() : "<null>");
    });
    control->LoginRequested.add([this, live](const Ref<platform::Object>&, const Ref<platform::Object>& e) {
      if (!*live) return;
      EXPECT_FALSE(e);
      ++requests_;
    });
    control->ExternalLoginRequested.add(
        [this, live](const Ref<platform::Object>&, const Ref<GUI::ExternalLoginArgs>& e) {
          if (*live) services_.push_back(e->Provider);
        });
    return control;
  }
  static Names Rows(const Ref<Login>& control) {
    Names out;
    auto items = control->mpLoginsCombo->Items();
    for (std::uint32_t i = 0; i < items->Size(); ++i) {
      auto block = platform::as<xaml::controls::TextBlock>(items->GetAt(i));
      out.push_back(block ? block->Text().ToUtf8() : "?");
    }
    return out;
  }
  static bool Editing(const Ref<Login>& control) {
    return control->mpEditLogin->Visibility() == xaml::Visibility::Visible &&
           control->mpLoginsCombo->Visibility() == xaml::Visibility::Collapsed;
  }
  static void Key(const Ref<Login>& control, bool password_box, xaml::input::VirtualKey key, bool handled = false) {
    auto args = make<xaml::input::KeyRoutedEventArgs>();
    args->Key(key);
    args->Handled(handled);
    if (password_box) {
      control->OnPasswordKeyDown(nullptr, args);
    } else {
      control->OnEditLoginKeyDown(nullptr, args);
    }
  }
  static void Commit(const Ref<Login>& control, const char16_t* text) {
    control->mpEditLogin->Text(String(text));
    Key(control, false, xaml::input::VirtualKey::Enter);
  }
  std::vector<std::string> Logins() {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < Stored()->Logins()->Size(); ++i) {
      auto r = Stored()->Logins()->GetAt(i);
      out.push_back(r->GetProtocol().ToUtf8() + ":" + r->Login().ToUtf8() + (r->Active() ? "*" : ""));
    }
    return out;
  }

  std::shared_ptr<bool> live_ = std::make_shared<bool>(true);
  Ref<GUI::LoginPage> page_;
  Names selected_;
  int requests_ = 0;
  std::vector<std::int32_t> services_;
};

TEST_F(LoginControlTest, RowsFollowTheRecordsAndTheLastActiveIsSelected) {
  auto ann = AddStored(u"ann", u"Ann", true, u"pa");
  AddStored(u"", u"ghost", true);  // no row
  auto bob = AddStored(u"bob", u"bob", false, u"pb");
  auto carl = AddStored(u"carl", u"Carl C", true, u"pc");
  auto control = ShowControl();
  EXPECT_EQ(Rows(control), (Names{"Add a new login", "ann (Ann)", "bob", "carl (Carl C)"}));
  // The caption and the sign-up entry read their texts; the other entries
  // are collapsed.
  EXPECT_EQ(control->mpLoginTextCaption->Text(), LoadResourceString(u"Login_LoginTextCaption"));
  EXPECT_EQ(control->mpLoginWithEmailButtonText->Text(), LoadResourceString(u"VelkinRegisterButtonText"));
  EXPECT_EQ(control->mpLoginWithFacebook->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(control->mpLoginWithEmail->Margin().Top, 50);
  // Row 3 (carl) is selected: its fields are filled and it alone is active.
  EXPECT_EQ(control->mpLoginsCombo->SelectedIndex(), 3);
  EXPECT_EQ(control->GetSelectedLogin(), carl);
  EXPECT_EQ(control->mpUserPassword->Password(), u"pc");
  EXPECT_TRUE(carl->Active());
  EXPECT_FALSE(ann->Active());
  ASSERT_TRUE(control->mpUserImage->Avatar());
  EXPECT_EQ(control->mpUserImage->Avatar()->DefaultBigAvatarUrl(), GUI::CContact::TazuDefaultBigAvatarUri());
  // Row 2 stands for bob although a record without a row lies before it.
  control->mpLoginsCombo->SelectedIndex(2);
  EXPECT_EQ(control->GetSelectedLogin(), bob);
  EXPECT_TRUE(bob->Active());
  EXPECT_EQ(control->mpUserPassword->Password(), u"pb");
  EXPECT_EQ(selected_.back(), "bob");
  // Removing it removes bob, not the record before it.
  control->RemoveSelectedLogin();
  EXPECT_EQ(Logins(), (std::vector<std::string>{"velkin:ann", "velkin:", "velkin:carl"}));
  EXPECT_EQ(Rows(control), (Names{"Add a new login", "ann (Ann)", "carl (Carl C)"}));
  EXPECT_EQ(bob->Password(), u"pb");
  // The other rows still select their own records.
  control->mpLoginsCombo->SelectedIndex(2);
  EXPECT_EQ(control->GetSelectedLogin(), carl);
  EXPECT_EQ(control->mpUserPassword->Password(), u"pc");
}

TEST_F(LoginControlTest, WithoutAnActiveLoginTheEditorOpensAndNothingIsSelected) {
  AddStored(u"ann", u"", false, u"pa");
  auto control = ShowControl();
  EXPECT_TRUE(Editing(control));
  EXPECT_FALSE(control->GetSelectedLogin());
  EXPECT_EQ(page_->mpEditLoginButton->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(page_->mpDeleteLoginButton->Visibility(), xaml::Visibility::Collapsed);
  // Row 0 opens the editor too.
  control->mpLoginsCombo->SelectedIndex(1);
  EXPECT_EQ(page_->mpEditLoginButton->Visibility(), xaml::Visibility::Visible);
  control->mpLoginsCombo->SelectedIndex(0);
  EXPECT_TRUE(Editing(control));
  EXPECT_EQ(page_->mpDeleteLoginButton->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(selected_, (Names{"ann", "<null>"}));
}

struct CommitCase {
  const char* name;
  const char16_t* typed;
  std::vector<std::string> logins;  // afterwards
  std::string selected;             // the selected record's login, "" for none
  bool editing;
};

TEST_F(LoginControlTest, CommittingTheEditor) {
  const CommitCase cases[] = {
      {"trimmed new login", u"  dan \t", {"velkin:ann", "tazu:123", "velkin:dan*"}, "dan", false},
      {"blanks cancel", u"   ", {"velkin:ann*", "tazu:123"}, "", false},
      {"a stored login is selected", u"123", {"velkin:ann", "tazu:123*"}, "123", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stored()->Logins()->Clear();
    AddStored(u"ann", u"", true, u"pa");
    AddStored(u"123", u"", false, u"pt", u"tazu");
    auto control = ShowControl();
    control->AddNewLogin();
    ASSERT_TRUE(Editing(control));
    Commit(control, c.typed);
    EXPECT_EQ(Logins(), c.logins);
    auto selected = control->GetSelectedLogin();
    EXPECT_EQ(selected ? selected->Login().ToUtf8() : "", c.selected);
    EXPECT_EQ(Editing(control), c.editing);
  }
  // A new record keeps the save-password box's state and an empty password.
  auto control = page_->mpLoginControl;
  control->mpSavePassword->IsChecked(platform::box(true));
  control->AddNewLogin();
  Commit(control, u"eve");
  auto eve = control->GetSelectedLogin();
  ASSERT_TRUE(eve);
  EXPECT_EQ(eve->GetProtocol(), u"velkin");
  EXPECT_TRUE(eve->SavePassword());
  EXPECT_TRUE(eve->Password().IsEmpty());
  EXPECT_EQ(Rows(control).back(), "eve");
  EXPECT_EQ(selected_.back(), "eve");
}

TEST_F(LoginControlTest, RenamingKeepsTheRecordAndEscapeKeepsThePassword) {
  AddStored(u"ann", u"Ann", false, u"pa");
  auto bob = AddStored(u"bob", u"Bobby", true, u"pb", u"tazu");
  auto control = ShowControl();
  // Opening the editor on a stored login and leaving it with Escape keeps
  // its password.
  control->EditSelectedLogin();
  ASSERT_TRUE(Editing(control));
  EXPECT_EQ(control->mpEditLogin->Text(), u"bob");
  EXPECT_EQ(control->mpEditLogin->SelectionStart(), 3);
  Key(control, false, xaml::input::VirtualKey::Escape);
  EXPECT_FALSE(Editing(control));
  EXPECT_EQ(bob->Password(), u"pb");
  // So does Add then Escape.
  control->mpLoginsCombo->SelectedIndex(2);
  control->AddNewLogin();
  Key(control, false, xaml::input::VirtualKey::Escape);
  EXPECT_EQ(bob->Password(), u"pb");
  // Renaming: same record, network and place; the row loses the nick.
  control->mpLoginsCombo->SelectedIndex(2);
  control->EditSelectedLogin();
  Commit(control, u" robert ");
  ASSERT_EQ(Stored()->Logins()->Size(), 2u);
  EXPECT_EQ(Stored()->Logins()->GetAt(1), bob);
  EXPECT_EQ(bob->Login(), u"robert");
  EXPECT_EQ(bob->GetProtocol(), u"tazu");
  EXPECT_EQ(Rows(control), (Names{"Add a new login", "ann (Ann)", "robert"}));
  EXPECT_EQ(selected_.back(), "robert");
  // Typing in the editor empties the selected login's password.
  control->mpLoginsCombo->SelectedIndex(2);
  control->EditSelectedLogin();
  ASSERT_TRUE(driver_.Focus(control->mpEditLogin));
  driver_.TypeText(control->mpEditLogin, u"x");
  EXPECT_TRUE(bob->Password().IsEmpty());
}

TEST_F(LoginControlTest, PasswordSavePasswordAndTheSignInRequest) {
  auto ann = AddStored(u"ann", u"", true, u"");
  auto control = ShowControl();
  // Typing the password and ticking the box change the selected record.
  ASSERT_TRUE(driver_.Focus(control->mpUserPassword));
  driver_.TypeText(control->mpUserPassword, u"secret");
  EXPECT_EQ(ann->Password(), u"secret");
  control->mpSavePassword->IsChecked(platform::box(true));
  control->OnSavePasswordClick(nullptr, nullptr);
  EXPECT_TRUE(ann->SavePassword());
  // Enter not yet handled and Execute ask to sign in; a handled Enter and
  // other keys do not.
  // (The page is left first, so only the control's own requests count.)
  Frame()->Navigate(String(u"GUI.Elsewhere"), nullptr);
  rig_.Settle();
  Key(control, true, xaml::input::VirtualKey::Enter, true);
  Key(control, true, xaml::input::VirtualKey::A);
  EXPECT_EQ(requests_, 0);
  Key(control, true, xaml::input::VirtualKey::Enter);
  Key(control, true, static_cast<xaml::input::VirtualKey>(Login::kExecuteKey), true);
  EXPECT_EQ(requests_, 2);
  // With no stored login nothing is asked.
  control->RemoveSelectedLogin();
  EXPECT_EQ(Stored()->Logins()->Size(), 0u);
  ASSERT_TRUE(driver_.Click(control->mpLoginButton));
  EXPECT_EQ(requests_, 2);
}

TEST_F(LoginControlTest, TheOtherWaysIn) {
  auto control = ShowControl();
  driver_.SetViewState(ApplicationViewState::Snapped);
  const int tries = ApplicationView::TryUnsnapCount();
  control->OnBrellocClick(nullptr, nullptr);
  EXPECT_EQ(ApplicationView::TryUnsnapCount(), tries + 1);
  driver_.SetViewState(ApplicationViewState::Snapped);
  control->OnFacebookClick(nullptr, nullptr);
  EXPECT_EQ(services_, (std::vector<std::int32_t>{1, 0}));
  // The sign-up entry and the reminder link are https addresses on the
  // mail site.
  control->OnSignUpClick(nullptr, nullptr);
  EXPECT_EQ(launcher_->Launched(), (std::vector<std::string>{"https://e.velkin.net/cgi-bin/signup"}));
  EXPECT_EQ(control->mpForgetButton->NavigateUri().ToUtf8().rfind("https://e.velkin.net/cgi-bin/passremind?lang=", 0), 0u);
  // The phone entry shows the phone sign-up page.
  control->OnPhoneClick(nullptr, nullptr);
  rig_.Settle();
  EXPECT_EQ(rig_.Page(), "GUI.TazuPhoneRegistrationPage");
}

TEST_F(LoginControlTest, ErrorsColourTheFieldsUntilTheNextEdit) {
  AddStored(u"ann", u"", true, u"pa");
  auto control = ShowControl();
  control->ShowErrorText(u"wrong");
  control->MarkErrorFields();
  EXPECT_EQ(control->mpErrorField->Visibility(), xaml::Visibility::Visible);
  EXPECT_EQ(control->mpErrorField->Text(), u"wrong");
  for (const auto& brush : {control->mpLoginsCombo->Background(), control->mpUserPassword->Background()}) {
    auto solid = platform::as<xaml::media::SolidColorBrush>(brush);
    ASSERT_TRUE(solid);
    EXPECT_EQ(solid->Color(), xaml::Color::FromArgb(0xB4, 0xE7, 0x9D, 0x8E));
  }
  driver_.TypeText(control->mpUserPassword, u"x");
  EXPECT_EQ(control->mpErrorField->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_TRUE(control->mpErrorField->Text().IsEmpty());
  auto white = platform::as<xaml::media::SolidColorBrush>(control->mpUserPassword->Background());
  ASSERT_TRUE(white);
  EXPECT_EQ(white->Color(), xaml::Color::FromArgb(0xFF, 0xFF, 0xFF, 0xFF));
}

}  // namespace
}  // namespace login_screen_test
