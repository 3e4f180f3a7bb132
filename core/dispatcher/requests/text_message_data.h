// XOBRA_CTextMessageData: the request record of sending a text to a contact
// or an SMS to a phone number. The IM container builds it from the GUI's
// send-message request and hands it to the session's SendMessage, which
// transmits the text, sets the SMS counters from the network's answer, ends
// the record with SetResult and reports it.
//
// The record's addressee is the base's login: the contact's login, or for an
// SMS the phone number (GetLogin answers the number when the SMS flag is
// set). Like the other request records it keeps no request container.
#pragma once

#include <cstdint>

#include "core/model/operation/base_operation_data.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CTextMessageData : public XOBRA_CBaseOperationData {
 public:
  // Error codes of the network's SMS rate limit.
  static constexpr std::int32_t kSmsRateLimitError = 54;
  static constexpr std::int32_t kSmsRateLimitError2 = 55;

  // A record for a GUI request (filled by ReadControl).
  explicit XOBRA_CTextMessageData(const platform::Guid& requestId);
  // A message the network code sends on its own.
  XOBRA_CTextMessageData(const platform::Guid& requestId, const XOBRA_CString& target, const XOBRA_CString& text);
  ~XOBRA_CTextMessageData() override;

  // The SMS number when the record is an SMS, else the contact's login.
  XOBRA_CString GetLogin() const override;
  // "gui_request_id"; for an SMS "operation_contact_sms_max_length" and
  // "operation_contact_sms_remaining_count" (Int32), and by error code: 0
  // nothing more, 54 or 55 "operation_contact_error_type" =
  // "operation_contact_sms_error_ratelimit", any other
  // "operation_contact_error_generic"; for a text the generic error key on a
  // non-zero code.
  void WriteToContainer(const ContainerRef& container) const override;
  // Reads the request: "im_message_type" ("im_message_text", or
  // "im_message_sms_text" with "contact_sms_number"); then "contact_login"
  // and "simple_text". A missing type reads nothing; another type stops
  // after it. Keys that are absent leave their fields as they were. The
  // container is not kept.
  void ReadControl(const ContainerRef& container) override;

  bool IsSms() const { return m_sms; }
  void SetSms(bool sms) { m_sms = sms; }
  const XOBRA_CString& GetSmsNumber() const { return m_smsNumber; }
  void SetSmsNumber(const XOBRA_CString& number) { m_smsNumber = number; }
  const XOBRA_CString& GetText() const { return m_text; }
  void SetText(const XOBRA_CString& text) { m_text = text; }
  // The contact's login whatever the SMS flag.
  const XOBRA_CString& GetContactLogin() const { return m_login; }
  // How many SMS the user may still send, from the network's answer; 0 until
  // set.
  std::int32_t GetSmsRemainingCount() const { return m_smsRemainingCount; }
  void SetSmsRemainingCount(std::int32_t count) { m_smsRemainingCount = count; }
  // The longest SMS text the network accepts, from its answer; 0 until set.
  std::int32_t GetSmsMaxLength() const { return m_smsMaxLength; }
  void SetSmsMaxLength(std::int32_t length) { m_smsMaxLength = length; }

 private:
  bool m_sms = false;
  XOBRA_CString m_smsNumber;
  XOBRA_CString m_text;
  std::int32_t m_smsRemainingCount = 0;
  std::int32_t m_smsMaxLength = 0;
};
