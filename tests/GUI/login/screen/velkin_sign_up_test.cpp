// The Velkin sign-up form: the body written by hand, the form page's checks
// and choices, and the request against a loopback HTTPS server (test CA),
// with the real GUI dispatcher and the test driver's window and clock.
#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/login/velkin_registration_api_page.h"
#include "GUI/model/event_args.h"
#include "platform/core/box.h"
#include "platform/data/json.h"
#include "platform/net/stream_socket.h"
#include "platform/resources/locale.h"
#include "tests/GUI/login/screen/login_screen_fixture.h"
#include "tests/servers/form_request.h"
#include "tests/servers/http_test_server.h"
#include "tests/servers/test_pki.h"
#include "tests/support/require_tool.h"

namespace login_screen_test {
namespace {

using GUI::BuildVelkinSignUpBody;
using GUI::VelkinRegistrationApiPage;
using GUI::VelkinSignUpData;
using velkin_test::FormDecode;
using velkin_test::HttpRequestRecord;
using velkin_test::HttpTestServer;
using velkin_test::SplitFormParams;

// Expected values in these tests are plain UTF-8 byte strings, so the body goes from XOBRA_CString
// through String to UTF-8 before it is compared.
std::string Utf8(const XOBRA_CString& s) { return String(s.View()).ToUtf8(); }

// The decoded value of `name` in a form body.
std::string FormValue(const std::string& body, const std::string& name) {
  // The split pairs still hold encoded values, so only the value is decoded here and the name is
  // matched as it stands in the body. The first match wins if a name occurs twice.
  for (const auto& [key, value] : SplitFormParams(body)) {
    if (key == name) return FormDecode(value);
  }
  // A marker instead of an empty string keeps a missing field apart from a field that is present
  // but empty.
  return "<absent>";
}

// The EXPECT records a parse failure with the text but does not stop the test, so callers must
// cope with an object that was not filled. Member checks for null, and the birthday checks assert
// before they dereference.
Ref<platform::data::JsonObject> JsonOf(const std::string& text) {
  Ref<platform::data::JsonObject> object;
  EXPECT_TRUE(platform::data::JsonObject::TryParse(String::FromUtf8(text), &object)) << text;
  return object;
}

// A null object gives an empty string instead of a crash. An expected empty value would then match
// too, but JsonOf has already failed the test in that case.
std::string Member(const Ref<platform::data::JsonObject>& o, const char16_t* name) {
  return o ? o->GetNamedString(name).ToUtf8() : "";
}

// The base record that the body tests change one field at a time. Its only character that needs
// escaping as a value is the space in the answer, and additionalEmail is left at its default.
VelkinSignUpData AsciiRecord() {
  VelkinSignUpData d;
  d.firstName = u"Ann";
  d.lastName = u"Lee";
  d.day = 5;
  d.month = 3;
  d.year = 1990;
  d.male = false;
  d.mailbox = u"ann.lee";
  d.domain = u"velkin.net";
  d.password = u"Secret12";
  d.secretQuestion = u"Q";
  d.secretAnswer = u"A b";
  return d;
}

// ---- the body ----

TEST(VelkinSignUpBodyTest, AnAsciiRecordGivesTheExactBody) {
  // The JSON parts are percent-encoded as a whole, so a brace becomes %7B, a quote %22, a colon
  // %3A and a comma %2C. The space in "A b" becomes %20 and not a plus, the day, month and year
  // are bare numbers without %22 around them, and the hyphen of the locale turns into an
  // underscore.
  EXPECT_EQ(Utf8(BuildVelkinSignUpBody(AsciiRecord(), u"en-US")),
            "login=ann.lee&domain=velkin.net"
            "&restore=%7B%22secret%22%3A%22Q%22%2C%22secret_answer%22%3A%22A%20b%22%2C"
            "%22additional_email%22%3A%22%22%7D"
            "&name=%7B%22first%22%3A%22Ann%22%2C%22last%22%3A%22Lee%22%7D"
            "&lang=en_US&sex=female"
            "&birthday=%7B%22day%22%3A5%2C%22month%22%3A3%2C%22year%22%3A1990%7D"
            "&password=Secret12");
  VelkinSignUpData male = AsciiRecord();
  male.male = true;
  EXPECT_EQ(FormValue(Utf8(BuildVelkinSignUpBody(male, u"en-US")), "sex"), "male");
}

// Each of these letters is two bytes in UTF-8 and each byte becomes %XX, so U+0410 is D0 90 and is
// written %D0%90, six characters. The three-letter first name therefore takes 18 characters and
// the two-letter last name 12. The ampersands at both ends of the searched text pin the whole
// field.
TEST(VelkinSignUpBodyTest, CyrillicNamesTakeSixCharactersPerLetter) {
  VelkinSignUpData d = AsciiRecord();
  d.firstName = u"\u0410\u043D\u044F";  // three letters
  d.lastName = u"\u041B\u0438";         // two letters
  const std::string body = Utf8(BuildVelkinSignUpBody(d, u"ru-RU"));
  // {"first":"Аня","last":"Ли"}: the letters as raw UTF-8, then encoded.
  EXPECT_NE(body.find("&name=%7B%22first%22%3A%22%D0%90%D0%BD%D1%8F%22%2C%22last%22%3A%22%D0%9B%D0%B8%22%7D&"),
            std::string::npos)
      << body;
  // The way back: percent-decoding first and JSON parsing second must return the original UTF-8
  // bytes.
  auto name = JsonOf(FormValue(body, "name"));
  EXPECT_EQ(Member(name, u"first"), "\xD0\x90\xD0\xBD\xD1\x8F");
  EXPECT_EQ(Member(name, u"last"), "\xD0\x9B\xD0\xB8");
  EXPECT_EQ(FormValue(body, "lang"), "ru_RU");
}

TEST(VelkinSignUpBodyTest, ValuesSurviveFormDecoding) {
  // The passwords use the characters that form encoding itself needs: & and = separate fields, +
  // can stand for a space, and % starts an escape. The locale "ru" has no region, so there is no
  // hyphen to replace and it passes unchanged.
  struct Case {
    const char16_t* password;
    const char16_t* extra;
    const char16_t* locale;
    std::string lang;
  } cases[] = {
      {u"a&b=c+d%e f", u"", u"en-US", "en_US"},
      {u"plain123", u"me@example.org", u"ru", "ru"},
      {u"%%&&==", u"x+y@example.org", u"de-DE", "de_DE"},
  };
  for (const auto& c : cases) {
    VelkinSignUpData d = AsciiRecord();
    d.password = c.password;
    d.additionalEmail = c.extra;
    // The quotes are escaped twice, by JSON and then by percent-encoding, and the checks below
    // undo the two layers in reverse order.
    d.secretQuestion = u"What is \"it\"?";
    const std::string body = Utf8(BuildVelkinSignUpBody(d, c.locale));
    SCOPED_TRACE(body);
    EXPECT_EQ(FormValue(body, "password"), String(c.password).ToUtf8());
    EXPECT_EQ(FormValue(body, "lang"), c.lang);
    auto restore = JsonOf(FormValue(body, "restore"));
    EXPECT_EQ(Member(restore, u"additional_email"), String(c.extra).ToUtf8());
    EXPECT_EQ(Member(restore, u"secret"), "What is \"it\"?");
    EXPECT_EQ(Member(restore, u"secret_answer"), "A b");
    auto birthday = JsonOf(FormValue(body, "birthday"));
    // This has to be an ASSERT, because the next line dereferences the object.
    ASSERT_TRUE(birthday);
    EXPECT_EQ(birthday->GetNamedNumber(u"year"), 1990);
    std::vector<std::string> names;
    // Comparing the whole list of names checks the order and also that no extra field appears.
    // With a raw password "a&b=c+d%e f" the split would give an additional field named "b".
    for (const auto& [key, value] : SplitFormParams(body)) names.push_back(key);
    EXPECT_EQ(names, (std::vector<std::string>{"login", "domain", "restore", "name", "lang", "sex", "birthday",
                                               "password"}));
  }
  const std::string plain = Utf8(BuildVelkinSignUpBody(AsciiRecord(), u"en-US"));
  EXPECT_NE(plain.find("&password=Secret12"), std::string::npos);
}

TEST(VelkinSignUpBodyTest, DomainListsAndAddress) {
  // Six pieces come out of the five commas. The blank second piece and the empty one after the
  // last comma are dropped, which leaves four. The size alone is compared, not the trimmed names.
  EXPECT_EQ(GUI::SplitDomainList(u" a.net, ,b.net,c.net ,d.net,").size(), 4u);
  EXPECT_EQ(GUI::SplitDomainList(u"").size(), 0u);
  // The host text may carry a port, which is what lets UseServer point the page at a loopback
  // server.
  EXPECT_EQ(Utf8(GUI::VelkinSignUpUri(u"127.0.0.1:8443")), "https://127.0.0.1:8443/api/v1/user/signup");
}

// ---- the page ----

class VelkinSignUpPageTest : public LoginScreenTest {
 protected:
  // Navigation names the page by its type string, so the activator must be registered before Show
  // can create it.
  VelkinSignUpPageTest() {
    xaml::TypeActivator::Register(GUI::kVelkinRegistrationApiPageType, [] { return make<VelkinRegistrationApiPage>(); });
  }
  // The CA file is set through a static call, outside the objects of the fixture, so without this
  // reset it would carry over into later tests of the same process.
  ~VelkinSignUpPageTest() override { platform::net::TlsSettings::SetAdditionalCaFile(""); }

