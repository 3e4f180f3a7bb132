// GUI::TazuPhoneRegistrationPage (type name "GUI.TazuPhoneRegistrationPage",
// view "Pages/Registration/TazuPhoneRegistration/TazuPhoneRegistrationPage.xaml"):
// sign-in to the Tazu network with a phone number. The user picks a country
// (or types a number whose code picks it), presses Submit (the SMS step:
// a CPhoneRegistrationRequest sent through the GUI dispatcher's queue),
// types the code received and presses OK (the code step: the request the
// SMS step's answer brought, with the code and save-password true). Each
// ResultReceived hides the progress; a failure marks the box concerned
// (1 code, 2 and 3 number) or shows "mpRegistrationFailText"; success of
// the SMS step opens the code field (height animated to 120). Editing the
// number closes it again. Submit is enabled only for a valid number with a
// country selected, and Submit and OK are disabled while their request
// runs. Snapping the window goes back. UI thread only.
#pragma once

#include <cstdint>

#include "GUI/Controls/validatable_text_box_control.h"
#include "GUI/login/country_data.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/event.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

class CPhoneRegistrationRequest;
class CPhoneRegistrationEventArgs;
class VisualStateParams;

class TazuPhoneRegistrationPage : public XamlView<TazuPhoneRegistrationPage, platform::xaml::controls::Page>,
                                  public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.TazuPhoneRegistrationPage";
  static constexpr const char16_t* kSkinLeft = u"ms-appx:///Resources/LoginPage/velkin/background_dots.png";
  static constexpr const char16_t* kSkinRight = u"ms-appx:///Resources/LoginPage/velkin/background_logo.png";
  static constexpr double kAnswerFieldHeight = 120;

  TazuPhoneRegistrationPage();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<TazuPhoneRegistrationPage>& Descriptor();

  const platform::Ref<CCountryData>& CountryData() const;
  void RaisePropertyChanged(const platform::Ref<platform::Object>& sender, const platform::String& name) {
    INotifyPropertyChanged::RaisePropertyChanged(sender, name);
  }
  // The code step's request once the SMS step succeeded, else null.
  const platform::Ref<CPhoneRegistrationRequest>& AuthorisationRequest() const { return authorisation_; }
  // The request whose answer the page waits for, else null.
  const platform::Ref<CPhoneRegistrationRequest>& RunningRequest() const { return running_; }

  // Named parts, in binding order.
  platform::Ref<platform::xaml::controls::Image> mpSkinImageLeft;
  platform::Ref<platform::xaml::controls::Image> mpSkinImageRight;
  platform::Ref<platform::xaml::controls::ProgressBar> mpTopProgress;
  platform::Ref<platform::xaml::controls::Panel> m_mpPhoneControlGrid;
  platform::Ref<platform::xaml::controls::Panel> mpSmsAnswerField;
  platform::Ref<platform::xaml::controls::Panel> mpError;
  platform::Ref<platform::xaml::controls::TextBlock> mpErrorText;
  platform::Ref<platform::xaml::controls::Button> mpOkButton;
  platform::Ref<ValidatableTextBoxControl> mpReceivedSmsCode;
  platform::Ref<platform::xaml::controls::Button> mpSubmitButton;
  platform::Ref<ValidatableTextBoxControl> mpPhoneNumber;
  platform::Ref<platform::xaml::controls::ComboBox> mpSelectCountry;
  platform::Ref<platform::xaml::controls::Button> BackButton;

  using Sender = platform::Ref<platform::Object>;
  using Routed = platform::Ref<platform::xaml::RoutedEventArgs>;
  using TextArgs = platform::Ref<platform::xaml::controls::TextChangedEventArgs>;
  void OnOkClick(Sender sender, Routed e);
  void OnSmsCodeChanged(Sender sender, TextArgs e);
  void OnSubmitClick(Sender sender, Routed e);
  void OnPhoneNumberChanged(Sender sender, TextArgs e);
  void OnCountrySelectionChanged(Sender sender, platform::Ref<platform::xaml::controls::SelectionChangedEventArgs> e);
  void OnBackClick(Sender sender, Routed e);
  void OnCountryDataChanged(const platform::String& name);
  void OnRegistrationResult(const Sender& sender, const platform::Ref<CPhoneRegistrationEventArgs>& e);
  void OnViewStateChanged(const Sender& sender, const platform::Ref<VisualStateParams>& e);

 protected:
  void OnNavigatedTo(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;
  void OnNavigatedFrom(const platform::Ref<platform::xaml::navigation::NavigationEventArgs>& e) override;

 private:
  void SelectHomeCountry();
  void ShowSmsAnswerField();
  void HideSmsAnswerField();
  void AnimateAnswerField(double from, double to);
  void ShowProgress(bool shown);
  // Hands `request` to the dispatcher's queue and waits for its answer.
  void Send(const platform::Ref<CPhoneRegistrationRequest>& request);
  // Submit: a valid number with a country, and no request running.
  void UpdateSubmit();
  void UpdateOk();
  void FocusNumber();

  platform::Ref<CCountryDataHelper> country_helper_;
  platform::EventRegistrationToken view_state_token_{};
  bool view_state_subscribed_ = false;
  platform::Ref<CPhoneRegistrationRequest> authorisation_;
  platform::Ref<CPhoneRegistrationRequest> running_;
  bool suppress_selection_ = false;
};

}  // namespace GUI
