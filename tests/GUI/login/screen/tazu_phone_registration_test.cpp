// The Tazu phone sign-in page: the number and country tables, the two
// steps' outcomes, and end to end through the real GUI dispatcher and root
// dispatcher to a test session of the Tazu network.
#include <string>

#include "GUI/app/contact_info_requests.h"
#include "GUI/app/resource_texts.h"
#include "GUI/login/login_screen_types.h"
#include "GUI/login/tazu_phone_registration_page.h"
#include "GUI/login/velkin_registration_api_page.h"
#include "GUI/model/event_args.h"
#include "core/dispatcher/requests/phone_registration_data.h"
#include "platform/resources/geographic_region.h"
#include "tests/GUI/login/screen/login_screen_fixture.h"

namespace login_screen_test {
namespace {

using GUI::CPhoneRegistrationEventArgs;
using GUI::CPhoneRegistrationRequest;
using GUI::TazuPhoneRegistrationPage;
using platform::ui::viewmanagement::ApplicationViewState;

// Drives the real phone sign-in page in two ways. Most tests raise the running request's result by
// hand through Answer, which exercises the page alone; the last test lets requests travel to a
// test session and answers there. The base constructor has already registered TargetPage under
// this page's type name, so the real page is registered afterwards, in this constructor, and must
// be in place before Show navigates to it.
class TazuPhonePageTest : public LoginScreenTest {
 protected:
  TazuPhonePageTest() {
    xaml::TypeActivator::Register(GUI::kTazuPhoneRegistrationPageType,
                                  [] { return make<TazuPhoneRegistrationPage>(); });
    platform::globalization::SetHomeRegion(u"zz");  // no home country unless a test sets one
  }
  ~TazuPhonePageTest() override { platform::globalization::SetHomeRegion(String()); }

  // The page shown over the login page, its country list loaded.
  Ref<TazuPhoneRegistrationPage> Show() {
    rig_.Start();
    rig_.Gui().SetLanguage(u"en-US");  // the country file read is Countries_en
    // The login page goes in first so that the frame has a page to go back to, which
    // SnappingGoesBack depends on.
    ShowLoginPage();
    Frame()->Navigate(String(GUI::kTazuPhoneRegistrationPageType), nullptr);
    rig_.Settle();
    driver_.RunIdle();
    auto p = platform::as<TazuPhoneRegistrationPage>(Frame()->Content());
    // The cast gives null if the frame shows another page. The wait is then skipped and null is
    // returned, which is why callers assert the result before using it.
    if (p) {
      EXPECT_TRUE(PumpWindowUntil([&] { return p->CountryData()->Size() > 0; }));
    }
    return p;
  }
  // Replaces the whole text in one step, not key by key, so an empty string clears the box.
  static void Type(const Ref<GUI::ValidatableTextBoxControl>& box, const char16_t* text) { box->Text(String(text)); }
  static String CountryOf(const Ref<TazuPhoneRegistrationPage>& p) {
    auto c = platform::as<GUI::CCountryItem>(p->mpSelectCountry->SelectedItem());
    // With nothing selected, a marker text is returned, so a table row can expect "no country"
    // like any other value.
    return c ? c->Alpha2Code() : String(u"<none>");
  }
  // Raises the running request's result.
  static void Answer(const Ref<TazuPhoneRegistrationPage>& p, bool ok, std::int32_t code,
                     Ref<CPhoneRegistrationRequest> next = nullptr) {
    auto args = make<CPhoneRegistrationEventArgs>();
    args->Succeeded(ok);
    args->ErrorCode(code);
    args->Request(std::move(next));
    // A fatal check here leaves just this helper, not the calling test.
    ASSERT_TRUE(p->RunningRequest());
    p->RunningRequest()->ResultReceived.invoke(p->RunningRequest(), args);
  }
  // Takes the page to its second step: a successful answer that carries a follow-up request opens
  // the code field. The clock is then moved on because the field's height is not read until its
  // change has had time to run.
  void OpenCodeField(const Ref<TazuPhoneRegistrationPage>& p) {
    Type(p->mpPhoneNumber, u"+79001234567");
    driver_.Click(p->mpSubmitButton);
    Answer(p, true, 0, make<CPhoneRegistrationRequest>());
    driver_.AdvanceClock(2000);
  }
};

TEST_F(TazuPhonePageTest, NumberAndCountry) {
  auto p = Show();
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->mpSubmitButton->IsEnabled());
  EXPECT_FALSE(p->mpOkButton->IsEnabled());
  EXPECT_EQ(p->mpSmsAnswerField->Height(), 0);
  // A bare digit gets its plus sign added, and the caret must land behind both characters, at 2,
  // so that typing can go on at the end.
  Type(p->mpPhoneNumber, u"7");
  EXPECT_EQ(p->mpPhoneNumber->Text(), u"+7");
  EXPECT_EQ(p->mpPhoneNumber->mpText->SelectionStart(), 2);
  Type(p->mpPhoneNumber, u"");
  Type(p->mpPhoneNumber, u"+");
  EXPECT_EQ(p->mpPhoneNumber->Text(), u"+");
  EXPECT_FALSE(p->mpSubmitButton->IsEnabled());

