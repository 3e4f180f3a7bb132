/*
 * Fills the sign-up form's lists, checks its fields and posts the collected data as one web
 * request. The typing handlers judge single fields, while Validate judges the whole form at the
 * click and stops at the first failure. phone_mode_ decides which of two blocks is shown and
 * checked. pending_ identifies the running request: it blocks a second one, and both the
 * completion and the time limit consult it, so that just one of them ends the sending. Either way
 * FinishSending makes the page usable again.
 */
#include "GUI/login/velkin_registration_api_page.h"

#include <string>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/login/login_screen_support.h"
#include "GUI/model/event_args.h"
#include "GUI/settings/screen_support.h"
#include "GUI/xaml/view_lint.h"
#include "core/runtime/text/text_functions.h"
#include "platform/core/box.h"
#include "platform/data/json.h"
#include "platform/resources/locale.h"
#include "platform/text/case_map.h"
#include "platform/threading/execution_context.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::WeakRef;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

namespace {

// FillChoices loads one resource text per number from 1 to this count, so a higher count needs
// further texts.
constexpr std::int32_t kQuestionCount = 6;

String Key(const char16_t* key) { return LoadResourceString(String(key)); }

// Prefix and number joined form the resource key: "Month_" with 3 looks up "Month_3".
String Numbered(const char16_t* prefix, std::int32_t i) {
  return LoadResourceString(String(std::u16string(prefix) + String::FromUtf8(std::to_string(i)).Str()));
}

// The number is boxed as text, so the rows have the same type as the caption in row 0.
Ref<platform::Object> BoxedNumber(std::int32_t i) { return platform::box(String::FromUtf8(std::to_string(i))); }

// The check while typing: the first character that fails `is_ok` marks a
// valid field invalid with `message_key`; a text that passes makes an
// invalid field valid again (its old error text stays). Empty: nothing.
template <class Test>
void CheckWhileTyping(const Ref<ValidatableTextBoxControl>& field, const char16_t* message_key, Test is_ok) {
  if (!field) return;
  const String text = field->Text();
  // A mark already on the field therefore stays while it is empty.
  if (text.IsEmpty()) return;
  for (char16_t c : text.View()) {
    if (!is_ok(c)) {
      // The text is set only on the change from valid to invalid, so a field that is already
      // marked keeps the message it has.
      if (field->IsValid()) {
        field->IsValid(false);
        field->ErrorText(Key(message_key));
      }
      return;
    }
  }
  if (!field->IsValid()) field->IsValid(true);
}

// Judges one UTF-16 unit at a time, so a digit or a space anywhere in a name marks it invalid.
bool IsNameLetter(char16_t c) { return platform::text::IsLetter(c); }

// A missing box gives -1, the value XAML uses for no selection, so callers need a single test for
// both.
std::int32_t Selected(const Ref<controls::ComboBox>& box) { return box ? box->SelectedIndex() : -1; }

String BoxText(const Ref<ValidatableTextBoxControl>& box) { return box ? box->Text() : String(); }

XOBRA_CString Core(const String& s) { return XOBRA_CString(s.View()); }

}  // namespace

