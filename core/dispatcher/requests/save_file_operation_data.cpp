/*
 * Pulls an image stream, its GUID and a contact login out of a request container and passes them
 * to the settings store as a history file; Save works only on what ReadControl has filled in
 * before it.
 */
#include "core/dispatcher/requests/save_file_operation_data.h"

#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/requests/request_values.h"
#include "core/dispatcher/settings/settings_store_interface.h"

XOBRA_CSaveFileOperationData::XOBRA_CSaveFileOperationData(const platform::Guid& requestId,
                                                           std::shared_ptr<XOBRA_CIM> session)
    : XOBRA_CBaseOperationData(requestId), m_session(std::move(session)) {}

XOBRA_CSaveFileOperationData::~XOBRA_CSaveFileOperationData() = default;

void XOBRA_CSaveFileOperationData::ReadControl(const ContainerRef& container) {
  if (!container) return;
  if (auto preview = platform::as<platform::storage::IRandomAccessStream>(
          container->GetValue(u"operation_image_file_preview"))) {
    // Assigned only after a successful cast, so a key without a stream leaves an earlier preview
    // in place.
    m_preview = preview;
  }
  xobra_requests::ReadValue(container, u"operation_image_file_id", m_fileId);
  // Unlike the two fields above, the login is overwritten with the empty text when its key is
  // absent.
  m_contactLogin = xobra_requests::TextOrEmpty(container, u"contact_login");
}

bool XOBRA_CSaveFileOperationData::Save() {
  if (!m_session || !m_preview || m_fileId.IsEmpty()) return false;
  const XOBRA_CString fileName(m_fileId.ToString().View());
  const XOBRA_CString account = m_session->GetStorageKey();
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (!settings) return false;
  return settings->SaveHistoryFile(account, m_contactLogin, fileName, m_preview);
}