  struct Case {
    const char16_t* text;
    const char16_t* country;
    // Validity is separate from the country found: "+4912345678" selects de yet is too short with
    // 10 digits, while "+71234567890" passes with 11. Brackets, spaces and dashes do not count as
    // digits, so "+49 (123) 456-78-90" has 12.
    bool valid;
  } cases[] = {
      {u"+491234567890", u"de", true},        {u"+4912345678", u"de", false},  // 10 digits after "+"
      {u"+71234567890", u"ru", true},         {u"+3801234567890", u"ua", true},
      {u"+9991234567890", u"<none>", true},  // valid, but no country: Submit stays off
      {u"4912345678901", u"<none>", true},   {u"+49 (123) 456-78-90", u"de", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.text).ToUtf8());
    Type(p->mpPhoneNumber, c.text);
    EXPECT_EQ(p->mpPhoneNumber->Text(), c.text);  // a code found does not rewrite the number
    EXPECT_EQ(CountryOf(p), c.country);
    EXPECT_EQ(p->mpPhoneNumber->IsValid(), c.valid);
    // Submit needs both conditions. "+9991234567890" is valid without a country and "+4912345678"
    // has a country without being valid; each leaves the button off. View() makes this a
    // comparison of text, not of pointers.
    EXPECT_EQ(p->mpSubmitButton->IsEnabled(), c.valid && String(c.country).View() != u"<none>");
  }
  Type(p->mpPhoneNumber, u"+4912345678");
  EXPECT_EQ(p->mpPhoneNumber->ErrorText(), LoadResourceString(u"phone_number_not_valid"));
  Type(p->mpPhoneNumber, u"");
  EXPECT_TRUE(p->mpPhoneNumber->IsValid());
  EXPECT_FALSE(p->mpSubmitButton->IsEnabled());

  // Choosing a country writes its code.
  std::int32_t de = -1;
  // The position in the data's list is used below as the selector's index, so the two must keep
  // the same order. If de is missing, the index stays at -1 and the assertion stops the test.
  for (std::uint32_t i = 0; i < p->CountryData()->Items()->Size(); ++i) {
    auto c = platform::as<GUI::CCountryItem>(p->CountryData()->Items()->GetAt(i));
    if (c && c->Alpha2Code() == u"de") de = static_cast<std::int32_t>(i);
  }
  ASSERT_GE(de, 0);
  // Starting from a Russian number makes de a real change of selection, and shows that the choice
  // replaces the entire number: "+79001234567" becomes "+49", with the caret at 3.
  Type(p->mpPhoneNumber, u"+79001234567");
  p->mpSelectCountry->SelectedIndex(de);  // the user's choice
  EXPECT_EQ(p->mpPhoneNumber->Text().ToUtf8(), "+49");
  EXPECT_EQ(p->mpPhoneNumber->mpText->SelectionStart(), 3);
  // A Submit with a valid number but no country sends nothing.
  Type(p->mpPhoneNumber, u"+9991234567890");
  // The button is off in this state, so the handler is called directly to test its own check.
  p->OnSubmitClick(nullptr, nullptr);
  EXPECT_FALSE(p->RunningRequest());
}

TEST_F(TazuPhonePageTest, TheHomeCountryIsChosenWhenTheListArrives) {
  // Must be set before Show, which waits for the country list to load; the home country is picked
  // at that point.
  platform::globalization::SetHomeRegion(u"de");
  auto p = Show();
  ASSERT_TRUE(p);
  EXPECT_EQ(CountryOf(p), u"de");
  EXPECT_EQ(p->mpPhoneNumber->Text(), u"+49");
}

