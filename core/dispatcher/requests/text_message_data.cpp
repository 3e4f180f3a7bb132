/*
 * Turns a GUI container into a text or SMS message and writes the outcome back. ReadControl's
 * message type sets the SMS flag, and that flag then decides both which addressee GetLogin answers
 * and which result keys WriteToContainer adds. The error code comes from the base record and has
 * to be set before the result is written.
 */
#include "core/dispatcher/requests/text_message_data.h"

#include "core/model/model_values.h"
#include "platform/core/box.h"

namespace {

bool ReadText(const platform::Ref<GUI::CValueContainer>& container, const char16_t* key, XOBRA_CString& out) {
  platform::String value;
  if (!xobra_model::ReadBoxed(container, key, value)) return false;
  out = XOBRA_CString(value.View());
  return true;
}

}  // namespace

XOBRA_CTextMessageData::XOBRA_CTextMessageData(const platform::Guid& requestId)
    : XOBRA_CBaseOperationData(requestId) {}

XOBRA_CTextMessageData::XOBRA_CTextMessageData(const platform::Guid& requestId, const XOBRA_CString& target,
                                               const XOBRA_CString& text)
    : XOBRA_CBaseOperationData(requestId), m_text(text) {
  // The login is a member of the base class, so it cannot stand in the initializer list and is
  // assigned here.
  m_login = target;
}

XOBRA_CTextMessageData::~XOBRA_CTextMessageData() = default;

XOBRA_CString XOBRA_CTextMessageData::GetLogin() const { return m_sms ? m_smsNumber : m_login; }

void XOBRA_CTextMessageData::ReadControl(const ContainerRef& container) {
  XOBRA_CString type;
  if (!ReadText(container, u"im_message_type", type)) return;
  if (type == u"im_message_text") {
    m_sms = false;
  } else if (type == u"im_message_sms_text") {
    m_sms = true;
    ReadText(container, u"contact_sms_number", m_smsNumber);
  } else {
    // An unknown type leaves the flag, the login and the text as they were.
    return;
  }
  // Read for an SMS too, where GetLogin passes it over in favour of the number.
  ReadText(container, u"contact_login", m_login);
  ReadText(container, u"simple_text", m_text);
}

void XOBRA_CTextMessageData::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  container->SetValue(u"gui_request_id", platform::box(m_requestId));
  if (m_sms) {
    container->SetValue(u"operation_contact_sms_max_length", platform::box(m_smsMaxLength));
    container->SetValue(u"operation_contact_sms_remaining_count", platform::box(m_smsRemainingCount));
    // The counters are already written at this point, so a failed SMS reports them as well.
    if (m_errorCode == 0) return;
    const bool rateLimit = m_errorCode == kSmsRateLimitError || m_errorCode == kSmsRateLimitError2;
    container->SetValue(u"operation_contact_error_type",
                        platform::box(rateLimit ? u"operation_contact_sms_error_ratelimit"
                                                : u"operation_contact_error_generic"));
    return;
  }
  if (m_errorCode != 0) {
    container->SetValue(u"operation_contact_error_type", platform::box(u"operation_contact_error_generic"));
  }
}
