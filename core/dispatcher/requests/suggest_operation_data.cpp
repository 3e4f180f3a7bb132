/*
 * Carries the number of suggestions wanted into the request and the number found back out, next to
 * a login lookup that works once an index is attached.
 */
#include "core/dispatcher/requests/suggest_operation_data.h"

#include "core/dispatcher/requests/request_values.h"

XOBRA_CSuggestOperationData::XOBRA_CSuggestOperationData(const platform::Guid& requestId)
    : XOBRA_CBaseOperationData(requestId) {}

XOBRA_CSuggestOperationData::~XOBRA_CSuggestOperationData() = default;

void XOBRA_CSuggestOperationData::ReadControl(const ContainerRef& container) {
  xobra_requests::ReadValue(container, u"contacts_suggest_number", m_number);
}

void XOBRA_CSuggestOperationData::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  const std::int32_t count = m_result ? m_result->GetCount() : 0;
  // The same key held the wanted number in ReadControl; here it reports the found count, so with
  // 21 wanted and 8 found it holds 8.
  container->SetValue(u"contacts_suggest_number", platform::box(count));
  xobra_requests::WriteCommonResult(container, m_requestId, m_errorCode);
}

std::int32_t XOBRA_CSuggestOperationData::FindLogin(const XOBRA_CString& login) const {
  if (!m_loginIndex) return -1;
  auto it = m_loginIndex->find(login);
  return it == m_loginIndex->end() ? -1 : it->second;
}
