// XOBRA_CGroupOperationData: the request record of a group operation of the
// contact list (add, remove or rename a group), read from the GUI's
// "gui_request_type_group_operation" request and handed to the session's
// GroupOperation.
//
// A request that names no known operation is refused: the record is failed
// after reading (IsFailed), so the network code never acts on an undefined
// kind, and its report carries the generic error.
#pragma once

#include <cstdint>

#include "core/model/operation/base_operation_data.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CGroupOperationData : public XOBRA_CBaseOperationData {
 public:
  // Kinds of group operation ("operation_group_type").
  static constexpr std::int32_t kNone = -1;  // nothing known was read
  static constexpr std::int32_t kAdd = 0;
  static constexpr std::int32_t kRemove = 1;
  static constexpr std::int32_t kRename = 2;

  explicit XOBRA_CGroupOperationData(const platform::Guid& requestId);
  ~XOBRA_CGroupOperationData() override;

  // "gui_request_id"; "operation_contact_error_type" =
  // "operation_contact_error_generic" for a non-zero error code.
  void WriteToContainer(const ContainerRef& container) const override;
  // "operation_group_srcgroup", "operation_group_destgroup" (texts) and
  // "operation_group_type": "operation_group_add" 0, "operation_group_remove"
  // 1, "operation_group_rename" 2; another text leaves the kind as it was.
  // When no kind is known afterwards the request is refused. The container
  // is not kept.
  void ReadControl(const ContainerRef& container) override;

  const XOBRA_CString& GetSourceGroup() const { return m_sourceGroup; }
  const XOBRA_CString& GetDestinationGroup() const { return m_destinationGroup; }
  // 0 to 2, or kNone.
  std::int32_t GetKind() const { return m_kind; }

 private:
  XOBRA_CString m_sourceGroup;
  XOBRA_CString m_destinationGroup;
  std::int32_t m_kind = kNone;
};
