// XOBRA_CBaseOperationData: the core's record of one user operation that the
// GUI sent as a request (send a message, add a contact, send a file...):
// the request's id, the operation's state, progress and error. The session
// or engine that runs the operation ends it with SetResult; the record writes
// itself into the container that goes back to the GUI, where the result is
// matched to the pending request by "gui_request_id".
//
// Derived records call ReadControl first when they read their request and
// WriteToContainer first when they write their result.
//
// Records are held by shared pointers and take no lock: each is changed and
// written on the thread of the session or engine that runs its operation.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/containers/value_container.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"

class XOBRA_CBaseIMMessage;
class XOBRA_IIMSessionCalls;

// States of an operation. There is no final state: a result may follow any
// state, and a retry request may follow a failure.
enum XOBRA_OperationState : std::int32_t {
  XOBRA_OperationNew = 0,
  XOBRA_OperationRunning = 1,
  XOBRA_OperationDone = 2,
  XOBRA_OperationFailed = 3,  // also after a cancel request
  XOBRA_OperationRetryRequested = 4,
};

class XOBRA_CBaseOperationData {
 public:
  using ContainerRef = platform::Ref<GUI::CValueContainer>;

  explicit XOBRA_CBaseOperationData(const platform::Guid& requestId);
  XOBRA_CBaseOperationData(const XOBRA_CBaseOperationData&) = delete;
  XOBRA_CBaseOperationData& operator=(const XOBRA_CBaseOperationData&) = delete;

  // --- virtual operations, in slot order ---

  // Releases the request container.
  virtual ~XOBRA_CBaseOperationData();
  // The login (or number) the operation concerns; empty unless a derived
  // record sets it.
  virtual XOBRA_CString GetLogin() const;
  // "gui_request_id" (GUID) always; "gui_request_progress" (Double) while
  // running; "operation_contact_error_type" = "operation_contact_error_generic"
  // when done or failed with a non-zero error code. The code itself is not
  // written.
  virtual void WriteToContainer(const ContainerRef& container) const;
  // Keeps the container as request container; a non-null value under
  // "gui_request_cancel" sets failed, then one under "gui_request_retry" sets
  // retry requested (so the retry wins when both are present).
  virtual void ReadControl(const ContainerRef& container);
  // Records the operation in the usage statistics; the base records nothing
  // and answers false.
  virtual bool RecordStatistics();
  // The message object the request container names
  // (XOBRA_CreateIMMessageFromContainer); empty without a request container.
  virtual std::shared_ptr<XOBRA_CBaseIMMessage> CreateIMMessage() const;

  // --- plain operations ---

  const platform::Guid& GetRequestId() const { return m_requestId; }
  // Ends the operation: the code becomes the error code; non-zero sets
  // failed and counts one more failure, 0 sets done.
  void SetResult(std::int32_t code);
  // Stores the progress and sets running, unless the operation has failed
  // (then nothing changes).
  void SetProgress(double progress);
  bool IsFailed() const { return m_state == XOBRA_OperationFailed; }

  std::int32_t GetState() const { return m_state; }
  std::int32_t GetErrorCode() const { return m_errorCode; }
  std::int32_t GetErrorCount() const { return m_errorCount; }
  double GetProgress() const { return m_progress; }
  void SetLogin(const XOBRA_CString& login) { m_login = login; }
  // The last control container given to ReadControl, or null.
  const ContainerRef& GetRequestContainer() const { return m_requestContainer; }

 protected:
  platform::Guid m_requestId;
  std::int32_t m_errorCode = 0;
  double m_progress = 0.0;
  std::int32_t m_state = XOBRA_OperationNew;
  std::int32_t m_errorCount = 0;
  XOBRA_CString m_login;
  ContainerRef m_requestContainer;
};

// The base of the file operations' records (file transfer, shared-file
// download and upload, file information). Each names the network of the
// account that runs it by a code of its own.
class XOBRA_IFileOperationData : public XOBRA_CBaseOperationData {
 public:
  explicit XOBRA_IFileOperationData(const platform::Guid& requestId);
  ~XOBRA_IFileOperationData() override;

  // The code of the account's network: one value for "velkin", one for
  // "tazu" (each record has its own pair) and 4 for any other protocol or
  // when no session is attached.
  virtual std::int32_t GetProtocolCode() const = 0;

  // The code for no known network.
  static constexpr std::int32_t kUnknownProtocolCode = 4;
  // `velkinCode` or `tazuCode` by the protocol of the session's login record
  // (exact comparison); kUnknownProtocolCode for a null session, one without
  // a login record or another protocol.
  static std::int32_t ProtocolCode(XOBRA_IIMSessionCalls* session, std::int32_t velkinCode, std::int32_t tazuCode);
};