TEST_F(TazuPhonePageTest, ResultsMarkTheRightBox) {
  auto p = Show();
  ASSERT_TRUE(p);
  struct Case {
    std::int32_t code;
    bool number_marked;
    // The text expected in the number box; null means the result belongs to no box and the general
    // error is shown instead.
    const char16_t* key;
  } cases[] = {{2, true, u"phone_number_no_sms"}, {3, true, u"phone_number_not_valid"}, {0, false, nullptr},
               {7, false, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The previous round left this same number in the box, perhaps marked as invalid. Emptying it
    // first makes the next line a real edit and starts the round unmarked.
    Type(p->mpPhoneNumber, u"");
    Type(p->mpPhoneNumber, u"+79001234567");
    ASSERT_TRUE(p->mpSubmitButton->IsEnabled());
    driver_.Click(p->mpSubmitButton);
    EXPECT_EQ(p->mpTopProgress->Visibility(), xaml::Visibility::Visible);
    EXPECT_FALSE(p->mpSubmitButton->IsEnabled());  // no second SMS while one is asked for
    Answer(p, false, c.code);
    EXPECT_EQ(p->mpTopProgress->Visibility(), xaml::Visibility::Collapsed);
    EXPECT_TRUE(p->mpTopProgress->ShowPaused());
    EXPECT_EQ(!p->mpPhoneNumber->IsValid(), c.number_marked);
    if (c.key) {
      EXPECT_EQ(p->mpPhoneNumber->ErrorText(), LoadResourceString(c.key));
      EXPECT_TRUE(p->mpPhoneNumber->IsErrorShown());
      EXPECT_EQ(p->mpError->Visibility(), xaml::Visibility::Collapsed);
    } else {
      EXPECT_EQ(p->mpError->Visibility(), xaml::Visibility::Visible);
      EXPECT_EQ(p->mpErrorText->Text(), LoadResourceString(u"mpRegistrationFailText"));
    }
  }
  // Code step: a wrong code marks the code box.
  OpenCodeField(p);
  // The last table row, code 7, left the general error showing, so this proves that a new Submit
  // hides it.
  EXPECT_EQ(p->mpError->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(p->mpSmsAnswerField->Height(), TazuPhoneRegistrationPage::kAnswerFieldHeight);
  Type(p->mpReceivedSmsCode, u"1234");
  EXPECT_TRUE(p->mpOkButton->IsEnabled());
  p->OnOkClick(nullptr, nullptr);
  // OK stays off while the code is being checked, as Submit does during the first step.
  EXPECT_FALSE(p->mpOkButton->IsEnabled());
  EXPECT_TRUE(p->AuthorisationRequest()->SavePassword());
  EXPECT_EQ(p->AuthorisationRequest()->AuthCode(), u"1234");
  Answer(p, false, 1);
  EXPECT_FALSE(p->mpReceivedSmsCode->IsValid());
  EXPECT_EQ(p->mpReceivedSmsCode->ErrorText(), LoadResourceString(u"sms_code_not_valid"));
  // Editing the number closes the field and clears the invalid code.
  Type(p->mpPhoneNumber, u"+7900123456");
  driver_.AdvanceClock(2000);
  EXPECT_EQ(p->mpSmsAnswerField->Height(), 0);
  EXPECT_TRUE(p->mpReceivedSmsCode->IsValid());
  EXPECT_EQ(p->mpReceivedSmsCode->Text(), u"");
  EXPECT_FALSE(p->mpOkButton->IsEnabled());
}

TEST_F(TazuPhonePageTest, BothSignUpPagesAreInTheTypeTableWithTheirCountryData) {
  platform::xaml::markup::XamlTypeRegistry registry;
  GUI::RegisterLoginScreenTypes(registry);
  for (const char16_t* type : {TazuPhoneRegistrationPage::kTypeName, GUI::VelkinRegistrationApiPage::kTypeName}) {
    SCOPED_TRACE(String(type).ToUtf8());
    auto t = registry.GetXamlType(type);
    ASSERT_TRUE(t && t->activator);
    EXPECT_EQ(t->base_type, u"Windows.UI.Xaml.Controls.Page");
    auto made = t->activator();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetRuntimeClassName(), String(type));
    auto member = registry.FindMember(type, u"CountryData");
    ASSERT_TRUE(member && member->getter);
    EXPECT_EQ(member->type, u"GUI.CCountryData");
    EXPECT_FALSE(member->setter) << "read-only";
    // Each cast gives null for the other page type, so exactly one of the two lines fills this in.
    Ref<platform::Object> data;
    if (auto phone = platform::as<TazuPhoneRegistrationPage>(made)) data = phone->CountryData();
    if (auto api = platform::as<GUI::VelkinRegistrationApiPage>(made)) data = api->CountryData();
    ASSERT_TRUE(data);
    // The table's getter must hand out the page's own country data, not a second list.
    EXPECT_EQ(member->getter(made), data);
  }
}

TEST_F(TazuPhonePageTest, SnappingGoesBack) {
  auto p = Show();
  ASSERT_TRUE(p);
  driver_.SetViewState(ApplicationViewState::Snapped);
  rig_.Settle();
  EXPECT_TRUE(platform::as<GUI::LoginPage>(Frame()->Content()));
}

TEST_F(TazuPhonePageTest, BothStepsThroughTheCore) {
  auto p = Show();
  ASSERT_TRUE(p);
  Type(p->mpPhoneNumber, u"+79001234567");
  // Read before Submit, while the typed number alone has decided the selection.
  const auto ru = CountryOf(p);
  driver_.Click(p->mpSubmitButton);
  // Lets the request cross from the GUI to the root dispatcher; the session is looked up after
  // that.
  rig_.Settle();
  auto session = rig_.Session(u"+79001234567", u"tazu");
  ASSERT_TRUE(session);
  auto sms = session->Record<XOBRA_PhoneRegistrationData>("PhoneRegistration");
  ASSERT_TRUE(sms);
  EXPECT_EQ(sms->GetStage(), XOBRA_PhoneRegistrationData::kStageRequestSms);
  EXPECT_EQ(sms->GetPhone().ToPlatformString(), u"+79001234567");
  // The country code travels without the plus sign, while the phone number keeps it.
  EXPECT_EQ(sms->GetCountryCode().ToPlatformString(), u"7");
  EXPECT_EQ(ru, u"ru");  // the list's last country of code 7

  // An answer without a transaction id ends the step as a failure: the
  // page shows its error and can ask again.
  rig_.OnRoot([&] { ASSERT_TRUE(session->AnswerKept("PhoneRegistration", {})); });
  rig_.Settle();
  EXPECT_FALSE(p->RunningRequest());
  EXPECT_FALSE(p->AuthorisationRequest());
  EXPECT_EQ(p->mpError->Visibility(), xaml::Visibility::Visible);
  EXPECT_EQ(p->mpErrorText->Text(), LoadResourceString(u"mpRegistrationFailText"));
  EXPECT_EQ(p->mpTopProgress->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_TRUE(p->mpPhoneNumber->IsValid());
  EXPECT_EQ(p->mpSmsAnswerField->Height(), 0);
  ASSERT_TRUE(p->mpSubmitButton->IsEnabled());
  ASSERT_TRUE(driver_.Click(p->mpSubmitButton));
  rig_.Settle();
  EXPECT_EQ(p->mpError->Visibility(), xaml::Visibility::Collapsed);
  // Looked up again after the second Submit, so that the answer goes to the session now found for
  // this number.
  session = rig_.Session(u"+79001234567", u"tazu");
  ASSERT_TRUE(session);

  container_test::TestSession::Answer ok;
  ok.fill = [](XOBRA_CBaseOperationData& r) {
    // The callback receives the base type; the cast holds because the answered record is the
    // "PhoneRegistration" one.
    auto& data = static_cast<XOBRA_PhoneRegistrationData&>(r);
    data.SetTransactionId(u"tx-9");
  };
  rig_.OnRoot([&] { ASSERT_TRUE(session->AnswerKept("PhoneRegistration", ok)); });
  rig_.Settle();
  driver_.AdvanceClock(2000);
  EXPECT_EQ(p->mpSmsAnswerField->Height(), TazuPhoneRegistrationPage::kAnswerFieldHeight);
  // This was null after the failed answer above. An answer with a transaction id is what creates
  // the second step's request.
  ASSERT_TRUE(p->AuthorisationRequest());

  Type(p->mpReceivedSmsCode, u"4321");
  p->OnOkClick(nullptr, nullptr);
  rig_.Settle();
  // The SMS step's success logged the number in: its session is a new one.
  session = rig_.Session(u"+79001234567", u"tazu");
  ASSERT_TRUE(session);
  auto code = session->Record<XOBRA_PhoneRegistrationData>("PhoneRegistration");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->GetStage(), XOBRA_PhoneRegistrationData::kStageAuthorise);
  EXPECT_EQ(code->GetAuthCode().ToPlatformString(), u"4321");
  // The id given in the SMS answer comes back here in a different session, so it must have been
  // carried over by the second step's request.
  EXPECT_EQ(code->GetTransactionId().ToPlatformString(), u"tx-9");
  EXPECT_TRUE(code->IsSavePassword());

  container_test::TestSession::Answer wrong;
  wrong.code = XOBRA_PhoneRegistrationData::kErrorWrongCode;
  rig_.OnRoot([&] { ASSERT_TRUE(session->AnswerKept("PhoneRegistration", wrong)); });
  rig_.Settle();
  EXPECT_FALSE(p->mpReceivedSmsCode->IsValid());
  EXPECT_EQ(p->mpReceivedSmsCode->ErrorText(), LoadResourceString(u"sms_code_not_valid"));
  // A wrong code marks the code box alone; the number is still good.
  EXPECT_TRUE(p->mpPhoneNumber->IsValid());
}

}  // namespace
}  // namespace login_screen_test