// Built on the first call and kept for later ones; the lint registration inside the initialiser
// therefore happens once.
const XamlViewDescriptor<VelkinRegistrationApiPage>& VelkinRegistrationApiPage::Descriptor() {
  static const auto descriptor = [] {
    using P = VelkinRegistrationApiPage;
    XamlViewDescriptor<P> d;
    d.uri = u"ms-appx:///Pages/Registration/VelkinRegistration/VelkinRegistrationApiPage.xaml";
    d.Bind(u"mpRootGrid", &P::mpRootGrid);
    d.Bind(u"mpViewGrid", &P::mpViewGrid);
    d.Bind(u"mpPhoneGrid", &P::mpPhoneGrid);
    d.Bind(u"mpSecretGrid", &P::mpSecretGrid);
    d.Bind(u"mpErrorBlock", &P::mpErrorBlock);
    d.Bind(u"mpErrorText", &P::mpErrorText);
    d.Bind(u"mpEmail2", &P::mpEmail2);
    d.Bind(u"mpAnswer", &P::mpAnswer);
    d.Bind(u"mpSecretQuestionCombo", &P::mpSecretQuestionCombo);
    d.Bind(u"mpExistPhoneLink", &P::mpExistPhoneLink);
    d.Bind(u"mpSelectCountry", &P::mpSelectCountry);
    d.Bind(u"mpPhoneNumber", &P::mpPhoneNumber);
    d.Bind(u"mpPassword2", &P::mpPassword2);
    d.Bind(u"mpPassword", &P::mpPassword);
    d.Bind(u"mpEmail", &P::mpEmail);
    d.Bind(u"mpDomainCombo", &P::mpDomainCombo);
    d.Bind(u"mpSexMale", &P::mpSexMale);
    d.Bind(u"mpSexFemale", &P::mpSexFemale);
    d.Bind(u"mpDaysCombo", &P::mpDaysCombo);
    d.Bind(u"mpMonthCombo", &P::mpMonthCombo);
    d.Bind(u"mpYearsCombo", &P::mpYearsCombo);
    d.Bind(u"mpFamilyName", &P::mpFamilyName);
    d.Bind(u"mpUserName", &P::mpUserName);
    d.Bind(u"BackButton", &P::BackButton);
    d.Bind(u"mpVelkinRegistration", &P::mpVelkinRegistration);
    d.Wire(1, &controls::ButtonBase::Click, &P::OnSignUpClick);
    // Number 2 is wired three times: entering and leaving the link change the cursor, and a click
    // switches phone_mode_.
    d.Wire(2, &xaml::UIElement::PointerEntered, &P::OnPhoneLinkPointerEntered);
    d.Wire(2, &xaml::UIElement::PointerExited, &P::OnPhoneLinkPointerExited);
    d.Wire(2, &controls::ButtonBase::Click, &P::OnPhoneLinkClick);
    d.Wire(3, &controls::Selector::SelectionChanged, &P::OnSelectionChanged);
    d.Wire(4, &ValidatableTextBoxControl::TextChanged, &P::OnPhoneNumberChanged);
    d.Wire(5, &ValidatableTextBoxControl::TextChanged, &P::OnEmailChanged);
    d.Wire(6, &ValidatableTextBoxControl::TextChanged, &P::OnFamilyNameChanged);
    d.Wire(7, &ValidatableTextBoxControl::TextChanged, &P::OnUserNameChanged);
    d.Wire(8, &controls::ButtonBase::Click, &P::OnBackClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kVelkinRegistrationApiPageViewRegistered = [] {
  (void)VelkinRegistrationApiPage::Descriptor();
  return true;
}();

VelkinRegistrationApiPage::VelkinRegistrationApiPage() {
  // Loads the view; the named parts used below are null before it.
  InitializeComponent();
  const Ref<VelkinRegistrationApiPage> self(this);
  country_helper_ = platform::make<CCountryDataHelper>();
  // Weak, because the page owns the helper and a strong handler would keep both alive for good.
  country_helper_->PropertyChanged.add_weak<VelkinRegistrationApiPage>(
      self, [](const Ref<VelkinRegistrationApiPage>& page, const Ref<platform::Object>&,
               const Ref<xaml::data::PropertyChangedEventArgs>& e) {
        if (e) page->OnCountryHelperPropertyChanged(e->PropertyName());
      });
  if (mpSelectCountry) mpSelectCountry->ItemsSource(country_helper_->Collection()->Items());
  if (mpExistPhoneLink) mpExistPhoneLink->Content(platform::box(Key(u"VelkinRegistration_PhoneNotExist")));
  // The token is dropped because nothing has to unsubscribe: the handler refers to the page weakly
  // and does not run once the page is gone.
  if (auto hub = GetGUINotificationManager()) {
    (void)hub->KeyboardShowed.add_weak<VelkinRegistrationApiPage>(
        self, [](const Ref<VelkinRegistrationApiPage>& page, Ref<platform::Object>, Ref<CKeyboardShowedArgs> e) {
          page->OnKeyboardShowed(e);
        });
  }
  phone_mode_ = true;
  UpdatePhoneMode();
  FillChoices();
}

VelkinRegistrationApiPage::~VelkinRegistrationApiPage() {
  // A started timer can go on ticking after the page drops its reference, so it is stopped here.
  if (time_limit_) time_limit_->Stop();
}

const Ref<CCountryData>& VelkinRegistrationApiPage::CountryData() const { return country_helper_->Collection(); }

void VelkinRegistrationApiPage::FillChoices() {
  // Fills one box and selects row 0. In each box but the domain one, row 0 is a caption that
  // Validate treats as no choice.
  auto fill = [](const Ref<controls::ComboBox>& box, const std::function<void(controls::ComboBox&)>& add) {
    if (!box) return;
    add(*box);
    box->SelectedIndex(0);
  };
  fill(mpDaysCombo, [](controls::ComboBox& box) {
    box.Items()->Append(platform::box(Key(u"VelkinRegistration_Day")));
    // With the caption in row 0 the row index equals the day, so row 31 is day 31; OnSignUpClick
    // relies on this.
    for (std::int32_t day = 1; day <= 31; ++day) box.Items()->Append(BoxedNumber(day));
  });
  fill(mpMonthCombo, [](controls::ComboBox& box) {
    box.Items()->Append(platform::box(Key(u"VelkinRegistration_MonthCombo")));
    // The row index equals the month number here too: row 12 is "Month_12".
    for (std::int32_t month = 1; month <= 12; ++month) box.Items()->Append(platform::box(Numbered(u"Month_", month)));
  });
  fill(mpYearsCombo, [](controls::ComboBox& box) {
    box.Items()->Append(platform::box(Key(u"VelkinRegistration_YearCombo")));
    // The years run downwards: row 1 is kFirstYear, row 2 the year before. OnSignUpClick reverses
    // this rule, so change both together.
    for (std::int32_t i = 0; i < kYearCount; ++i) box.Items()->Append(BoxedNumber(kFirstYear - i));
  });
  // There is no caption in this box, so row 0 is a real domain, selected from the start, and the
  // row index is the index into domains_.
  domains_ = VelkinSignUpDomains();
  fill(mpDomainCombo, [this](controls::ComboBox& box) {
    for (const String& domain : domains_) box.Items()->Append(platform::box(domain));
  });
  // The texts are kept because the request carries the question itself. The caption shifts the
  // rows by one: row 1 shows questions_[0], row 6 shows questions_[5].
  questions_.clear();
  for (std::int32_t i = 1; i <= kQuestionCount; ++i) questions_.push_back(Numbered(u"VelkinRegistration_SecretQuestion_", i));
  fill(mpSecretQuestionCombo, [this](controls::ComboBox& box) {
    box.Items()->Append(platform::box(Key(u"VelkinRegistration_SelectQuestion")));
    for (const String& question : questions_) box.Items()->Append(platform::box(question));
  });
}

// Brings the link and both blocks into line with phone_mode_. Call it after each change of that
// field, as nothing else on the page updates them.
void VelkinRegistrationApiPage::UpdatePhoneMode() {
  if (mpExistPhoneLink) {
    mpExistPhoneLink->Content(platform::box(
        Key(phone_mode_ ? u"VelkinRegistration_PhoneNotExist" : u"VelkinRegistration_PhoneExist")));
  }
  login_screen::SetShown(mpPhoneGrid, phone_mode_);
  login_screen::SetShown(mpSecretGrid, !phone_mode_);
}

void VelkinRegistrationApiPage::OnPhoneLinkClick(Sender, Routed) {
  // Nothing typed in the block being hidden is cleared; it is there again after switching back.
  phone_mode_ = !phone_mode_;
  UpdatePhoneMode();
}

void VelkinRegistrationApiPage::OnPhoneLinkPointerEntered(Sender, Pointer) { SetHandCursor(); }
void VelkinRegistrationApiPage::OnPhoneLinkPointerExited(Sender, Pointer) { SetArrowCursor(); }
// The boxes are read when the form is submitted, so a change of selection needs no work here.
void VelkinRegistrationApiPage::OnSelectionChanged(Sender, Ref<controls::SelectionChangedEventArgs>) {}

void VelkinRegistrationApiPage::OnUserNameChanged(Sender, TextArgs) {
  CheckWhileTyping(mpUserName, u"VelkinRegistration_InvalidUserName", IsNameLetter);
}

void VelkinRegistrationApiPage::OnFamilyNameChanged(Sender, TextArgs) {
  CheckWhileTyping(mpFamilyName, u"VelkinRegistration_InvalidFamilyName", IsNameLetter);
}

void VelkinRegistrationApiPage::OnEmailChanged(Sender, TextArgs) {
  // This field holds the mailbox name alone; the domain comes from mpDomainCombo.
  CheckWhileTyping(mpEmail, u"VelkinRegistration_InvalidEmailName", [](char16_t c) { return XOBRA_IsEmailChar(c); });
}

void VelkinRegistrationApiPage::OnPhoneNumberChanged(Sender, TextArgs) {
  if (!mpPhoneNumber) return;
  String text = mpPhoneNumber->Text();
  if (text.View().size() == 1 && text.View()[0] != u'+') {
    mpPhoneNumber->Text(String(std::u16string(u"+") + text.Str()));
    mpPhoneNumber->MoveCaretToEnd();
  }
  // Read again because a plus may have been put in front: "4" is "+4" by now.
  text = mpPhoneNumber->Text();
  if (text.IsEmpty()) {
    if (!mpPhoneNumber->IsValid()) mpPhoneNumber->IsValid(true);
    return;
  }
  const String number = StripPhoneNumber(text);
  // No handler on this page writes a country's code back into the number, so this selection needs
  // no guard flag.
  if (mpSelectCountry) mpSelectCountry->SelectedItem(CountryData()->FindByPhoneNumber(number));
  if (!IsValidPhoneNumber(number)) {
    if (mpPhoneNumber->IsValid()) mpPhoneNumber->IsValid(false);
    mpPhoneNumber->ErrorText(Key(u"phone_number_not_valid"));
  } else if (!mpPhoneNumber->IsValid()) {
    mpPhoneNumber->IsValid(true);
  }
}

// Used for failed checks and failed requests alike, so the block shows the latest of either.
void VelkinRegistrationApiPage::ShowFormError(const String& text) {
  if (mpErrorText) mpErrorText->Text(text);
  login_screen::SetShown(mpErrorBlock, true);
}

// Clears the previous message, then tests the fields in a fixed order; the else-if chain ends at
// the first failure, so one message is shown at a time.
bool VelkinRegistrationApiPage::Validate() {
  if (mpErrorText) mpErrorText->Text(String());
  login_screen::SetShown(mpErrorBlock, false);
  // Also relies on the mark left by the typing handlers: a name containing a digit is not empty
  // but fails through IsValid.
  auto field_fails = [](const Ref<ValidatableTextBoxControl>& field) {
    return !field || field->Text().IsEmpty() || !field->IsValid();
  };
  auto mark = [](const Ref<ValidatableTextBoxControl>& field, const String& message) {
    if (!field) return;
    field->IsValid(false);
    field->ErrorText(message);
  };
  const char16_t* failed = nullptr;
  // Set only for the two names and the phone number, whose boxes are then marked as well; other
  // failures appear in the form's error block alone. A marked name becomes valid again in
  // CheckWhileTyping once a passing text is typed.
  Ref<ValidatableTextBoxControl> marked;
  if (field_fails(mpUserName)) {
    failed = u"VelkinRegistration_InvalidUserName";
    marked = mpUserName;
  } else if (field_fails(mpFamilyName)) {
    failed = u"VelkinRegistration_InvalidFamilyName";
    marked = mpFamilyName;
  } else if (Selected(mpDaysCombo) <= 0 || Selected(mpMonthCombo) <= 0 || Selected(mpYearsCombo) <= 0) {
    // Row 0 is the caption and -1 means no selection, so both count as not chosen.
    failed = u"VelkinRegistration_InvalidBirthday";
  } else if (!(mpSexMale && mpSexMale->IsCheckedTrue()) && !(mpSexFemale && mpSexFemale->IsCheckedTrue())) {
    failed = u"VelkinRegistration_InvalidGender";
  } else if (field_fails(mpEmail)) {
    failed = u"VelkinRegistration_InvalidEmailName";
  } else if (!mpPassword || mpPassword->Password().IsEmpty()) {
    failed = u"VelkinRegistration_PasswordEmpty";
  } else if (!mpPassword2 || mpPassword2->Password().View() != mpPassword->Password().View()) {
    // Reached only when the first password is not empty, so two empty boxes are reported as an
    // empty password and not accepted as equal.
    failed = u"VelkinRegistration_PasswordsNotEqual";
  } else if (phone_mode_) {
    // The chain ends here in phone mode, so the question and answer in the hidden block cannot
    // fail the form.
    if (field_fails(mpPhoneNumber)) {
      failed = u"phone_number_not_valid";
      marked = mpPhoneNumber;
    }
  } else if (Selected(mpSecretQuestionCombo) <= 0) {
    failed = u"VelkinRegistration_SelectQuestionError";
  } else if (!mpAnswer || mpAnswer->Text().IsEmpty()) {
    failed = u"VelkinRegistration_InvalidSecretAnswer";
  }
  if (!failed) return true;
  const String message = Key(failed);
  mark(marked, message);
  ShowFormError(message);
  return false;
}

void VelkinRegistrationApiPage::OnSignUpClick(Sender, Routed) {
  if (pending_) return;  // one request at a time
  if (!Validate()) return;
  VelkinSignUpData data;
  data.firstName = Core(BoxText(mpUserName));
  data.lastName = Core(BoxText(mpFamilyName));
  // Row numbers serve directly as day and month; Validate has already ruled out the caption and an
  // empty selection.
  data.day = Selected(mpDaysCombo);
  data.month = Selected(mpMonthCombo);
  // Row 1 gives kFirstYear + 1 - 1 = kFirstYear, and row 3 gives kFirstYear - 2.
  data.year = kFirstYear + 1 - Selected(mpYearsCombo);
  data.male = mpSexMale && mpSexMale->IsCheckedTrue();
  const std::int32_t domain = Selected(mpDomainCombo);
  // Validate does not look at the domain box, so the index is checked before it is used.
  if (domain < 0 || static_cast<std::size_t>(domain) >= domains_.size()) return;
  data.mailbox = Core(BoxText(mpEmail));
  data.domain = Core(domains_[static_cast<std::size_t>(domain)]);
  data.password = Core(mpPassword ? mpPassword->Password() : String());
  // Phone mode: the sign-up API takes no phone number, so the checked form
  // is not sent.
  if (phone_mode_) return;
  // Optional: Validate leaves this box out, and an empty text is passed on as it is.
  data.additionalEmail = Core(mpEmail2 ? mpEmail2->Text() : String());
  const std::int32_t question = Selected(mpSecretQuestionCombo);
  // Question rows start at 1, so the upper bound includes size() and the vector index is one less:
  // with six questions, row 6 reads questions_[5].
  if (question < 1 || static_cast<std::size_t>(question) > questions_.size()) return;
  data.secretQuestion = Core(questions_[static_cast<std::size_t>(question - 1)]);
  data.secretAnswer = Core(BoxText(mpAnswer));
  SendSignUpRequest(data);
}

// Starts the post and returns at once; the outcome arrives later in OnSignUpCompleted or
// OnTimeLimit.
void VelkinRegistrationApiPage::SendSignUpRequest(VelkinSignUpData& data) {
  if (pending_) return;
  auto request = std::make_shared<Web::HttpRequest>();
  const XOBRA_CString uri = VelkinSignUpUri(VelkinSignUpHost().View());
  const XOBRA_CString body = BuildVelkinSignUpBody(data, platform::resources::GetUserDefaultLocaleName().View());
  Ref<Web::ResultOperation> operation;
  try {
    // Started before any page state changes, so a throw here leaves the form enabled and pending_
    // null.
    operation = request->PostAsync(uri, body);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {  // a request that cannot start fails at once
    ShowFormError(Key(u"VelkinRegistration_SignUpFailed"));
    return;
  }
  pending_ = operation;
  // Disables the controls inside the page too. Whatever ends the sending must go through
  // FinishSending, which undoes this.
  IsEnabled(false);
  if (mpErrorText) mpErrorText->Text(String());
  login_screen::SetShown(mpErrorBlock, false);

  time_limit_ = platform::make<xaml::DispatcherTimer>();
  // The interval counts units of 100 nanoseconds, 10,000,000 to the second; a limit of 30 seconds
  // would be 300,000,000.
  time_limit_->Interval(xaml::TimeSpan{static_cast<std::int64_t>(VelkinSignUpTimeoutSeconds()) * 10'000'000});
  const WeakRef<VelkinRegistrationApiPage> weak{Ref<VelkinRegistrationApiPage>(this)};
  (void)time_limit_->Tick.add_weak<VelkinRegistrationApiPage>(
      Ref<VelkinRegistrationApiPage>(this),
      [](const Ref<VelkinRegistrationApiPage>& page, Ref<platform::Object>, Ref<platform::Object>) {
        page->OnTimeLimit();
      });
  // A DispatcherTimer ticks repeatedly until it is stopped, which FinishSending does.
  time_limit_->Start();

  // Captured before the completion, which may arrive on another thread, so that page state is
  // touched back on this one.
  auto ui = platform::threading::ExecutionContext::CaptureCurrent();
  // The page is held weakly, so a slow answer does not keep a closed page alive. The request is
  // held strongly, because its status code is read when the answer is handled.
  operation->Completed([weak, request, ui](const Ref<Web::ResultOperation>& op, platform::AsyncStatus status) {
    auto finish = [weak, request, op, status] {
      if (auto page = weak.Resolve()) page->OnSignUpCompleted(op, status, request);
    };
    if (ui) {
      (void)ui->Post(finish);  // a loop that has shut down drops it
    } else {
      finish();
    }
  });
}

void VelkinRegistrationApiPage::FinishSending(bool failed) {
  // Once this is null, a late completion of the same operation no longer matches and is ignored.
  pending_ = nullptr;
  if (time_limit_) {
    time_limit_->Stop();
    time_limit_ = nullptr;
  }
  IsEnabled(true);
  if (failed) ShowFormError(Key(u"VelkinRegistration_SignUpFailed"));
}

void VelkinRegistrationApiPage::OnSignUpCompleted(const Ref<Web::ResultOperation>& operation,
                                                  platform::AsyncStatus status,
                                                  const std::shared_ptr<Web::HttpRequest>& request) {
  if (!operation || operation != pending_) return;  // ended already (time limit)
  // Both tests are needed: an operation can complete normally and still carry an HTTP error such
  // as 404.
  const bool ok = status == platform::AsyncStatus::Completed && request->GetStatusCode() == 200;
  // Called before the answer is read, so a result that cannot be read still leaves the page
  // enabled.
  FinishSending(!ok);
  if (!ok) return;
  try {
    Ref<Web::HttpRequestResult> result = operation->GetResults();
    Ref<platform::data::JsonValue> answer;
    // The answer's members are not used; a text that is not JSON changes
    // nothing either.
    if (result) (void)platform::data::JsonValue::TryParse(result->GetText().ToPlatformString(), &answer);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {  // a result that cannot be read: nothing follows
  }
}

void VelkinRegistrationApiPage::OnTimeLimit() {
  // Keeps a reference of its own, because FinishSending clears pending_ and Cancel still needs the
  // operation. FinishSending comes first so that a completion raised by Cancel does not report the
  // failure again.
  Ref<Web::ResultOperation> operation = pending_;
  if (!operation) return;
  FinishSending(true);
  operation->Cancel();  // its completion finds another (or no) request running
}

void VelkinRegistrationApiPage::OnBackClick(Sender, Routed) {
  login_screen::GoBackWhenPossible();
}

// Acts only on a new collection. The box receives the new items before the home country is
// selected, since the item has to be in the box's list.
void VelkinRegistrationApiPage::OnCountryHelperPropertyChanged(const String& name) {
  if (name.View() != u"Collection") return;
  if (mpSelectCountry) mpSelectCountry->ItemsSource(country_helper_->Collection()->Items());
  RaisePropertyChanged(Ref<platform::Object>(this), u"CountryData");
  SelectHomeCountry();
}

void VelkinRegistrationApiPage::SelectHomeCountry() {
  Ref<CCountryItem> home = CountryData()->FindHomeRegionItem();
  // Only the country box changes; the phone number stays as typed, and without a home item the
  // selection stays too.
  if (home && mpSelectCountry) mpSelectCountry->SelectedItem(home);
}

void VelkinRegistrationApiPage::OnKeyboardShowed(const Ref<CKeyboardShowedArgs>& e) {
  // Reports that the page has not itself scrolled the focused field into view.
  if (e) e->EnsuredFocusedElementInView(false);
}

}  // namespace GUI
