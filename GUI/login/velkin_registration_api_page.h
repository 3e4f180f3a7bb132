// GUI::VelkinRegistrationApiPage (type name "GUI.VelkinRegistrationApiPage",
// view "Pages/Registration/VelkinRegistration/VelkinRegistrationApiPage.xaml"):
// the Velkin sign-up form. Names and the mailbox name are checked while they
// are typed (names: letters by the Unicode letter test; mailbox: ASCII
// letters, digits, "_", "." and "-"), the phone number too (a leading "+"
// is added to a first digit; its country is chosen from the number).
// Validate checks the whole form, first failure only, in the order user
// name, family name, birthday, gender, mailbox, password, repetition, then
// the phone number (phone mode) or the question and its answer (question
// mode). Sign-up in phone mode checks the form and sends nothing (the
// sign-up API takes no phone number); in question mode the form is posted
// (see velkin_sign_up.h) with the chosen question and typed answer.
// While a request runs the page is disabled; it is enabled again when the
// request completes or the time limit passes; a status other than 200, a
// failed request or the time limit shows "VelkinRegistration_SignUpFailed"
// in the error place. A 200 answer is read as JSON (nothing else follows).
// The completion reaches the UI thread and holds the page weakly.
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "GUI/Controls/validatable_text_box_control.h"
#include "GUI/login/country_data.h"
#include "GUI/login/velkin_sign_up.h"
#include "GUI/xaml/xaml_view.h"
#include "core/net/web_http_request.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dispatcher_timer.h"
#include "platform/xaml/navigation/frame.h"

namespace GUI {

class CKeyboardShowedArgs;

inline constexpr const char16_t* kVelkinRegistrationApiPageType = u"GUI.VelkinRegistrationApiPage";

class VelkinRegistrationApiPage : public XamlView<VelkinRegistrationApiPage, platform::xaml::controls::Page>,
                                  public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = kVelkinRegistrationApiPageType;
  static constexpr std::int32_t kFirstYear = 2013;
  static constexpr std::int32_t kYearCount = 104;

  VelkinRegistrationApiPage();
  ~VelkinRegistrationApiPage() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<VelkinRegistrationApiPage>& Descriptor();

  const platform::Ref<CCountryData>& CountryData() const;
  bool IsPhoneMode() const { return phone_mode_; }
  const std::vector<platform::String>& Domains() const { return domains_; }
  const std::vector<platform::String>& Questions() const { return questions_; }
  // Whether a sign-up request is running.
  bool IsSending() const { return static_cast<bool>(pending_); }

  bool Validate();
  // Starts the request for `data` (nothing while one runs).
  void SendSignUpRequest(VelkinSignUpData& data);

  // Named parts, in binding order.
  platform::Ref<platform::xaml::controls::Grid> mpRootGrid;
  platform::Ref<platform::xaml::controls::Grid> mpViewGrid;
  platform::Ref<platform::xaml::controls::Grid> mpPhoneGrid;
  platform::Ref<platform::xaml::controls::Grid> mpSecretGrid;
  platform::Ref<platform::xaml::controls::Grid> mpErrorBlock;
  platform::Ref<platform::xaml::controls::TextBlock> mpErrorText;
  platform::Ref<platform::xaml::controls::TextBox> mpEmail2;
  platform::Ref<ValidatableTextBoxControl> mpAnswer;
  platform::Ref<platform::xaml::controls::ComboBox> mpSecretQuestionCombo;
  platform::Ref<platform::xaml::controls::HyperlinkButton> mpExistPhoneLink;
  platform::Ref<platform::xaml::controls::ComboBox> mpSelectCountry;
  platform::Ref<ValidatableTextBoxControl> mpPhoneNumber;
  platform::Ref<platform::xaml::controls::PasswordBox> mpPassword2;
  platform::Ref<platform::xaml::controls::PasswordBox> mpPassword;
  platform::Ref<ValidatableTextBoxControl> mpEmail;
  platform::Ref<platform::xaml::controls::ComboBox> mpDomainCombo;
  platform::Ref<platform::xaml::controls::RadioButton> mpSexMale;
  platform::Ref<platform::xaml::controls::RadioButton> mpSexFemale;
  platform::Ref<platform::xaml::controls::ComboBox> mpDaysCombo;
  platform::Ref<platform::xaml::controls::ComboBox> mpMonthCombo;
  platform::Ref<platform::xaml::controls::ComboBox> mpYearsCombo;
  platform::Ref<ValidatableTextBoxControl> mpFamilyName;
  platform::Ref<ValidatableTextBoxControl> mpUserName;
  platform::Ref<platform::xaml::controls::Button> BackButton;
  platform::Ref<platform::xaml::controls::TextBlock> mpVelkinRegistration;

  using Sender = platform::Ref<platform::Object>;
  using Routed = platform::Ref<platform::xaml::RoutedEventArgs>;
  using Pointer = platform::Ref<platform::xaml::input::PointerRoutedEventArgs>;
  using TextArgs = platform::Ref<platform::xaml::controls::TextChangedEventArgs>;
  void OnSignUpClick(Sender sender, Routed e);
  void OnPhoneLinkClick(Sender sender, Routed e);
  void OnPhoneLinkPointerEntered(Sender sender, Pointer e);
  void OnPhoneLinkPointerExited(Sender sender, Pointer e);
  void OnSelectionChanged(Sender sender, platform::Ref<platform::xaml::controls::SelectionChangedEventArgs> e);
  void OnPhoneNumberChanged(Sender sender, TextArgs e);
  void OnEmailChanged(Sender sender, TextArgs e);
  void OnFamilyNameChanged(Sender sender, TextArgs e);
  void OnUserNameChanged(Sender sender, TextArgs e);
  void OnBackClick(Sender sender, Routed e);
  void OnCountryHelperPropertyChanged(const platform::String& name);
  void OnKeyboardShowed(const platform::Ref<CKeyboardShowedArgs>& e);

 private:
  void UpdatePhoneMode();
  void FillChoices();
  void SelectHomeCountry();
  void ShowFormError(const platform::String& text);
  // Ends the running request: enables the page; `failed` shows the error.
  void FinishSending(bool failed);
  void OnSignUpCompleted(const platform::Ref<Web::ResultOperation>& operation, platform::AsyncStatus status,
                         const std::shared_ptr<Web::HttpRequest>& request);
  void OnTimeLimit();

  bool phone_mode_ = true;
  std::vector<platform::String> domains_;
  std::vector<platform::String> questions_;
  platform::Ref<CCountryDataHelper> country_helper_;
  platform::Ref<Web::ResultOperation> pending_;
  platform::Ref<platform::xaml::DispatcherTimer> time_limit_;
};

}  // namespace GUI
