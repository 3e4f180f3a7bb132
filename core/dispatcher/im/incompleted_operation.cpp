/*
 * Keeps pending calls in a map by key, mirrors them to the account's file as tag-length-value
 * records and offers them to the call engine again later. Loading fills the map; adding or
 * removing an entry rewrites the file at once. A pass over the map runs the operations, which ask
 * for their own removal, and the outermost pass then erases and saves once. The map, the scheduled
 * removals and the pass counters are shared without a lock, so calls must not overlap between
 * threads.
 */
#include "core/dispatcher/im/incompleted_operation.h"

#include <string>
#include <utility>

#include "core/dispatcher/im/call_notifications.h"
#include "core/dispatcher/im/session_parts_host.h"
#include "core/dispatcher/im/tlv_span.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/runtime/text/text_functions.h"
#include "core/runtime/containers/tlv_object.h"
#include "platform/clock/clock.h"

namespace {

XOBRA_CString TextOf(const xobra_tlv::Item& item) {
  return XOBRA_CString(std::u16string_view(xobra_tlv::ReadUtf16(item.value())));
}

// A number field must hold exactly its number: an empty, short or over-long
// value marks the operation as damaged.
bool ReadInt32Field(const xobra_tlv::Item& item, std::int32_t& value) {
  // The size test must come first, since ReadUInt32 reads four bytes whatever the item holds.
  if (item.size != 4) return false;
  value = static_cast<std::int32_t>(xobra_tlv::ReadUInt32(item.data));
  return true;
}

bool ReadInt64Field(const xobra_tlv::Item& item, std::int64_t& value) {
  if (item.size != 8) return false;
  value = static_cast<std::int64_t>(xobra_tlv::ReadUInt64(item.data));
  return true;
}

}  // namespace

// --- CIncomingCallOperation ---

CIncomingCallOperation::CIncomingCallOperation(XOBRA_CString id) : CIncompletedOperation(std::move(id)) {}

// The local call id becomes both the store key and m_callId, so a second operation for the same
// call replaces the first in the store. The remote id goes to m_sessionId, and the shifted time
// becomes the expiry.
CIncomingCallOperation::CIncomingCallOperation(const p2p::CallInfo& info, std::int64_t conversationRecordId,
                                               std::int64_t callListRecordId)
    : CIncompletedOperation(XOBRA_GuidToHex(info.localCallId)),
      m_contactLogin(info.peerLogin),
      m_conversationRecordId(conversationRecordId),
      m_callListRecordId(callListRecordId),
      m_callId(info.localCallId),
      m_sessionId(info.remoteCallId),
      m_instance(info.cookie),
      m_callType(info.callType),
      m_protocolVersion(info.protocolVersion),
      m_startTime(info.startTime),
      m_expiryTime(info.shiftedTime),
      m_servers1(info.stunServers),
      m_servers2(info.udpRelays),
      m_servers3(info.tcpRelays) {}

// Signed numbers go out as unsigned values of the same width and Read casts them back, so a record
// id of -1 is stored as 0xFFFFFFFFFFFFFFFF and returns as -1. The tags must match the cases in
// Read, which does not depend on their order.
void CIncomingCallOperation::Write(const std::shared_ptr<CTLV_Object>& record) const {
  if (!record) return;
  record->WriteString(kTagContactLogin, m_contactLogin);
  record->WriteUInt32(kTagCallType, static_cast<std::uint32_t>(m_callType));
  record->WriteUInt32(kTagProtocolVersion, static_cast<std::uint32_t>(m_protocolVersion));
  record->WriteUInt32(kTagInstance, static_cast<std::uint32_t>(m_instance));
  record->WriteUInt64(kTagStartTime, static_cast<std::uint64_t>(m_startTime));
  record->WriteUInt64(kTagExpiryTime, static_cast<std::uint64_t>(m_expiryTime));
  record->WriteString(kTagCallId, XOBRA_GuidToHex(m_callId));
  record->WriteString(kTagSessionId, XOBRA_GuidToHex(m_sessionId));
  record->WriteString(kTagServers1, m_servers1);
  record->WriteString(kTagServers2, m_servers2);
  record->WriteString(kTagServers3, m_servers3);
  record->WriteUInt64(kTagConversationRecordId, static_cast<std::uint64_t>(m_conversationRecordId));
  record->WriteUInt64(kTagCallListRecordId, static_cast<std::uint64_t>(m_callListRecordId));
}

