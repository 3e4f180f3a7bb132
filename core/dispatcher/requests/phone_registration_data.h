// XOBRA_PhoneRegistrationData: one step of the registration with a phone
// number on the Tazu network ("gui_request_type_phone_reg"). The first step
// asks the network to send an SMS with a code; the network code stores the
// network's transaction id in the record, and the GUI sends it back with the
// code in the second step, which authorises the account.
//
// A request whose "phone_reg_stage" is missing or names no known step is
// refused: the stage stays kNoStage and the record is failed after reading,
// so the network code never acts on it; its report carries the generic
// error.
#pragma once

#include <cstdint>

#include "core/model/operation/base_operation_data.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_PhoneRegistrationData : public XOBRA_CBaseOperationData {
 public:
  // Stages.
  static constexpr std::int32_t kNoStage = -1;
  static constexpr std::int32_t kStageRequestSms = 0;
  static constexpr std::int32_t kStageAuthorise = 1;

  // Network error codes with texts of their own.
  static constexpr std::int32_t kErrorSmsDisabled = 33;
  static constexpr std::int32_t kErrorWrongCode = 34;
  static constexpr std::int32_t kErrorWrongNumber = 35;

  explicit XOBRA_PhoneRegistrationData(const platform::Guid& requestId);
  ~XOBRA_PhoneRegistrationData() override;

  // "phone_reg_trans_id" (also when empty), "phone_reg_phone",
  // "gui_request_id"; for a non-zero error code "phone_reg_error_type": 33
  // "phone_reg_sms_disabled", 34 "phone_reg_wrong_code", 35
  // "phone_reg_wrong_number", any other "phone_reg_generic_error".
  void WriteToContainer(const ContainerRef& container) const override;
  // "phone_reg_stage" (exact text): "phone_reg_stage_request_sms" reads
  // "phone_reg_phone" and "phone_reg_country_code"; "phone_reg_stage_auth"
  // reads "phone_reg_phone", "phone_reg_trans_id", "phone_reg_auth_code" and
  // "phone_reg_save_password" (false when absent). Absent texts read as
  // empty. Any other stage is refused. The container is not kept.
  void ReadControl(const ContainerRef& container) override;

  std::int32_t GetStage() const { return m_stage; }
  const XOBRA_CString& GetPhone() const { return m_phone; }
  void SetPhone(const XOBRA_CString& phone) { m_phone = phone; }
  const XOBRA_CString& GetCountryCode() const { return m_countryCode; }
  const XOBRA_CString& GetAuthCode() const { return m_authCode; }
  const XOBRA_CString& GetTransactionId() const { return m_transactionId; }
  void SetTransactionId(const XOBRA_CString& id) { m_transactionId = id; }
  bool IsSavePassword() const { return m_savePassword; }

 private:
  std::int32_t m_stage = kNoStage;
  XOBRA_CString m_phone;
  XOBRA_CString m_countryCode;
  XOBRA_CString m_authCode;
  XOBRA_CString m_transactionId;
  bool m_savePassword = false;
};
