// XOBRA_IIMSharedOperations: the operations of the session base XOBRA_CIM
// that are the same for both networks (connecting and going offline, the
// connection outcomes, the requested and background-task statuses, the
// reports to the GUI, the background bug-report send, the contact-list
// caches, the call notifications and the pending-operation store).
//
// XOBRA_CIM's virtual operations hand these on to the implementation that
// its constructor with root queue and root dispatcher creates (xobra_im.cpp).
// The indirection keeps XOBRA_CIM's virtual table free of references into
// the dispatcher library, so the contact model, a lower layer, and its tests
// can use sessions without linking the dispatcher.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/dispatcher/im_root_dispatcher.h"
#include "core/runtime/containers/value_container.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"

class XOBRA_CBaseOperationData;
class XOBRA_CBugReportData;
class XOBRA_CIMUserStatus;
class CIncompletedOperationStore;
namespace p2p {
struct CallInfo;
struct SignallingMessage;
struct InviteRecord;
}  // namespace p2p

class XOBRA_IIMSharedOperations {
 public:
  using ContainerRef = platform::Ref<GUI::CValueContainer>;
  using StatusPtr = std::shared_ptr<XOBRA_CIMUserStatus>;

  virtual ~XOBRA_IIMSharedOperations() = default;

  virtual void ReportOperation(std::int32_t code, const ContainerRef& data) = 0;
  virtual XOBRA_CString GetStorageKey() = 0;
  virtual void Reconnect() = 0;
  virtual bool Connect(const StatusPtr& status) = 0;
  virtual void Disconnect() = 0;
  virtual void SetRequestedStatus(const StatusPtr& status) = 0;
  virtual void GetRequestedStatus() = 0;
  virtual void SetBgTaskStatus(const StatusPtr& status) = 0;
  virtual StatusPtr GetBgTaskStatus() = 0;
  virtual void WriteStatus() = 0;
  virtual std::int32_t PostToRoot(XOBRA_CONNECTION_STATE state) = 0;
  virtual void WriteLoginData(const ContainerRef& container) = 0;
  virtual bool ReportRequestResult(const std::shared_ptr<XOBRA_CBaseOperationData>& data) = 0;
  virtual void GetHistory(const ContainerRef& request) = 0;
  virtual bool SendBugReport(const std::shared_ptr<XOBRA_CBugReportData>& data) = 0;
  virtual bool OnConnectionState3(std::int32_t detail) = 0;
  virtual bool NotifyStatusChanged() = 0;
  virtual bool NotifyContactsStatuses() = 0;
  virtual bool OnConnectionState2() = 0;
  virtual bool OnConnectionState1() = 0;
  virtual bool SignOut() = 0;
  virtual bool OnLoggedIn() = 0;
  virtual void AddNotInListContact(const XOBRA_CString& login, const XOBRA_CString& nick) = 0;
  virtual bool ReportFileTransferProgress(const XOBRA_CString& login, const platform::Guid& sessionId,
                                          double progress) = 0;
  virtual void StartConnecting() = 0;
  virtual void GoOffline() = 0;

  // The contact-list caches and the pending-operation file.
  virtual void LoadCache() = 0;
  virtual bool SaveContactList(std::int32_t mode) = 0;
  virtual bool LoadContactList() = 0;
  // The session's pending operations (never null).
  virtual CIncompletedOperationStore* GetPendingOperations() = 0;

  // The call notifications and the hand-over of a call signal.
  virtual std::int32_t HandleCallSignalling(const XOBRA_CString& login, const p2p::InviteRecord& invite) = 0;
  virtual bool NotifyIncomingCall(const XOBRA_CString& login, const platform::Guid& callId, std::int32_t callType,
                                  std::int32_t protocolVersion) = 0;
  virtual bool NotifyVideoState(const platform::Guid& callId, bool localOn, bool remoteOn) = 0;
  virtual std::pair<std::int64_t, std::int64_t> NotifyCallState(const p2p::CallInfo& info,
                                                                std::int64_t conversationRecordId,
                                                                std::int64_t callListRecordId) = 0;
  virtual bool NotifyCallTrace(const XOBRA_CString& login, const platform::Guid& callId, std::int32_t state,
                               const XOBRA_CString& trace) = 0;
};
