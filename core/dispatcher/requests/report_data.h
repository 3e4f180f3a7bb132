// The two report records that always go out through the session of the
// active login: XOBRA_CBugReportData (the user's feedback, sent in the
// background by the session's SendBugReport) and XOBRA_CSpamReportData (a
// complaint about a received message, sent by the session's
// SendSpamReport).
#pragma once

#include <cstdint>

#include "core/model/operation/base_operation_data.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CBugReportData : public XOBRA_CBaseOperationData {
 public:
  // The error code of a report that could not go out for want of a network
  // connection.
  static constexpr std::int32_t kNoConnection = 1001;

  explicit XOBRA_CBugReportData(const platform::Guid& requestId);
  ~XOBRA_CBugReportData() override;

  // "gui_request_id"; then by error code: 0 "bug_report_response" = the
  // response; 1001 "operation_contact_error_type" =
  // "bug_report_no_connection"; any other "operation_contact_error_type" =
  // "operation_contact_error_generic".
  void WriteToContainer(const ContainerRef& container) const override;
  // "bug_report_message" and "bug_report_mail" (texts; absent reads as
  // empty). The container is not kept.
  void ReadControl(const ContainerRef& container) override;

  const XOBRA_CString& GetMessage() const { return m_message; }
  const XOBRA_CString& GetMail() const { return m_mail; }
  const XOBRA_CString& GetResponse() const { return m_response; }
  void SetResponse(const XOBRA_CString& response) { m_response = response; }

 private:
  XOBRA_CString m_message;
  XOBRA_CString m_mail;
  XOBRA_CString m_response;
};

// The target (GetLogin) is the sender of the reported message.
class XOBRA_CSpamReportData : public XOBRA_CBaseOperationData {
 public:
  explicit XOBRA_CSpamReportData(const platform::Guid& requestId);
  ~XOBRA_CSpamReportData() override;

  // "contact_login" and "spam_report_message_text" (texts), and
  // "spam_report_message_time" (Int64, 100-ns ticks since 1601) when
  // present. The container is not kept. The result is the base's.
  void ReadControl(const ContainerRef& container) override;

  // The message time as whole seconds since 1970-01-01, signed decimal.
  XOBRA_CString GetMessageTimeText() const;

  const XOBRA_CString& GetMessageText() const { return m_messageText; }
  std::int64_t GetMessageTime() const { return m_messageTime; }

 private:
  XOBRA_CString m_messageText;
  std::int64_t m_messageTime = 0;
};
