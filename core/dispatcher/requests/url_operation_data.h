// XOBRA_CUrlOperationData: the request for a link to one of the maker's web
// pages (the user's profile, the mailbox, one mail) that the network signs
// for the user. Read from "gui_request_type_request_signed_url" and handed
// to the session's RequestSignedUrl, which stores the signed link.
#pragma once

#include <cstdint>

#include "core/model/operation/base_operation_data.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CUrlOperationData : public XOBRA_CBaseOperationData {
 public:
  // Target pages ("operation_url_target_type").
  static constexpr std::int32_t kUserProfile = 0;
  static constexpr std::int32_t kMailboxStart = 1;
  static constexpr std::int32_t kMailboxReadMessage = 2;
  static constexpr std::int32_t kMailboxStartMobile = 3;
  static constexpr std::int32_t kMailboxReadMessageMobile = 4;

  explicit XOBRA_CUrlOperationData(const platform::Guid& requestId);
  ~XOBRA_CUrlOperationData() override;

  // "gui_request_id"; "operation_url_signed_target" = the signed link (also
  // when empty); the generic error key for a non-zero error code.
  void WriteToContainer(const ContainerRef& container) const override;
  // "operation_url_target_type" (one of the five page texts), then
  // "mailbox_mail_id" when present and not empty. A target text that names
  // no page stops the reading there (the kind stays 0, the mail id is not
  // read); without the target key the mail id is still read. The container
  // is not kept.
  void ReadControl(const ContainerRef& container) override;

  std::int32_t GetTargetKind() const { return m_targetKind; }
  const XOBRA_CString& GetSignedUrl() const { return m_signedUrl; }
  void SetSignedUrl(const XOBRA_CString& url) { m_signedUrl = url; }
  const XOBRA_CString& GetMailId() const { return m_mailId; }

 private:
  std::int32_t m_targetKind = kUserProfile;
  XOBRA_CString m_signedUrl;
  XOBRA_CString m_mailId;
};
