/*
 * Maps a page name from the GUI to a numeric target kind, keeps an optional mail id, and later
 * writes the signed link back with the request id. The mapping runs through one table, which
 * ReadControl searches from top to bottom. The link itself is set from outside between the read
 * and the write.
 */
#include "core/dispatcher/requests/url_operation_data.h"

#include "core/dispatcher/requests/request_values.h"

namespace {

struct TargetName {
  const char16_t* text;
  std::int32_t kind;
};

// A new page needs its kind constant in the class and a row here; a name without a row makes
// ReadControl stop early.
constexpr TargetName kTargets[] = {
    {u"operation_url_target_user_profile", XOBRA_CUrlOperationData::kUserProfile},
    {u"operation_url_target_user_mailbox_start", XOBRA_CUrlOperationData::kMailboxStart},
    {u"operation_url_target_user_mailbox_readmsg", XOBRA_CUrlOperationData::kMailboxReadMessage},
    {u"operation_url_target_user_mailbox_start_mobile", XOBRA_CUrlOperationData::kMailboxStartMobile},
    {u"operation_url_target_user_mailbox_readmsg_mobile", XOBRA_CUrlOperationData::kMailboxReadMessageMobile},
};

}  // namespace

XOBRA_CUrlOperationData::XOBRA_CUrlOperationData(const platform::Guid& requestId)
    : XOBRA_CBaseOperationData(requestId) {}

XOBRA_CUrlOperationData::~XOBRA_CUrlOperationData() = default;

void XOBRA_CUrlOperationData::ReadControl(const ContainerRef& container) {
  XOBRA_CString target;
  if (xobra_requests::ReadText(container, u"operation_url_target_type", target)) {
    bool known = false;
    for (const TargetName& t : kTargets) {
      if (target == t.text) {
        m_targetKind = t.kind;
        known = true;
        break;
      }
    }
    if (!known) return;
  }
  XOBRA_CString mailId;
  // Read into a local first, because a present but empty text would otherwise wipe an id already
  // held.
  if (xobra_requests::ReadText(container, u"mailbox_mail_id", mailId) && !mailId.IsEmpty()) m_mailId = mailId;
}

void XOBRA_CUrlOperationData::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  container->SetValue(u"gui_request_id", platform::box(m_requestId));
  // Written whatever the error code, so the reader of the container has to look at the error key
  // to tell a failure.
  xobra_requests::WriteText(container, u"operation_url_signed_target", m_signedUrl);
  if (m_errorCode != 0) {
    container->SetValue(u"operation_contact_error_type", platform::box(u"operation_contact_error_generic"));
  }
}