// A repeated tag takes the last value, an unknown tag is skipped and a missing one keeps its
// default. On false, the fields read so far stay changed, so the caller must discard the object.
bool CIncomingCallOperation::Read(const std::shared_ptr<CTLV_Object>& record) {
  const std::vector<std::uint8_t> bytes = xobra_tlv::TakeRecordBytes(record);
  if (bytes.size() < xobra_tlv::kHeaderSize) return true;  // a record without fields
  xobra_tlv::SpanReader fields(bytes.data() + xobra_tlv::kHeaderSize, bytes.size() - xobra_tlv::kHeaderSize);
  xobra_tlv::Item item;
  for (;;) {
    const auto result = fields.Next(item);
    if (result == xobra_tlv::SpanReader::Result::kEnd) return true;
    if (result == xobra_tlv::SpanReader::Result::kDamaged) return false;
    bool ok = true;
    switch (item.tag) {
      case kTagContactLogin: m_contactLogin = TextOf(item); break;
      case kTagCallType: ok = ReadInt32Field(item, m_callType); break;
      case kTagProtocolVersion: ok = ReadInt32Field(item, m_protocolVersion); break;
      case kTagInstance: ok = ReadInt32Field(item, m_instance); break;
      case kTagStartTime: ok = ReadInt64Field(item, m_startTime); break;
      case kTagExpiryTime: ok = ReadInt64Field(item, m_expiryTime); break;
      case kTagConversationRecordId: ok = ReadInt64Field(item, m_conversationRecordId); break;
      case kTagCallListRecordId: ok = ReadInt64Field(item, m_callListRecordId); break;
      case kTagCallId: m_callId = XOBRA_HexToGuid(TextOf(item)); break;
      case kTagSessionId: m_sessionId = XOBRA_HexToGuid(TextOf(item)); break;
      case kTagServers1: m_servers1 = TextOf(item); break;
      case kTagServers2: m_servers2 = TextOf(item); break;
      case kTagServers3: m_servers3 = TextOf(item); break;
      default: break;
    }
    if (!ok) return false;
  }
}

p2p::InviteRecord CIncomingCallOperation::BuildInvite() const {
  p2p::InviteRecord invite;
  p2p::SignallingMessage& message = invite.message;
  message.protocolVersion = m_protocolVersion;
  message.type = p2p::SignallingInvite;
  message.callType = m_callType;
  message.peerLogin = m_contactLogin;
  // The remote id is the call's id on the wire and the relays' session id.
  message.callId = m_sessionId;
  message.relaySessionId = m_sessionId;
  message.cookie = m_instance;
  message.stunServers = m_servers1;
  message.udpRelays = m_servers2;
  message.tcpRelays = m_servers3;
  invite.localCallId = m_callId;
  invite.historyMessageId = m_conversationRecordId;
  invite.callRecordId = m_callListRecordId;
  return invite;
}

// Removal is scheduled rather than done here because the store is in the middle of a pass; several
// dropped calls then share one save.
void CIncomingCallOperation::Execute(CIncompletedOperationStore& store, XOBRA_ISessionPartsHost& session) {
  // The comparison is strict: a call with expiry 1000 is still offered at tick 1000 and dropped at
  // 1001.
  if (platform::Clock::NowTicks() > m_expiryTime) {
    store.ScheduleRemoval(GetId());
    return;
  }
  if (!session.FindCallContact(m_contactLogin) || m_callType > 3) {
    store.ScheduleRemoval(GetId());
    return;
  }
  // Zero drops the entry. After another answer it stays for the next RunReady, unless something
  // else removes it first.
  if (XOBRA_HandleCallSignalling(session, m_contactLogin, BuildInvite()) == 0) store.ScheduleRemoval(GetId());
}

// --- CIncompletedOperationStore ---

XOBRA_CString CIncompletedOperationStore::GetFileName() const {
  if (m_session == nullptr) return {};
  XOBRA_CString folder = m_session->GetAccountFolder();
  if (folder.IsEmpty()) return {};
  return folder + u"/" + kFileName;
}

// Entries are merged into the map, which is not cleared first, and nothing is written back here.
void CIncompletedOperationStore::Load() {
  auto settings = XOBRA_GetSettings();
  const XOBRA_CString name = GetFileName();
  if (!settings || name.IsEmpty()) return;
  auto root = std::make_shared<CTLV_Object>();
  if (!settings->LoadTLVFile(name, root)) return;
  const std::vector<std::uint8_t> bytes = xobra_tlv::TakeRecordBytes(root);
  if (bytes.size() < 6) return;
  // A record that runs past the end makes the rest of the file unreadable;
  // what came before it is kept.
  xobra_tlv::SpanReader records(bytes.data() + 6, bytes.size() - 6);
  xobra_tlv::Item item;
  while (records.Next(item) == xobra_tlv::SpanReader::Result::kItem) {
    // A skipped record is not kept in memory, so the next Save writes the file without it.
    if (item.tag != CIncomingCallOperation::kType) continue;
    // A damaged operation is dropped alone: the outer length already tells where the next record
    // starts.
    LoadOperation(item.data, item.size);
  }
}

