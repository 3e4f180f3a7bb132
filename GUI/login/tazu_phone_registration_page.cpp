/*
 * Turns the form's control events into two requests and their answers back into form state. The
 * text and selection handlers keep number and country in step and re-evaluate the buttons; the
 * Submit and OK handlers hand a request to Send, and both answers return through
 * OnRegistrationResult. running_ serves both steps and locks them while an answer is awaited, and
 * authorisation_ carries the first step's result into the second. suppress_selection_ is raised
 * around list and selection changes made by code, so that they do not overwrite the number. The
 * view-state subscription lasts from arrival to departure.
 */
#include "GUI/login/tazu_phone_registration_page.h"

#include <string>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/contact_info_requests.h"
#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/resource_texts.h"
#include "GUI/login/login_screen_support.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/event_args.h"
#include "GUI/model/visual_state_params.h"
#include "GUI/xaml/view_lint.h"
#include "platform/core/box.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/media/media.h"

namespace GUI {

using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
namespace animation = platform::xaml::media::animation;

namespace {

// Marks `box` invalid, shows it so and gives it the text of `key`.
void MarkBox(const Ref<ValidatableTextBoxControl>& box, const char16_t* key) {
  if (!box) return;
  box->IsValid(false);
  // An answer forces the error display on; the checks while typing change only validity and text.
  box->IsErrorShown(true);
  box->ErrorText(LoadResourceString(String(key)));
}

}  // namespace

// The descriptor is built on the first call and then kept, so the lint entry is registered once
// however often this is called.
const XamlViewDescriptor<TazuPhoneRegistrationPage>& TazuPhoneRegistrationPage::Descriptor() {
  static const auto descriptor = [] {
    using P = TazuPhoneRegistrationPage;
    XamlViewDescriptor<P> d;
    d.uri = u"ms-appx:///./Pages/Registration/TazuPhoneRegistration/TazuPhoneRegistrationPage.xaml";
    d.Bind(u"mpSkinImageLeft", &P::mpSkinImageLeft);
    d.Bind(u"mpSkinImageRight", &P::mpSkinImageRight);
    d.Bind(u"mpTopProgress", &P::mpTopProgress);
    d.Bind(u"m_mpPhoneControlGrid", &P::m_mpPhoneControlGrid);
    d.Bind(u"mpSmsAnswerField", &P::mpSmsAnswerField);
    d.Bind(u"mpError", &P::mpError);
    d.Bind(u"mpErrorText", &P::mpErrorText);
    d.Bind(u"mpOkButton", &P::mpOkButton);
    d.Bind(u"mpReceivedSmsCode", &P::mpReceivedSmsCode);
    d.Bind(u"mpSubmitButton", &P::mpSubmitButton);
    d.Bind(u"mpPhoneNumber", &P::mpPhoneNumber);
    d.Bind(u"mpSelectCountry", &P::mpSelectCountry);
    d.Bind(u"BackButton", &P::BackButton);
    d.Wire(1, &controls::ButtonBase::Click, &P::OnOkClick);
    d.Wire(2, &ValidatableTextBoxControl::TextChanged, &P::OnSmsCodeChanged);
    d.Wire(3, &controls::ButtonBase::Click, &P::OnSubmitClick);
    d.Wire(4, &ValidatableTextBoxControl::TextChanged, &P::OnPhoneNumberChanged);
    d.Wire(5, &controls::Selector::SelectionChanged, &P::OnCountrySelectionChanged);
    d.Wire(6, &controls::ButtonBase::Click, &P::OnBackClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Registered for the views lint while the program starts.
[[maybe_unused]] static const bool kTazuPhoneRegistrationPageViewRegistered = [] {
  (void)TazuPhoneRegistrationPage::Descriptor();
  return true;
}();

TazuPhoneRegistrationPage::TazuPhoneRegistrationPage() {
  // Must come first: the named parts used below are null until the view is loaded.
  InitializeComponent();
  country_helper_ = platform::make<CCountryDataHelper>();
  // The page owns the helper, so a strong handler here would form a reference cycle and neither
  // object would be freed.
  country_helper_->PropertyChanged.add_weak<TazuPhoneRegistrationPage>(
      Ref<TazuPhoneRegistrationPage>(this),
      [](const Ref<TazuPhoneRegistrationPage>& page, const Ref<platform::Object>&,
         const Ref<xaml::data::PropertyChangedEventArgs>& e) {
        if (e) page->OnCountryDataChanged(e->PropertyName());
      });
  if (mpSelectCountry) mpSelectCountry->ItemsSource(country_helper_->Collection()->Items());
  if (mpSkinImageLeft) mpSkinImageLeft->Source(platform::make<xaml::media::imaging::BitmapImage>(String(kSkinLeft)));
  if (mpSkinImageRight) mpSkinImageRight->Source(platform::make<xaml::media::imaging::BitmapImage>(String(kSkinRight)));
  FocusNumber();
  // There is neither a number nor a code yet; UpdateSubmit and UpdateOk take over as the texts
  // change.
  if (mpSubmitButton) mpSubmitButton->IsEnabled(false);
  if (mpOkButton) mpOkButton->IsEnabled(false);
  if (Ref<ActivePages> pages = login_screen::Pages()) {
    // The last argument, false, enters the state without transitions.
    xaml::VisualStateManager::GoToState(Ref<xaml::FrameworkElement>(this), pages->CurrentViewStateName(), false);
  }
}

const Ref<CCountryData>& TazuPhoneRegistrationPage::CountryData() const { return country_helper_->Collection(); }

void TazuPhoneRegistrationPage::FocusNumber() {
  if (mpPhoneNumber && mpPhoneNumber->mpText) mpPhoneNumber->mpText->Focus(xaml::FocusState::Programmatic);
}

void TazuPhoneRegistrationPage::OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>&) {
  FocusNumber();
  // The list comes back when the page is shown again after leaving.
  if (mpSelectCountry && !mpSelectCountry->ItemsSource()) {
    // Setting the list can move the selection, and OnCountrySelectionChanged would then replace a
    // typed number with a country's code.
    suppress_selection_ = true;
    mpSelectCountry->ItemsSource(country_helper_->Collection()->Items());
    suppress_selection_ = false;
  }
  Ref<ActivePages> pages = login_screen::Pages();
  // One subscription per stay: a second one would run the handler twice and overwrite the token
  // needed to remove the first.
  if (!pages || view_state_subscribed_) return;
  view_state_token_ = pages->ViewStateChanged.add_weak<TazuPhoneRegistrationPage>(
      Ref<TazuPhoneRegistrationPage>(this),
      [](const Ref<TazuPhoneRegistrationPage>& page, const Ref<platform::Object>& sender,
         const Ref<VisualStateParams>& e) { page->OnViewStateChanged(sender, e); });
  view_state_subscribed_ = true;
}

void TazuPhoneRegistrationPage::OnNavigatedFrom(const Ref<xaml::navigation::NavigationEventArgs>&) {
  // The flag is cleared even when no ActivePages object is left to unsubscribe from, so the next
  // arrival subscribes afresh.
  if (view_state_subscribed_) {
    if (Ref<ActivePages> pages = login_screen::Pages()) pages->ViewStateChanged.remove(view_state_token_);
    view_state_subscribed_ = false;
  }
  if (mpSelectCountry) {
    suppress_selection_ = true;
    // Clearing the local value makes ItemsSource read as null, which is what OnNavigatedTo tests
    // before it puts the list back.
    mpSelectCountry->ClearValue(controls::ItemsControl::ItemsSourceProperty());
    suppress_selection_ = false;
  }
}

void TazuPhoneRegistrationPage::OnViewStateChanged(const Sender&, const Ref<VisualStateParams>&) {
  if (login_screen::IsSnappedView()) {
    login_screen::GoBackWhenPossible();
    return;
  }
  if (Ref<ActivePages> pages = login_screen::Pages()) {
    xaml::VisualStateManager::GoToState(Ref<xaml::FrameworkElement>(this), pages->CurrentViewStateName(), false);
  }
}

void TazuPhoneRegistrationPage::OnBackClick(Sender, Routed) {
  login_screen::GoBackWhenPossible();
}

// Runs when the helper announces a new collection. The box gets the new list before the home
// country is selected, because SelectHomeCountry works with an index into that list.
void TazuPhoneRegistrationPage::OnCountryDataChanged(const String& name) {
  if (name.View() != u"Collection") return;
  if (mpSelectCountry) {
    suppress_selection_ = true;
    mpSelectCountry->ItemsSource(country_helper_->Collection()->Items());
    suppress_selection_ = false;
  }
  RaisePropertyChanged(Ref<platform::Object>(this), u"CountryData");
  SelectHomeCountry();
}

void TazuPhoneRegistrationPage::SelectHomeCountry() {
  Ref<CCountryItem> home = CountryData()->FindHomeRegionItem();
  std::uint32_t index = 0;
  // Without a home country in the list, the present selection and number stay as they are.
  if (!home || !mpSelectCountry || !CountryData()->Items()->IndexOf(home, &index)) return;
  // The flag must be down here: the selection has to reach OnCountrySelectionChanged, which writes
  // the country's code into the number box.
  suppress_selection_ = false;
  // By index: the selector then announces the change also when another
  // country was selected before.
  mpSelectCountry->SelectedIndex(static_cast<std::int32_t>(index));
}

void TazuPhoneRegistrationPage::OnCountrySelectionChanged(Sender, Ref<controls::SelectionChangedEventArgs> e) {
  // A cleared selection adds no item, so it leaves the number alone.
  if (suppress_selection_ || !e || !e->AddedItems() || e->AddedItems()->Size() != 1) return;
  auto country = platform::as<CCountryItem>(e->AddedItems()->GetAt(0));
  if (!country || !mpPhoneNumber) return;
  // This text change runs OnPhoneNumberChanged, which looks the country up again with the flag
  // raised, so the two handlers do not call each other in a circle.
  mpPhoneNumber->Text(StripPhoneNumber(country->PhoneCode()));
  mpPhoneNumber->MoveCaretToEnd();
}

// Applies the same conditions as OnSubmitClick, on the stripped number in both places; change them
// together, or an enabled button could ignore its click.
void TazuPhoneRegistrationPage::UpdateSubmit() {
  if (!mpSubmitButton) return;
  const String number = mpPhoneNumber ? StripPhoneNumber(mpPhoneNumber->Text()) : String();
  const bool country = mpSelectCountry && mpSelectCountry->SelectedItem();
  mpSubmitButton->IsEnabled(!running_ && country && IsValidPhoneNumber(number));
}

// Looks at the code text only; OnOkClick also requires authorisation_.
void TazuPhoneRegistrationPage::UpdateOk() {
  if (!mpOkButton) return;
  const bool code = mpReceivedSmsCode && !mpReceivedSmsCode->Text().IsEmpty();
  mpOkButton->IsEnabled(!running_ && code);
}

void TazuPhoneRegistrationPage::OnPhoneNumberChanged(Sender, TextArgs) {
  if (!mpPhoneNumber) return;
  // A rejected code is dropped once the number changes. The box is made valid before it is
  // emptied, since OnSmsCodeChanged does not clear the mark for an empty text.
  if (mpReceivedSmsCode && !mpReceivedSmsCode->IsValid()) {
    mpReceivedSmsCode->IsValid(true);
    mpReceivedSmsCode->IsErrorShown(false);
    mpReceivedSmsCode->Text(String());
  }
  HideSmsAnswerField();
  String text = mpPhoneNumber->Text();
  // Only a lone first character gets the plus: "4" becomes "+4". A longer pasted text is left as
  // it is, and a lone "+" goes on to the number check.
  if (text.View().size() == 1 && text.View()[0] != u'+') {
    // The handler runs again for this change; its caret move comes after.
    mpPhoneNumber->Text(String(std::u16string(u"+") + text.Str()));
    mpPhoneNumber->MoveCaretToEnd();
    return;
  }
  // An empty box is not shown as an error, and the selected country stays.
  if (text.IsEmpty()) {
    if (!mpPhoneNumber->IsValid()) mpPhoneNumber->IsValid(true);
    UpdateSubmit();
    return;
  }
  const String number = StripPhoneNumber(text);
  if (mpSelectCountry) {
    suppress_selection_ = true;
    // With the flag down, the selection handler would cut the number being typed back to the
    // country's code.
    mpSelectCountry->SelectedItem(CountryData()->FindByPhoneNumber(number));
    suppress_selection_ = false;
  }
  if (!IsValidPhoneNumber(number)) {
    if (mpPhoneNumber->IsValid()) mpPhoneNumber->IsValid(false);
    // Set even when the box is already invalid, because a failed request may have left another
    // text there, such as the one for "phone_number_no_sms".
    mpPhoneNumber->ErrorText(LoadResourceString(u"phone_number_not_valid"));
  } else if (!mpPhoneNumber->IsValid()) {
    mpPhoneNumber->IsValid(true);
  }
  UpdateSubmit();
}

void TazuPhoneRegistrationPage::OnSmsCodeChanged(Sender, TextArgs) {
  if (!mpReceivedSmsCode) return;
  // Emptying the box keeps the mark of a rejected code; the next character typed removes it.
  if (!mpReceivedSmsCode->Text().IsEmpty() && !mpReceivedSmsCode->IsValid()) mpReceivedSmsCode->IsValid(true);
  UpdateOk();
}

void TazuPhoneRegistrationPage::ShowProgress(bool shown) {
  if (!mpTopProgress) return;
  mpTopProgress->ShowPaused(!shown);
  login_screen::SetShown(mpTopProgress, shown);
}

void TazuPhoneRegistrationPage::Send(const Ref<CPhoneRegistrationRequest>& request) {
  // Set before anything is queued: from here both click handlers return early until
  // OnRegistrationResult clears it.
  running_ = request;
  request->ResultReceived.add_weak<TazuPhoneRegistrationPage>(
      Ref<TazuPhoneRegistrationPage>(this),
      [](const Ref<TazuPhoneRegistrationPage>& page, const Ref<platform::Object>& sender,
         const Ref<CPhoneRegistrationEventArgs>& e) { page->OnRegistrationResult(sender, e); });
  if (std::shared_ptr<CGUIDispatcherBase> gui = GetGUIDispatcher()) {
    // The queued task refers to the dispatcher weakly, so that work in its own queue does not keep
    // it alive, but holds the request until it is sent.
    std::weak_ptr<CGUIDispatcherBase> weak_gui = gui;
    gui->Execute([weak_gui, request] {
      if (auto dispatcher = weak_gui.lock()) dispatcher->SendRequest(request);
    });
  }
  if (mpError) login_screen::SetShown(mpError, false);
  if (mpErrorText) mpErrorText->Text(String());
  // running_ is set by now, so these two calls disable the buttons.
  UpdateSubmit();
  UpdateOk();
}

void TazuPhoneRegistrationPage::OnSubmitClick(Sender, Routed) {
  if (running_ || !mpPhoneNumber || !mpSelectCountry) return;
  const String number = StripPhoneNumber(mpPhoneNumber->Text());
  auto country = platform::as<CCountryItem>(mpSelectCountry->SelectedItem());
  if (!country || !IsValidPhoneNumber(number)) return;
  ShowProgress(true);
  auto request = platform::make<CPhoneRegistrationRequest>();
  request->Phone(number);
  request->CountryCode(country->PhoneCodeSimple());
  Send(request);
}

void TazuPhoneRegistrationPage::OnOkClick(Sender, Routed) {
  if (running_ || !mpReceivedSmsCode || mpReceivedSmsCode->Text().IsEmpty() || !authorisation_) return;
  ShowProgress(true);
  // The request that came with the SMS step's answer is completed and sent again, so whatever else
  // it carries goes out with the code.
  authorisation_->AuthCode(mpReceivedSmsCode->Text());
  authorisation_->SavePassword(true);
  Send(authorisation_);
}

void TazuPhoneRegistrationPage::OnRegistrationResult(const Sender&, const Ref<CPhoneRegistrationEventArgs>& e) {
  ShowProgress(false);
  // Must precede the two updates at the end, which would otherwise leave the buttons disabled.
  running_ = nullptr;
  if (e && e->Succeeded()) {
    authorisation_ = e->Request();
    ShowSmsAnswerField();
  } else {
    // A null event is treated as kErrorOther, which has no case of its own and so gets the general
    // message.
    switch (e ? e->ErrorCode() : CPhoneRegistrationRequest::kErrorOther) {
      case CPhoneRegistrationRequest::kErrorWrongCode: MarkBox(mpReceivedSmsCode, u"sms_code_not_valid"); break;
      case CPhoneRegistrationRequest::kErrorSmsDisabled: MarkBox(mpPhoneNumber, u"phone_number_no_sms"); break;
      case CPhoneRegistrationRequest::kErrorWrongNumber: MarkBox(mpPhoneNumber, u"phone_number_not_valid"); break;
      default:
        login_screen::SetShown(mpError, true);
        if (mpErrorText) mpErrorText->Text(LoadResourceString(u"mpRegistrationFailText"));
        break;
    }
  }
  UpdateSubmit();
  UpdateOk();
}

void TazuPhoneRegistrationPage::AnimateAnswerField(double from, double to) {
  auto height = platform::make<animation::DoubleAnimation>();
  height->From(from);
  height->To(to);
  auto ease = platform::make<animation::CircleEase>();
  ease->EasingMode(animation::EasingMode::EaseIn);
  height->EasingFunction(ease);
  // Animating Height changes the layout; XAML does not run such dependent animations unless this
  // is set.
  height->EnableDependentAnimation(true);
  animation::Storyboard::SetTarget(height, mpSmsAnswerField);
  animation::Storyboard::SetTargetProperty(height, String(u"(UIElement.Height)"));
  auto storyboard = platform::make<animation::Storyboard>();
  storyboard->Children()->Append(height);
  // No duration is set, so XAML's default of one second is played at four times the speed, in
  // about a quarter of a second.
  storyboard->SpeedRatio(4);
  storyboard->Begin();
}

void TazuPhoneRegistrationPage::ShowSmsAnswerField() {
  if (mpSmsAnswerField && mpSmsAnswerField->Height() != kAnswerFieldHeight) AnimateAnswerField(0, kAnswerFieldHeight);
}

// Runs on each edit of the number, so the test for 0 keeps a closed field from replaying the
// closing animation.
void TazuPhoneRegistrationPage::HideSmsAnswerField() {
  if (mpSmsAnswerField && mpSmsAnswerField->Height() != 0) AnimateAnswerField(kAnswerFieldHeight, 0);
}

}  // namespace GUI