  // The language is set before the navigation, so it is in place when the page is built. Settle
  // and RunIdle let the work queued by the navigation finish before the content is read. Callers
  // assert the result, since a failed navigation would not give this page.
  Ref<VelkinRegistrationApiPage> Show() {
    rig_.Start();
    rig_.Gui().SetLanguage(u"en-US");  // the country file read is Countries_en
    Frame()->Navigate(String(GUI::kVelkinRegistrationApiPageType), nullptr);
    rig_.Settle();
    driver_.RunIdle();
    return platform::as<VelkinRegistrationApiPage>(Frame()->Content());
  }
  // Replaces the whole text of the control at once, and the page's checks react to that change. It
  // is not a key-by-key simulation.
  static void Type(const Ref<GUI::ValidatableTextBoxControl>& box, const char16_t* text) { box->Text(String(text)); }

  // A form that passes in question mode.
  static void FillValid(const Ref<VelkinRegistrationApiPage>& p) {
    Type(p->mpUserName, u"Ann");
    Type(p->mpFamilyName, u"Lee");
    p->mpDaysCombo->SelectedIndex(5);
    p->mpMonthCombo->SelectedIndex(3);
    // Index 0 of the three date lists is not a value, so day 5 and month 3 sit at their own
    // numbers. Years run down from 2013 at index 1, so index i means 2014 - i and 24 means 1990.
    p->mpYearsCombo->SelectedIndex(24);
    p->mpSexFemale->IsChecked(true);
    Type(p->mpEmail, u"ann.lee");
    p->mpPassword->Password(u"a&b=c+d%e f");
    p->mpPassword2->Password(u"a&b=c+d%e f");
    // The link is a toggle. The guard lets FillValid run again on a page that is already in
    // question mode, as the loop over the server cases does, without switching it back to the
    // phone.
    if (p->IsPhoneMode()) p->OnPhoneLinkClick(nullptr, nullptr);
    // The combo has one leading entry that is not a question, so index 2 selects Questions()[1].
    p->mpSecretQuestionCombo->SelectedIndex(2);
    Type(p->mpAnswer, u"Rex");
    p->mpEmail2->Text(u"");
  }
  // A hidden block counts as no error whatever text it still holds, so an old message cannot
  // satisfy a check.
  String ErrorShown(const Ref<VelkinRegistrationApiPage>& p) {
    return p->mpErrorBlock->Visibility() == xaml::Visibility::Visible ? p->mpErrorText->Text() : String(u"<none>");
  }

