#include "GUI/app/contact_info_requests.h"

#include "GUI/app/request_support.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact_info.h"
#include "platform/clock/clock.h"

namespace GUI {

using platform::Ref;
using platform::String;
using namespace request_support;

// --- the request base: restarting the time-out ---

void CGUIBaseRequest::RestartTimeout() {
  creation_mono_ = platform::Clock::MonotonicTicks();
  if (list_ != nullptr) list_->OnTimeoutChanged(*this);
}

// --- the outcome of a phone-registration step ---

CPhoneRegistrationEventArgs::CPhoneRegistrationEventArgs() = default;
CPhoneRegistrationEventArgs::~CPhoneRegistrationEventArgs() = default;
Ref<CPhoneRegistrationRequest> CPhoneRegistrationEventArgs::Request() const { return m_Request; }
void CPhoneRegistrationEventArgs::Request(Ref<CPhoneRegistrationRequest> request) { m_Request = std::move(request); }

// --- CContactInfoRequest ---

CContactInfoRequest::CContactInfoRequest(const Ref<CContact>& contact) : contact_(contact) {}

void CContactInfoRequest::Serialize(const Container& container) {
  if (!container) return;
  auto data = platform::make<CValueContainer>();
  Data = data;
  Ref<CContact> contact = Contact();
  if (Alive(contact)) {
    data->SetValue(u"usersearch_id", platform::box(contact->Login()));
    WriteLoginDataOf(contact->IM(), data);
  }
  WriteRequest(container, Id(), u"gui_request_type_contact_info", data);
}

void CContactInfoRequest::OnCompleted() {
  if (!Data) return;
  auto record = platform::as<CValueContainer>(Data->GetValue(u"contact_info"));
  if (!record) return;
  Ref<CContact> contact = Contact();
  if (!Alive(contact)) return;
  auto info = platform::make<CContactInfo>();
  info->ReadFrom(record);
  contact->Info(info);
}

// --- CPhoneRegistrationRequest ---

void CPhoneRegistrationRequest::Serialize(const Container& container) {
  if (!container) return;
  auto data = platform::make<CValueContainer>();
  if (stage_ == kStageRequestSms) {
    data->SetValue(u"phone_reg_stage", platform::box(String(u"phone_reg_stage_request_sms")));
    data->SetValue(u"phone_reg_phone", platform::box(phone_));
    data->SetValue(u"phone_reg_country_code", platform::box(country_code_));
  } else if (stage_ == kStageAuthorise) {
    data->SetValue(u"phone_reg_stage", platform::box(String(u"phone_reg_stage_auth")));
    data->SetValue(u"phone_reg_phone", platform::box(phone_));
    data->SetValue(u"phone_reg_auth_code", platform::box(auth_code_));
    data->SetValue(u"phone_reg_trans_id", platform::box(transaction_id_));
    data->SetValue(u"phone_reg_save_password", platform::box(save_password_));
  }
  // The code step is made when the SMS step is answered but sent only when
  // the user has typed the code in: its time-out counts from now.
  RestartTimeout();
  WriteRequest(container, Id(), u"gui_request_type_phone_reg", data);
}

void CPhoneRegistrationRequest::Report(bool succeeded, std::int32_t error_code,
                                       Ref<CPhoneRegistrationRequest> next) {
  auto args = platform::make<CPhoneRegistrationEventArgs>();
  args->Succeeded(succeeded);
  args->ErrorCode(error_code);
  args->Request(std::move(next));
  ResultReceived.invoke(Ref<platform::Object>(this), args);
}

void CPhoneRegistrationRequest::OnCompleted() {
  if (!Data) return;
  const auto error = ReadString(Data, u"phone_reg_error_type");
  const bool failed = HasValue(Data, u"phone_reg_error_type");
  if (stage_ == kStageRequestSms) {
    if (failed) {
      std::int32_t code = kErrorOther;
      if (error && *error == u"phone_reg_sms_disabled") {
        code = kErrorSmsDisabled;
      } else if (error && *error == u"phone_reg_wrong_number") {
        code = kErrorWrongNumber;
      }
      Report(false, code, nullptr);
      return;
    }
    auto transaction = ReadString(Data, u"phone_reg_trans_id");
    auto phone = ReadString(Data, u"phone_reg_phone");
    if (!transaction || !phone || transaction->IsEmpty() || phone->IsEmpty()) {
      // The answer has left the request list, so nothing else would end
      // this step: without a number and a transaction id there is no code
      // step to offer, and the page must be able to ask again.
      Report(false, kErrorOther, nullptr);
      return;
    }
    phone_ = *phone;
    transaction_id_ = *transaction;
    auto next = platform::make<CPhoneRegistrationRequest>();
    next->stage_ = kStageAuthorise;
    next->transaction_id_ = transaction_id_;
    next->phone_ = phone_;
    Report(true, kErrorOther, next);
  } else if (stage_ == kStageAuthorise) {
    if (!failed) return;
    Report(false, error && *error == u"phone_reg_wrong_code" ? kErrorWrongCode : kErrorOther, nullptr);
  }
}

bool CPhoneRegistrationRequest::OnTimeout() {
  // No answer in time: the page hears of it instead of waiting for ever.
  Report(false, kErrorOther, nullptr);
  return true;
}

}  // namespace GUI