// The value holds two records told apart by position, first the key and then the fields, as Save
// writes them; their tags are not checked.
void CIncompletedOperationStore::LoadOperation(const std::uint8_t* data, std::uint32_t size) {
  xobra_tlv::SpanReader parts(data, size);
  xobra_tlv::Item keyItem;
  if (parts.Next(keyItem) != xobra_tlv::SpanReader::Result::kItem) return;
  xobra_tlv::Item fieldsItem;
  if (parts.Next(fieldsItem) != xobra_tlv::SpanReader::Result::kItem) return;
  const XOBRA_CString key = TextOf(keyItem);
  auto operation = std::make_shared<CIncomingCallOperation>(key);
  // The map is touched after a full read, so a half-filled operation cannot replace an entry under
  // the same key.
  if (!operation->Read(xobra_tlv::MakeRecord(fieldsItem))) return;
  m_operations[key] = operation;
}

void CIncompletedOperationStore::Add(const std::shared_ptr<CIncompletedOperation>& operation) {
  if (!operation) return;
  m_operations[operation->GetId()] = operation;
  Save();
}

void CIncompletedOperationStore::Remove(const XOBRA_CString& key) {
  m_operations.erase(key);
  Save();
}

bool CIncompletedOperationStore::Save() {
  auto settings = XOBRA_GetSettings();
  const XOBRA_CString name = GetFileName();
  if (!settings || name.IsEmpty()) return false;
  auto root = std::make_shared<CTLV_Object>(0);
  for (const auto& [key, operation] : m_operations) {
    if (!operation) continue;
    // The type becomes the record's tag, which Load compares with kType when it reads the file
    // back.
    auto record = std::make_shared<CTLV_Object>(static_cast<std::int16_t>(operation->GetType()));
    record->WriteString(0, key);
    auto fields = std::make_shared<CTLV_Object>(0);
    operation->Write(fields);
    record->AddChild(fields);
    root->AddChild(record);
  }
  return settings->SaveTLVFile(name, root);
}

template <typename Step>
void CIncompletedOperationStore::Walk(Step step) {
  // Operations run the call engine, which may report a state change at once
  // and so add or remove entries: walk over a copy that keeps every
  // operation alive, and skip one that has left the map meanwhile.
  std::vector<std::pair<XOBRA_CString, std::shared_ptr<CIncompletedOperation>>> pass(m_operations.begin(),
                                                                                      m_operations.end());
  // A step can start another pass. The outer pass counts 1 and the inner 2; the inner one ends at
  // 1 and leaves the removals alone, and the outer one drains them at 0.
  ++m_passDepth;
  for (auto& [key, operation] : pass) {
    auto it = m_operations.find(key);
    // Comparing pointers as well as keys also skips an operation whose key now holds a different
    // object.
    if (it == m_operations.end() || it->second != operation || !operation) continue;
    m_passRan = true;
    step(*operation);
  }
  --m_passDepth;
  if (m_passDepth == 0) DrainRemovals();
}

void CIncompletedOperationStore::RunReady() {
  if (m_session == nullptr) return;
  Walk([this](CIncompletedOperation& operation) { operation.Execute(*this, *m_session); });
}

// CIncomingCallOperation inherits the empty OnOffline, so the pass changes none of its fields, yet
// it counts as run and the store is saved.
void CIncompletedOperationStore::RunOffline() {
  if (m_session == nullptr) return;
  Walk([this](CIncompletedOperation& operation) { operation.OnOffline(*this, *m_session); });
}

// Outside a pass the key waits until the next outermost pass ends. Scheduling a key twice is
// harmless, as erasing an absent key does nothing.
void CIncompletedOperationStore::ScheduleRemoval(const XOBRA_CString& key) { m_removals.push_back(key); }

void CIncompletedOperationStore::DrainRemovals() {
  std::vector<XOBRA_CString> removals;
  removals.swap(m_removals);
  const bool ran = m_passRan;
  m_passRan = false;
  // A pass that ran something saves even without removals, as a step may have changed an
  // operation's fields.
  if (!ran && removals.empty()) return;  // an empty pass: no file write (and no disk sync)
  for (const auto& key : removals) m_operations.erase(key);
  Save();
}