  // The port is known only once the server exists, so the setting is written for each server.
  // Tests do this after the page is shown and between clicks on the same page, so the new host has
  // to take effect at the next send. Call it before OnSignUpClick.
  void UseServer(const HttpTestServer& server) {
    rig_.Store().SetValue(String(GUI::kVelkinSignUpHostSetting),
                          platform::box(String::FromUtf8("127.0.0.1:" + std::to_string(server.Port()))));
  }
  // The page is disabled while a request runs, so becoming enabled again marks the end, good or
  // bad. The window must be pumped meanwhile, as the answer is handled on the GUI dispatcher.
  bool WaitEnabled(const Ref<VelkinRegistrationApiPage>& p) {
    return PumpWindowUntil([&] { return p->IsEnabled(); }, std::chrono::seconds(20));
  }
  // Held by the fixture, so it outlives the servers, which are locals of the tests and use its
  // certificate and key.
  velkin_test::TestPki pki_;
};

TEST_F(VelkinSignUpPageTest, ChoicesAndModes) {
  auto p = Show();
  ASSERT_TRUE(p);
  // Each of these lists has one entry more than its values: 31 days, 12 months, and the 104 years
  // from 2013 down to 1910.
  EXPECT_EQ(p->mpDaysCombo->Items()->Size(), 32u);
  EXPECT_EQ(p->mpMonthCombo->Items()->Size(), 13u);
  EXPECT_EQ(p->mpYearsCombo->Items()->Size(), 105u);
  // The domain list has no leading entry. Its index 0 is a real domain, and the request test
  // expects Domains()[0] for the untouched combo.
  EXPECT_EQ(p->mpDomainCombo->Items()->Size(), 4u);
  EXPECT_EQ(p->mpSecretQuestionCombo->Items()->Size(), 7u);
  EXPECT_EQ(p->Questions().size(), 6u);
  EXPECT_EQ(platform::unbox<String>(p->mpYearsCombo->Items()->GetAt(1)), u"2013");
  EXPECT_EQ(platform::unbox<String>(p->mpYearsCombo->Items()->GetAt(104)), u"1910");
  // With the leading entry at 0, the index of a month equals its number, and the resource name
  // uses that same number.
  EXPECT_EQ(platform::unbox<String>(p->mpMonthCombo->Items()->GetAt(2)), LoadResourceString(u"Month_2"));
  for (auto box : {p->mpDaysCombo, p->mpMonthCombo, p->mpYearsCombo, p->mpDomainCombo, p->mpSecretQuestionCombo}) {
    EXPECT_EQ(box->SelectedIndex(), 0);
  }
  // Phone mode first; the link switches, and values typed stay.
  EXPECT_TRUE(p->IsPhoneMode());
  EXPECT_EQ(p->mpPhoneGrid->Visibility(), xaml::Visibility::Visible);
  EXPECT_EQ(p->mpSecretGrid->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(platform::unbox<String>(p->mpExistPhoneLink->Content()),
            LoadResourceString(u"VelkinRegistration_PhoneNotExist"));
  Type(p->mpPhoneNumber, u"+79001234567");
  // This goes through the link itself, so it also checks that the click handler is connected.
  // FillValid calls the handler directly.
  driver_.Click(p->mpExistPhoneLink);
  EXPECT_FALSE(p->IsPhoneMode());
  EXPECT_EQ(p->mpPhoneGrid->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(p->mpSecretGrid->Visibility(), xaml::Visibility::Visible);
  EXPECT_EQ(platform::unbox<String>(p->mpExistPhoneLink->Content()),
            LoadResourceString(u"VelkinRegistration_PhoneExist"));
  Type(p->mpAnswer, u"Rex");
  driver_.Click(p->mpExistPhoneLink);
  EXPECT_TRUE(p->IsPhoneMode());
  EXPECT_EQ(p->mpPhoneNumber->Text(), u"+79001234567");
  EXPECT_EQ(p->mpAnswer->Text(), u"Rex");
  // The keyboard answer leaves the focused field to the system.
  auto args = make<GUI::CKeyboardShowedArgs>();
  // Preset to true so that the false expected below can only come from the page's own handler.
  args->EnsuredFocusedElementInView(true);
  rig_.Gui().GetNotificationManager()->KeyboardShowed.invoke(nullptr, args);
  EXPECT_FALSE(args->EnsuredFocusedElementInView());
}

TEST_F(VelkinSignUpPageTest, TypingChecks) {
  auto p = Show();
  ASSERT_TRUE(p);
  // Names take letters, Latin or Cyrillic, and fail on a hyphen, a digit or an apostrophe. The
  // mailbox takes digits, dot, hyphen and underscore as well, but no @ and no Cyrillic. The last
  // row begins with U+0430, which looks like a Latin "a".
  struct Case {
    Ref<GUI::ValidatableTextBoxControl> box;
    const char16_t* text;
    bool valid;
  } cases[] = {
      {p->mpUserName, u"Ann", true},
      {p->mpUserName, u"Ann-Marie", false},
      {p->mpUserName, u"Ann2", false},
      {p->mpUserName, u"\u0410\u043D\u044F", true},
      {p->mpFamilyName, u"\u041B\u0438", true},
      {p->mpFamilyName, u"O'Neil", false},
      {p->mpEmail, u"ann.lee-2_x", true},
      {p->mpEmail, u"ann@lee", false},
      {p->mpEmail, u"\u0430nn", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.text).ToUtf8());
    // Emptying a name box does not reset its validity, as the steps after the loop show. The flag
    // is therefore set by hand, or a failed row would carry over into the next row for the same
    // box.
    Type(c.box, u"");
    c.box->IsValid(true);
    Type(c.box, c.text);
    EXPECT_EQ(c.box->IsValid(), c.valid);
  }
  // The sequence goes from invalid through empty to valid: the error stays while the box is empty
  // and clears only with an acceptable name.
  Type(p->mpUserName, u"A1");
  EXPECT_EQ(p->mpUserName->ErrorText(), LoadResourceString(u"VelkinRegistration_InvalidUserName"));
  Type(p->mpUserName, u"");
  EXPECT_FALSE(p->mpUserName->IsValid());  // an empty name changes nothing
  Type(p->mpUserName, u"Al");
  EXPECT_TRUE(p->mpUserName->IsValid());

  // The phone number.
  Type(p->mpPhoneNumber, u"7");
  // The page puts the plus in front itself. The caret must then stand at 2, behind the "7", or the
  // next typed digit would land in the wrong place.
  EXPECT_EQ(p->mpPhoneNumber->Text(), u"+7");
  EXPECT_EQ(p->mpPhoneNumber->mpText->SelectionStart(), 2);
  EXPECT_FALSE(p->mpPhoneNumber->IsValid());
  EXPECT_EQ(p->mpPhoneNumber->ErrorText(), LoadResourceString(u"phone_number_not_valid"));
  // Unlike a name, an emptied phone number becomes valid again.
  Type(p->mpPhoneNumber, u"");
  EXPECT_TRUE(p->mpPhoneNumber->IsValid());
  Type(p->mpPhoneNumber, u"+");
  // A plus typed by the user is left alone and not doubled.
  EXPECT_EQ(p->mpPhoneNumber->Text(), u"+");
  // Eleven digits pass with or without the spaces, brackets and hyphens, while the nine digits
  // further down fail.
  Type(p->mpPhoneNumber, u"+7 (900) 123-45-67");
  EXPECT_TRUE(p->mpPhoneNumber->IsValid());
  Type(p->mpPhoneNumber, u"79001234567");
  EXPECT_TRUE(p->mpPhoneNumber->IsValid());
  Type(p->mpPhoneNumber, u"900123456");
  EXPECT_FALSE(p->mpPhoneNumber->IsValid());
  // The country follows the number once the list is loaded.
  ASSERT_TRUE(PumpWindowUntil([&] { return p->CountryData()->Size() > 0; }));
  // The wait above is needed because the list fills after the page is shown, and until then there
  // is no country to select.
  Type(p->mpPhoneNumber, u"+49 1234567890");
  auto country = platform::as<GUI::CCountryItem>(p->mpSelectCountry->SelectedItem());
  ASSERT_TRUE(country);
  EXPECT_EQ(country->Alpha2Code(), u"de");
  // The same digits without the plus and the space clear the selection, so the country found for
  // the earlier number does not stay behind.
  Type(p->mpPhoneNumber, u"491234567890");
  EXPECT_FALSE(p->mpSelectCountry->SelectedItem());
}

TEST_F(VelkinSignUpPageTest, ValidateReportsTheFirstFailureInOrder) {
  auto p = Show();
  ASSERT_TRUE(p);
  // Every field is still blank, yet only the first box is marked. Validate stops at the first
  // failure and leaves the later boxes untouched.
  EXPECT_FALSE(p->Validate());
  EXPECT_EQ(ErrorShown(p), LoadResourceString(u"VelkinRegistration_InvalidUserName"));
  EXPECT_FALSE(p->mpUserName->IsValid());
  EXPECT_TRUE(p->mpFamilyName->IsValid());

  // Each step first mends the field that the step before it reported, then expects the next
  // failure, so the rows build on each other and cannot be reordered. The birthday stays the
  // reported error until day, month and year are all chosen, which is why it appears three times.
  struct Step {
    const char16_t* expected;
    std::function<void()> mend;
  } steps[] = {
      {u"VelkinRegistration_InvalidFamilyName", [&] { Type(p->mpUserName, u"Ann"); }},
      {u"VelkinRegistration_InvalidBirthday", [&] { Type(p->mpFamilyName, u"Lee"); }},
      {u"VelkinRegistration_InvalidBirthday", [&] { p->mpDaysCombo->SelectedIndex(31); }},
      {u"VelkinRegistration_InvalidBirthday", [&] { p->mpMonthCombo->SelectedIndex(2); }},
      {u"VelkinRegistration_InvalidGender", [&] { p->mpYearsCombo->SelectedIndex(1); }},
      {u"VelkinRegistration_InvalidEmailName", [&] { p->mpSexMale->IsChecked(true); }},
      {u"VelkinRegistration_PasswordEmpty", [&] { Type(p->mpEmail, u"ann"); }},
      {u"VelkinRegistration_PasswordsNotEqual", [&] { p->mpPassword->Password(u"pw"); }},
      {u"phone_number_not_valid", [&] { p->mpPassword2->Password(u"pw"); }},
      {u"VelkinRegistration_SelectQuestionError", [&] { p->OnPhoneLinkClick(nullptr, nullptr); }},
      {u"VelkinRegistration_InvalidSecretAnswer", [&] { p->mpSecretQuestionCombo->SelectedIndex(6); }},
  };
  for (const auto& s : steps) {
    s.mend();
    SCOPED_TRACE(String(s.expected).ToUtf8());
    EXPECT_FALSE(p->Validate());
    EXPECT_EQ(ErrorShown(p), LoadResourceString(s.expected));
  }
  Type(p->mpAnswer, u"Rex");
  EXPECT_TRUE(p->Validate());  // 31 February passes
  EXPECT_EQ(p->mpErrorBlock->Visibility(), xaml::Visibility::Collapsed);
  // Phone mode: a valid number passes, and the sign-up sends nothing.
  p->OnPhoneLinkClick(nullptr, nullptr);
  Type(p->mpPhoneNumber, u"+79001234567");
  EXPECT_TRUE(p->Validate());
  p->OnSignUpClick(nullptr, nullptr);
  EXPECT_FALSE(p->IsSending());
  EXPECT_TRUE(p->IsEnabled());
}

TEST_F(VelkinSignUpPageTest, TheFormArrivesAndEachEndEnablesThePage) {
  VELKIN_SKIP_UNLESS_AVAILABLE(pki_.Ok(), "the openssl tool could not make test certificates");
  // The test server's certificate comes from a CA made for the test, so the client must know that
  // CA before the first request or the TLS handshake fails.
  platform::net::TlsSettings::SetAdditionalCaFile(pki_.CaFile());
  // In these rows the status decides: 200 shows no error even with a body that is not JSON, and
  // 500 shows it. The last row runs on the same page after the 500, so it also checks that the
  // earlier error is gone.
  struct Case {
    int status;
    std::string body;
    bool error_shown;
  } cases[] = {{200, "{\"id\":1}", false}, {500, "{}", true}, {200, "not json", false}};
  auto p = Show();
  ASSERT_TRUE(p);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A new server for each case starts its request count at zero. It ends with the loop body, so
    // the handler may capture the case by reference.
    HttpTestServer server([&](const HttpRequestRecord&) { return HttpTestServer::Answer(c.status, c.body); },
                          pki_.ServerCert(), pki_.ServerKey());
    UseServer(server);
    FillValid(p);
    p->OnSignUpClick(nullptr, nullptr);
    // Nothing is pumped between the two clicks, so the first request is still open. The count of
    // one below proves that the second was ignored.
    p->OnSignUpClick(nullptr, nullptr);  // a second quick click sends nothing
    EXPECT_FALSE(p->IsEnabled());
    ASSERT_TRUE(WaitEnabled(p));
    EXPECT_EQ(ErrorShown(p) == LoadResourceString(u"VelkinRegistration_SignUpFailed"), c.error_shown);
    // An ASSERT, since the next line reads the first request.
    ASSERT_EQ(server.RequestCount(), 1u);
    const HttpRequestRecord r = server.Requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/v1/user/signup");
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(FormValue(r.body, "login"), "ann.lee");
    EXPECT_EQ(FormValue(r.body, "domain"), p->Domains()[0].ToUtf8());
    EXPECT_EQ(FormValue(r.body, "password"), "a&b=c+d%e f");
    EXPECT_EQ(FormValue(r.body, "sex"), "female");
    // The value follows the default locale of the user running the test, not the en-US given to
    // the GUI in Show, so the expected text is worked out here. "de-DE" would become "de_DE".
    std::string lang = platform::resources::GetUserDefaultLocaleName().ToUtf8();
    for (char& ch : lang) ch = ch == '-' ? '_' : ch;
    EXPECT_EQ(FormValue(r.body, "lang"), lang);
    auto restore = JsonOf(FormValue(r.body, "restore"));
    EXPECT_EQ(Member(restore, u"secret"), p->Questions()[1].ToUtf8());
    EXPECT_EQ(Member(restore, u"secret_answer"), "Rex");
    EXPECT_EQ(Member(restore, u"additional_email"), "");
    auto birthday = JsonOf(FormValue(r.body, "birthday"));
    ASSERT_TRUE(birthday);
    EXPECT_EQ(birthday->GetNamedNumber(u"day"), 5);
    EXPECT_EQ(birthday->GetNamedNumber(u"month"), 3);
    EXPECT_EQ(birthday->GetNamedNumber(u"year"), 1990);
  }
}

TEST_F(VelkinSignUpPageTest, ARefusedConnectionAndTheTimeLimitShowTheError) {
  VELKIN_SKIP_UNLESS_AVAILABLE(pki_.Ok(), "the openssl tool could not make test certificates");
  platform::net::TlsSettings::SetAdditionalCaFile(pki_.CaFile());
  auto p = Show();
  ASSERT_TRUE(p);
  FillValid(p);
  // Nothing listens on this port, so the connection is refused and the page must recover without
  // any HTTP answer.
  rig_.Store().SetValue(String(GUI::kVelkinSignUpHostSetting),
                        platform::box(String::FromUtf8("127.0.0.1:" +
                                                       std::to_string(velkin_test::LoopbackServer::UnusedPort()))));
  p->OnSignUpClick(nullptr, nullptr);
  ASSERT_TRUE(WaitEnabled(p));
  EXPECT_EQ(ErrorShown(p), LoadResourceString(u"VelkinRegistration_SignUpFailed"));

  // A server that never answers: the time limit (a setting) ends the wait.
  HttpTestServer stall(HttpTestServer::Serve([](const HttpRequestRecord&, velkin_test::LoopbackConnection& c) {
                         c.ReadSome();
                       }),
                       pki_.ServerCert(), pki_.ServerKey());
  UseServer(stall);
  // The limit is stored as text and counts seconds on the driver's clock. After 4000 ms the page
  // still waits, and the further 1000 ms reach 5 s and end the request.
  rig_.Store().SetValue(String(GUI::kVelkinSignUpTimeoutSetting), platform::box(String(u"5")));
  p->OnSignUpClick(nullptr, nullptr);
  EXPECT_FALSE(p->IsEnabled());
  // The request travels in real time while the limit runs on the test clock. Waiting for its
  // arrival first makes sure that the limit ends a request the server has received.
  ASSERT_TRUE(PumpWindowUntil([&] { return stall.RequestCount() == 1; }, std::chrono::seconds(20)));
  driver_.AdvanceClock(4000);
  rig_.Settle();
  EXPECT_FALSE(p->IsEnabled());
  driver_.AdvanceClock(1000);
  rig_.Settle();
  EXPECT_TRUE(p->IsEnabled());
  EXPECT_FALSE(p->IsSending());
  EXPECT_EQ(ErrorShown(p), LoadResourceString(u"VelkinRegistration_SignUpFailed"));
}

TEST_F(VelkinSignUpPageTest, APageReleasedBeforeTheAnswerIsLeftAlone) {
  VELKIN_SKIP_UNLESS_AVAILABLE(pki_.Ok(), "the openssl tool could not make test certificates");
  platform::net::TlsSettings::SetAdditionalCaFile(pki_.CaFile());
  // Declared before the server because the handler refers to it, and atomic because the handler
  // may run on another thread than the waiting test.
  std::atomic<int> served{0};
  HttpTestServer server(
      [&](const HttpRequestRecord&) {
        ++served;
        return HttpTestServer::Answer(200, "{}");
      },
      pki_.ServerCert(), pki_.ServerKey());
  rig_.Start();
  UseServer(server);
  platform::WeakRef<VelkinRegistrationApiPage> weak;
  {
    // Made directly and not through the frame, which would hold its own reference. Here p is the
    // only strong one in the test, so the end of the block releases the page while its request is
    // still running.
    auto p = make<VelkinRegistrationApiPage>();
    weak = platform::WeakRef<VelkinRegistrationApiPage>(p);
    FillValid(p);
    p->OnSignUpClick(nullptr, nullptr);
    EXPECT_TRUE(p->IsSending());
  }
  EXPECT_FALSE(weak.Resolve());  // the running request does not keep it
  ASSERT_TRUE(PumpWindowUntil([&] { return served.load() == 1; }, std::chrono::seconds(20)));
  // Moves the clock on by a minute so that a timer left over from the request gets its chance to
  // fire with the page already gone.
  driver_.AdvanceClock(60000);
  rig_.Settle();
  EXPECT_FALSE(weak.Resolve());
}

}  // namespace
}  // namespace login_screen_test
