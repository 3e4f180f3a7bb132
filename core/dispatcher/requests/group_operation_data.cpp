/*
 * Reads the two group names and the operation kind of a group request, and reports the common
 * result. ReadControl has to run before the kind is used, since the record starts at kNone. The
 * kind is looked up in kKinds, and a record still without one after reading is failed there, with
 * no separate check to call later.
 */
#include "core/dispatcher/requests/group_operation_data.h"

#include "core/dispatcher/requests/request_values.h"

namespace {

struct KindName {
  const char16_t* text;
  std::int32_t kind;
};

constexpr KindName kKinds[] = {
    {u"operation_group_add", XOBRA_CGroupOperationData::kAdd},
    {u"operation_group_remove", XOBRA_CGroupOperationData::kRemove},
    {u"operation_group_rename", XOBRA_CGroupOperationData::kRename},
};

}  // namespace

XOBRA_CGroupOperationData::XOBRA_CGroupOperationData(const platform::Guid& requestId)
    : XOBRA_CBaseOperationData(requestId) {}

XOBRA_CGroupOperationData::~XOBRA_CGroupOperationData() = default;

void XOBRA_CGroupOperationData::ReadControl(const ContainerRef& container) {
  xobra_requests::ReadText(container, u"operation_group_srcgroup", m_sourceGroup);
  xobra_requests::ReadText(container, u"operation_group_destgroup", m_destinationGroup);
  XOBRA_CString type;
  if (xobra_requests::ReadText(container, u"operation_group_type", type)) {
    for (const KindName& k : kKinds) {
      if (type == k.text) {
        m_kind = k.kind;
        break;
      }
    }
  }
  // Tests the member and not the text just read: a record already at kRename, 2, that reads an
  // unknown type keeps 2 and is not refused, while a fresh one is at -1 and fails. The group names
  // read above stay in the record either way.
  if (m_kind == kNone) SetResult(xobra_requests::kRequestRefused);
}

void XOBRA_CGroupOperationData::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  xobra_requests::WriteCommonResult(container, m_requestId, m_errorCode);
}
