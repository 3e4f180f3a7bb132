// XOBRA_CSaveFileOperationData: the request to keep a received image's
// preview for the chat view ("gui_request_type_save_image"). It goes to no
// session operation and nothing is reported: the IM container calls Save
// right after reading, and the preview is stored in the account's history
// folder through the settings store.
#pragma once

#include <memory>

#include "core/model/operation/base_operation_data.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"
#include "platform/storage/random_access_stream.h"

class XOBRA_CIM;

class XOBRA_CSaveFileOperationData : public XOBRA_CBaseOperationData {
 public:
  using StreamRef = platform::Ref<platform::storage::IRandomAccessStream>;

  // `session`: the account whose history keeps the preview.
  XOBRA_CSaveFileOperationData(const platform::Guid& requestId, std::shared_ptr<XOBRA_CIM> session);
  ~XOBRA_CSaveFileOperationData() override;

  // "operation_image_file_preview" (a stream) and "operation_image_file_id"
  // (GUID) when present; "contact_login" (text). The container is not kept.
  void ReadControl(const ContainerRef& container) override;

  // Stores the preview under the file id's braced text in the history of
  // (the session's account key, contact login). False, storing nothing,
  // without a session or a preview, or with the all-zero file id; otherwise
  // the settings store's answer (false without a settings store).
  bool Save();

  const StreamRef& GetPreview() const { return m_preview; }
  const platform::Guid& GetFileId() const { return m_fileId; }
  const XOBRA_CString& GetContactLogin() const { return m_contactLogin; }

 private:
  StreamRef m_preview;
  platform::Guid m_fileId;
  XOBRA_CString m_contactLogin;
  std::shared_ptr<XOBRA_CIM> m_session;
};
