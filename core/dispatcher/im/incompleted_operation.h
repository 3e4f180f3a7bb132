// Pending operations of a session: operations that must outlive the moment
// they arose and be finished once the account is logged in again. The only
// kind is the ringing incoming call, which is handed to the call engine once
// more at the next login while it is within 90 seconds of its start.
//
// CIncompletedOperationStore keeps them by key, writes them to the account's
// "incompleted" file at every change and reads them back when the session
// loads its caches. The store has no lock: it is used only from the
// session's operations.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/dispatcher/call_engine_interface.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"

class CTLV_Object;
class CIncompletedOperationStore;
class XOBRA_ISessionPartsHost;

// The base of a pending operation.
class CIncompletedOperation {
 public:
  explicit CIncompletedOperation(XOBRA_CString id) : m_id(std::move(id)) {}
  CIncompletedOperation(const CIncompletedOperation&) = delete;
  CIncompletedOperation& operator=(const CIncompletedOperation&) = delete;
  virtual ~CIncompletedOperation() = default;

  // The operation's key in the store.
  virtual XOBRA_CString GetId() const { return m_id; }
  // The kind, written as the tag of the operation's record.
  virtual std::int32_t GetType() const = 0;
  // Runs the operation after a login; drops it through
  // CIncompletedOperationStore::ScheduleRemoval.
  virtual void Execute(CIncompletedOperationStore& /*store*/, XOBRA_ISessionPartsHost& /*session*/) {}
  // The session went offline.
  virtual void OnOffline(CIncompletedOperationStore& /*store*/, XOBRA_ISessionPartsHost& /*session*/) {}
  // Appends the operation's field records.
  virtual void Write(const std::shared_ptr<CTLV_Object>& record) const = 0;
  // Takes the fields from the records; false for a damaged operation.
  virtual bool Read(const std::shared_ptr<CTLV_Object>& record) = 0;

 protected:
  XOBRA_CString m_id;
};

// A call that rang: kept so that it can be offered to the call engine again
// at the next login.
class CIncomingCallOperation : public CIncompletedOperation {
 public:
  static constexpr std::int32_t kType = 0;

  // Field tags of the file.
  static constexpr std::int16_t kTagContactLogin = 0;
  static constexpr std::int16_t kTagCallType = 1;
  static constexpr std::int16_t kTagProtocolVersion = 2;
  static constexpr std::int16_t kTagCallId = 3;
  static constexpr std::int16_t kTagSessionId = 4;
  static constexpr std::int16_t kTagInstance = 5;
  static constexpr std::int16_t kTagServers1 = 6;
  static constexpr std::int16_t kTagServers2 = 7;
  static constexpr std::int16_t kTagServers3 = 8;
  static constexpr std::int16_t kTagStartTime = 9;
  static constexpr std::int16_t kTagExpiryTime = 10;
  static constexpr std::int16_t kTagConversationRecordId = 11;
  static constexpr std::int16_t kTagCallListRecordId = 12;

  // An empty operation under `id`, filled by Read.
  explicit CIncomingCallOperation(XOBRA_CString id);
  // The call's data and the ids of its two history records; the id is the
  // call id as 32 hexadecimal digits.
  CIncomingCallOperation(const p2p::CallInfo& info, std::int64_t conversationRecordId,
                         std::int64_t callListRecordId);

  std::int32_t GetType() const override { return kType; }
  // Drops the call when it has expired, when its contact is not in the
  // contact list or its call type is above 3, or when the call engine does
  // not take the invitation built from it.
  void Execute(CIncompletedOperationStore& store, XOBRA_ISessionPartsHost& session) override;
  // Fields in the order 0, 1, 2, 5, 9, 10, 3, 4, 6, 7, 8, 11, 12.
  void Write(const std::shared_ptr<CTLV_Object>& record) const override;
  // False when a number field is empty, cut short or longer than its number,
  // or when a field record runs past the end of the value.
  bool Read(const std::shared_ptr<CTLV_Object>& record) override;

  // The invitation handed to the call engine.
  p2p::InviteRecord BuildInvite() const;

  XOBRA_CString m_contactLogin;
  std::int64_t m_conversationRecordId = -1;
  std::int64_t m_callListRecordId = -1;
  platform::Guid m_callId;
  platform::Guid m_sessionId;
  std::int32_t m_instance = 0;
  std::int32_t m_callType = 0;
  std::int32_t m_protocolVersion = 0;
  std::int64_t m_startTime = 0;
  std::int64_t m_expiryTime = 0;
  XOBRA_CString m_servers1;
  XOBRA_CString m_servers2;
  XOBRA_CString m_servers3;
};

// The pending operations of one session, kept in the account's
// "incompleted" file.
class CIncompletedOperationStore {
 public:
  static constexpr const char16_t* kFileName = u"incompleted";

  using OperationMap = std::map<XOBRA_CString, std::shared_ptr<CIncompletedOperation>>;

  // `session` (not owned) names the file and serves the operations.
  explicit CIncompletedOperationStore(XOBRA_ISessionPartsHost* session) : m_session(session) {}
  CIncompletedOperationStore(const CIncompletedOperationStore&) = delete;
  CIncompletedOperationStore& operator=(const CIncompletedOperationStore&) = delete;

  // Reads the file and puts every incoming call it holds into the map,
  // replacing entries with the same key. An unreadable file changes
  // nothing; reading stops at a record that runs past the end.
  void Load();
  // map[id] = operation, then Save.
  void Add(const std::shared_ptr<CIncompletedOperation>& operation);
  // Erases the key, then Save.
  void Remove(const XOBRA_CString& key);
  // Writes the whole map; false when nothing was written.
  bool Save();
  // Execute of every operation in key order, then the removals are drained.
  void RunReady();
  // OnOffline of every operation in key order, then the removals are drained.
  void RunOffline();
  // Drops the key at the end of the running pass.
  void ScheduleRemoval(const XOBRA_CString& key);

  const OperationMap& GetOperations() const { return m_operations; }
  // protocol + "/" + login + "/incompleted"; empty without a login record.
  XOBRA_CString GetFileName() const;

 private:
  // Calls `step` for each operation that is in the map at the start of the
  // pass and still in it when its turn comes. The walk goes over a copy, so
  // an operation may add or remove entries (through the call engine) while
  // it runs.
  template <typename Step>
  void Walk(Step step);
  // Removes what the passes scheduled and saves the store, unless no
  // operation ran and nothing was removed (then nothing can have changed).
  void DrainRemovals();
  // Reads one operation record's value; false when it is damaged.
  void LoadOperation(const std::uint8_t* data, std::uint32_t size);

  XOBRA_ISessionPartsHost* m_session;
  OperationMap m_operations;
  std::vector<XOBRA_CString> m_removals;
  int m_passDepth = 0;
  bool m_passRan = false;
};
