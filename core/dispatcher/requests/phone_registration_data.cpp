/*
 * Reads one of two registration steps, chosen by the stage text, and reports its outcome. The
 * record joins the steps: the transaction id set after the first step goes out in the report and
 * comes back in the request of the second. Each step fills just the fields it uses.
 */
#include "core/dispatcher/requests/phone_registration_data.h"

#include "core/dispatcher/requests/request_values.h"

XOBRA_PhoneRegistrationData::XOBRA_PhoneRegistrationData(const platform::Guid& requestId)
    : XOBRA_CBaseOperationData(requestId) {}

XOBRA_PhoneRegistrationData::~XOBRA_PhoneRegistrationData() = default;

void XOBRA_PhoneRegistrationData::ReadControl(const ContainerRef& container) {
  using xobra_requests::TextOrEmpty;
  const XOBRA_CString stage = TextOrEmpty(container, u"phone_reg_stage");
  if (stage == u"phone_reg_stage_request_sms") {
    m_phone = TextOrEmpty(container, u"phone_reg_phone");
    m_countryCode = TextOrEmpty(container, u"phone_reg_country_code");
    m_stage = kStageRequestSms;
  } else if (stage == u"phone_reg_stage_auth") {
    m_phone = TextOrEmpty(container, u"phone_reg_phone");
    m_transactionId = TextOrEmpty(container, u"phone_reg_trans_id");
    m_authCode = TextOrEmpty(container, u"phone_reg_auth_code");
    // Without the flag the password is not stored.
    m_savePassword = false;
    xobra_requests::ReadValue(container, u"phone_reg_save_password", m_savePassword);
    m_stage = kStageAuthorise;
  } else {
    // No field is touched here, so the stage of a fresh record stays kNoStage.
    SetResult(xobra_requests::kRequestRefused);
  }
}

void XOBRA_PhoneRegistrationData::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  // Written ahead of the error check, so a failed step still returns its transaction id and phone
  // number to the GUI.
  xobra_requests::WriteText(container, u"phone_reg_trans_id", m_transactionId);
  xobra_requests::WriteText(container, u"phone_reg_phone", m_phone);
  container->SetValue(u"gui_request_id", platform::box(m_requestId));
  // On success no error key is set.
  if (m_errorCode == 0) return;
  // The default for codes without a text of their own: 34 is replaced by "phone_reg_wrong_code"
  // below, while 36 keeps this one.
  const char16_t* type = u"phone_reg_generic_error";
  switch (m_errorCode) {
    case kErrorSmsDisabled: type = u"phone_reg_sms_disabled"; break;
    case kErrorWrongCode: type = u"phone_reg_wrong_code"; break;
    case kErrorWrongNumber: type = u"phone_reg_wrong_number"; break;
    default: break;
  }
  container->SetValue(u"phone_reg_error_type", platform::box(type));
}
