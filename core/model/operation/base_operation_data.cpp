/*
 * Carries one GUI request through its states: ReadControl takes in a cancel or retry, SetProgress
 * and SetResult record how the work goes, and WriteToContainer turns the outcome into keys for the
 * answer. They share the state and error code, so the order of calls decides what is reported.
 */
#include "core/model/operation/base_operation_data.h"

#include "core/model/session_calls.h"
#include "core/model/messages/base_im_message.h"
#include "platform/core/box.h"

// --- XOBRA_CBaseOperationData ---

XOBRA_CBaseOperationData::XOBRA_CBaseOperationData(const platform::Guid& requestId) : m_requestId(requestId) {}

XOBRA_CBaseOperationData::~XOBRA_CBaseOperationData() { m_requestContainer = nullptr; }

XOBRA_CString XOBRA_CBaseOperationData::GetLogin() const { return m_login; }

void XOBRA_CBaseOperationData::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  container->SetValue(u"gui_request_id", platform::box(m_requestId));
  // A new operation or a requested retry sends the id alone. So does a cancel that came before any
  // result, because it sets failed while the error code is still 0.
  if (m_state == XOBRA_OperationRunning) {
    container->SetValue(u"gui_request_progress", platform::box(m_progress));
  } else if ((m_state == XOBRA_OperationDone || m_state == XOBRA_OperationFailed) && m_errorCode != 0) {
    container->SetValue(u"operation_contact_error_type", platform::box(u"operation_contact_error_generic"));
  }
}

void XOBRA_CBaseOperationData::ReadControl(const ContainerRef& container) {
  // Stored even when null: such a call drops the earlier container, so CreateIMMessage then
  // answers empty, while the state stays as it was.
  m_requestContainer = container;
  if (!container) return;
  // Only the presence of the keys is the signal; their values are not read.
  if (container->GetValue(u"gui_request_cancel")) m_state = XOBRA_OperationFailed;
  if (container->GetValue(u"gui_request_retry")) m_state = XOBRA_OperationRetryRequested;
}

bool XOBRA_CBaseOperationData::RecordStatistics() { return false; }

std::shared_ptr<XOBRA_CBaseIMMessage> XOBRA_CBaseOperationData::CreateIMMessage() const {
  if (!m_requestContainer) return nullptr;
  return XOBRA_CreateIMMessageFromContainer(m_requestContainer);
}

void XOBRA_CBaseOperationData::SetResult(std::int32_t code) {
  m_errorCode = code;
  if (code != 0) {
    m_state = XOBRA_OperationFailed;
    // Success does not lower the count: results 5, 0, 7 leave code 7, count 2 and the state
    // failed.
    ++m_errorCount;
  } else {
    m_state = XOBRA_OperationDone;
  }
}

void XOBRA_CBaseOperationData::SetProgress(double progress) {
  // Keeps a late progress report from turning a failed or cancelled operation back into a running
  // one.
  if (m_state == XOBRA_OperationFailed) return;
  m_progress = progress;
  m_state = XOBRA_OperationRunning;
}

// --- XOBRA_IFileOperationData ---

XOBRA_IFileOperationData::XOBRA_IFileOperationData(const platform::Guid& requestId)
    : XOBRA_CBaseOperationData(requestId) {}

XOBRA_IFileOperationData::~XOBRA_IFileOperationData() = default;

std::int32_t XOBRA_IFileOperationData::ProtocolCode(XOBRA_IIMSessionCalls* session, std::int32_t velkinCode,
                                                    std::int32_t tazuCode) {
  XOBRA_IIMSessionCalls* calls = session;
  if (calls == nullptr) return kUnknownProtocolCode;
  const XOBRA_CString protocol = calls->GetAccountProtocol();
  if (protocol == XOBRA_IIMSessionCalls::kVelkinProtocol) return velkinCode;
  if (protocol == XOBRA_IIMSessionCalls::kTazuProtocol) return tazuCode;
  return kUnknownProtocolCode;
}
