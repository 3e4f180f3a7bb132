/*
 * Reads the user's feedback and the spam complaint from their request containers. The feedback
 * record writes its own report, with either the response or an error text, while the complaint
 * leaves its report to the base class. The complaint also offers its message time as text,
 * converted on each call from the stored ticks.
 */
#include "core/dispatcher/requests/report_data.h"

#include "core/dispatcher/requests/request_values.h"
#include "core/runtime/helpers/date_time.h"

// --- XOBRA_CBugReportData ---

XOBRA_CBugReportData::XOBRA_CBugReportData(const platform::Guid& requestId) : XOBRA_CBaseOperationData(requestId) {}

XOBRA_CBugReportData::~XOBRA_CBugReportData() = default;

void XOBRA_CBugReportData::ReadControl(const ContainerRef& container) {
  m_message = xobra_requests::TextOrEmpty(container, u"bug_report_message");
  m_mail = xobra_requests::TextOrEmpty(container, u"bug_report_mail");
}

void XOBRA_CBugReportData::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  container->SetValue(u"gui_request_id", platform::box(m_requestId));
  // The response and the error type exclude each other: code 0 writes the response, even an empty
  // one, and 1001 writes "bug_report_no_connection" and no response.
  if (m_errorCode == 0) {
    xobra_requests::WriteText(container, u"bug_report_response", m_response);
  } else if (m_errorCode == kNoConnection) {
    container->SetValue(u"operation_contact_error_type", platform::box(u"bug_report_no_connection"));
  } else {
    container->SetValue(u"operation_contact_error_type", platform::box(u"operation_contact_error_generic"));
  }
}

// --- XOBRA_CSpamReportData ---

XOBRA_CSpamReportData::XOBRA_CSpamReportData(const platform::Guid& requestId)
    : XOBRA_CBaseOperationData(requestId) {}

XOBRA_CSpamReportData::~XOBRA_CSpamReportData() = default;

void XOBRA_CSpamReportData::ReadControl(const ContainerRef& container) {
  m_login = xobra_requests::TextOrEmpty(container, u"contact_login");
  m_messageText = xobra_requests::TextOrEmpty(container, u"spam_report_message_text");
  // Without this key m_messageTime keeps its value, 0 in a fresh record.
  xobra_requests::ReadValue(container, u"spam_report_message_time", m_messageTime);
}

XOBRA_CString XOBRA_CSpamReportData::GetMessageTimeText() const {
  std::int32_t seconds = 0;
  const XOBRA_FILETIME time = static_cast<XOBRA_FILETIME>(m_messageTime);
  // Converts 100-ns ticks since 1601 to seconds since 1970: 116444736000000000 ticks is the start
  // of 1970 and gives "0", and 10000000 ticks more give "1".
  XOBRA_FileTimeToUnixTime(&time, &seconds);
  XOBRA_CString text;
  text.Format(u"%d", seconds);
  return text;
}
