// Two requests of the GUI request family:
//
// - CContactInfoRequest fetches one contact's profile. Kind
//   "gui_request_type_contact_info"; data "usersearch_id" (the contact's
//   login) and the contact's account "im_login_data". No Started and no
//   other event: an answer whose "contact_info" is a container becomes a
//   new CContactInfo, set as the contact's Info; a missing key, a value of
//   another kind or a contact that is gone leave everything as it was.
//   Cancel and a time-out do nothing (false, not marked cancelled).
// - CPhoneRegistrationRequest is one step of the phone-number sign-up on
//   the Tazu network: stage 0 asks for an SMS code (Phone, CountryCode),
//   stage 1 proves it (Phone, AuthCode, the transaction id, SavePassword).
//   Kind "gui_request_type_phone_reg"; data "phone_reg_stage"
//   ("phone_reg_stage_request_sms" / "phone_reg_stage_auth") and the
//   stage's keys (another stage sends an empty data container). The
//   outcome is ResultReceived (sender the request) with a
//   CPhoneRegistrationEventArgs: a stage-0 error -> ErrorCode 2
//   ("phone_reg_sms_disabled"), 3 ("phone_reg_wrong_number") or 0 (any
//   other text; exact, case-sensitive); a stage-0 answer with
//   "phone_reg_trans_id" and "phone_reg_phone" -> Phone becomes the
//   server's number and Succeeded comes with the code step's Request (new
//   id, stage 1, the transaction id and that Phone); a stage-0 answer
//   without an error that lacks either of them (or has it empty) ->
//   failure with ErrorCode 0; a stage-1 error -> ErrorCode 1
//   ("phone_reg_wrong_code") or 0. A stage-1 success raises nothing.
//   The time-out (60 s) counts from the moment the request is sent, so a
//   code typed in minutes after the SMS still gets its answer; an expired
//   request reports failure with ErrorCode 0. Cancel does nothing.
// UI thread only.
#pragma once

#include <cstdint>

#include "GUI/app/gui_request.h"
#include "GUI/model/contact.h"
#include "GUI/model/event_args.h"

namespace GUI {

class CContactInfoRequest : public CGUIBaseRequest {
 public:
  explicit CContactInfoRequest(const platform::Ref<CContact>& contact = nullptr);
  platform::String GetRuntimeClassName() const override { return u"GUI.CContactInfoRequest"; }

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact) { contact_ = platform::WeakRef<CContact>(contact); }

  void Serialize(const Container& container) override;
  void OnResult(const Container& answer) override { Data = answer; }
  void OnCompleted() override;
  bool Cancel() override { return false; }
  bool OnTimeout() override { return false; }
  bool NeedsCoreCancel() override { return false; }

 private:
  platform::WeakRef<CContact> contact_;
};

class CPhoneRegistrationRequest : public CGUIBaseRequest {
 public:
  static constexpr std::int32_t kStageRequestSms = 0;
  static constexpr std::int32_t kStageAuthorise = 1;
  // ErrorCode values of the outcome.
  static constexpr std::int32_t kErrorOther = 0;
  static constexpr std::int32_t kErrorWrongCode = 1;
  static constexpr std::int32_t kErrorSmsDisabled = 2;
  static constexpr std::int32_t kErrorWrongNumber = 3;

  CPhoneRegistrationRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CPhoneRegistrationRequest"; }

  platform::String Phone() const { return phone_; }
  void Phone(platform::String v) { phone_ = std::move(v); }
  platform::String CountryCode() const { return country_code_; }
  void CountryCode(platform::String v) { country_code_ = std::move(v); }
  platform::String AuthCode() const { return auth_code_; }
  void AuthCode(platform::String v) { auth_code_ = std::move(v); }
  bool SavePassword() const { return save_password_; }
  void SavePassword(bool v) { save_password_ = v; }
  std::int32_t Stage() const { return stage_; }
  const platform::String& TransactionId() const { return transaction_id_; }

  TypedEvent<platform::Ref<CPhoneRegistrationEventArgs>> ResultReceived;

  void Serialize(const Container& container) override;
  void OnResult(const Container& answer) override { Data = answer; }
  void OnCompleted() override;
  bool Cancel() override { return true; }
  bool OnTimeout() override;
  bool NeedsCoreCancel() override { return false; }

 private:
  void Report(bool succeeded, std::int32_t error_code, platform::Ref<CPhoneRegistrationRequest> next);

  std::int32_t stage_ = kStageRequestSms;
  platform::String transaction_id_;
  platform::String phone_;
  platform::String country_code_;
  platform::String auth_code_;
  bool save_password_ = false;
};

}  // namespace GUI
