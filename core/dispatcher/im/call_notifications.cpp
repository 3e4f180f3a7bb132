/*
 * Turns call events into value containers for the root dispatcher and, for a state change, also
 * into history records, an entry in the pending-operation store and a call failure. A session
 * without a root dispatcher gets no GUI report, yet the remaining steps of a state change still
 * run. The record ids travel in a circle: the caller passes in the two ids it holds and must keep
 * the pair it gets back, because -1 means "not stored yet" and a lost id leads to a second append.
 */
#include "core/dispatcher/im/call_notifications.h"

#include <memory>
#include <new>

#include "core/dispatcher/im/call_texts.h"
#include "core/dispatcher/im/incompleted_operation.h"
#include "core/dispatcher/im/session_parts_host.h"
#include "core/dispatcher/im_root_dispatcher.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/history/history_messages.h"
#include "core/runtime/text/text_functions.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"

namespace {

using ContainerRef = platform::Ref<GUI::CValueContainer>;

void SetText(const ContainerRef& container, const char16_t* key, const XOBRA_CString& text) {
  container->SetValue(key, platform::box(text.ToPlatformString()));
}

void SetCallId(const ContainerRef& container, const platform::Guid& callId) {
  container->SetValue(u"call_id", platform::box(callId.ToString()));
}

// Stores the record: appended when its id is -1, else rewritten in place.
// A store that fails (also by throwing) leaves the id the record had, so
// the ids of the records already stored still reach the call and the next
// state change does not append them a second time.
void StoreRecord(XOBRA_ISettings* settings, const std::shared_ptr<XOBRA_CHistoryMessageCDR>& record) {
  // Without a settings store the id stays as it was, so -1 comes back as -1 and the next state
  // change tries the append again.
  if (settings == nullptr) return;
  // Taken before the store runs, because the store receives the shared record and may already have
  // changed its id when it throws.
  const std::int64_t before = record->m_header.m_messageId;
  try {
    if (before == -1) {
      settings->AppendHistoryMessage(record);
    } else {
      settings->RewriteHistoryMessage(record);
    }
  } catch (const std::bad_alloc&) {
    record->m_header.m_messageId = before;
    throw;  // an allocation failure is never swallowed
  } catch (...) {
    // The exception ends here, so the second record, the pending call and the call failure are
    // still handled after a failed store.
    record->m_header.m_messageId = before;
  }
}

}  // namespace

bool XOBRA_NotifyIncomingCall(XOBRA_ISessionPartsHost& session, const XOBRA_CString& login,
                              const platform::Guid& callId, std::int32_t callType, std::int32_t protocolVersion) {
  auto container = platform::make<GUI::CValueContainer>();
  session.WriteLoginData(container);
  SetText(container, u"contact_login", login);
  SetCallId(container, callId);
  // A type outside 0 to 2 gives an empty text; the call is reported all the same.
  SetText(container, u"call_type", CallTypeToString(callType));
  // The GUI reads the version as a 32-bit unsigned number.
  container->SetValue(u"call_protocol_version", platform::box(static_cast<std::uint32_t>(protocolVersion)));
  if (auto* root = session.GetRootDispatcher()) root->OnIncomingCall(container);
  return true;
}

// The history step has to come before the pending-call step, because the incoming-call operation
// is built with the two ids that the stores have just settled.
std::pair<std::int64_t, std::int64_t> XOBRA_NotifyCallState(XOBRA_ISessionPartsHost& session, const p2p::CallInfo& info,
                                                           std::int64_t conversationRecordId,
                                                           std::int64_t callListRecordId) {
  // 1. The GUI.
  auto container = platform::make<GUI::CValueContainer>();
  SetCallId(container, info.localCallId);
  SetText(container, u"call_state", CallStateToString(info.state));
  SetText(container, u"call_substate", CallSubstateToString(info.substate));
  SetText(container, u"call_end_reason", CallEndReasonToString(info.endReason));
  container->SetValue(u"call_protocol_version", platform::box(static_cast<std::uint32_t>(info.protocolVersion)));
  if (auto* root = session.GetRootDispatcher()) root->OnCallState(container);

  // 2. The two history records, one in the contact's conversation and one
  // in the call list.
  auto record = std::make_shared<XOBRA_CHistoryMessageCDR>();
  // A reference into the record, so the id and contact changed between the two stores below change
  // the record that is stored.
  auto& header = record->m_header;
  header.m_account = session.GetStorageKey();
  header.m_contact = info.peerLogin;
  // The peer stands here for outgoing calls too; the direction and m_callInitiator tell who placed
  // the call.
  header.m_from = info.peerLogin;
  header.m_messageId = conversationRecordId;
  header.m_time = info.startTime;
  header.m_type = XOBRA_HistoryMessageTypeCDR;
  header.m_direction = info.outgoing != 0 ? 1 : 0;
  record->m_callId = info.localCallId;
  record->m_callType = static_cast<std::uint32_t>(info.callType);
  record->m_callState = static_cast<std::uint32_t>(info.state);
  record->m_callInitiator = info.outgoing != 0;
  record->m_callEndReason = static_cast<std::uint32_t>(info.endReason);
  record->m_time = info.startTime;
  // Milliseconds become seconds: 65000 is stored as 65.
  record->m_callDuration = info.connectedMs / 1000;

  auto settings = XOBRA_GetSettings();
  StoreRecord(settings.get(), record);
  // With -1 passed in for both ids, both stores append; if the store assigns 41 and 42, the caller
  // gets {41, 42} and the next state change rewrites those two records.
  conversationRecordId = header.m_messageId;
  header.m_messageId = callListRecordId;
  // The same record is stored again with another id and conversation key. Its m_from still names
  // the peer, which the call-list entry could no longer tell from m_contact.
  header.m_contact = XOBRA_kCallListConversation;
  StoreRecord(settings.get(), record);
  callListRecordId = header.m_messageId;

  // 3. The pending incoming call.
  CIncompletedOperationStore& store = session.GetIncompletedOperations();
  if (info.state == p2p::CallStateIncoming) {
    store.Add(std::make_shared<CIncomingCallOperation>(info, conversationRecordId, callListRecordId));
  } else {
    // Every state other than incoming drops the entry, so this also runs for calls that never had
    // one, such as outgoing calls.
    store.Remove(XOBRA_GuidToHex(info.localCallId));
  }

  // 4. A terminated call.
  if (info.state == p2p::CallStateTerminated) session.SendCallFailure(info);

  return {conversationRecordId, callListRecordId};
}

bool XOBRA_NotifyVideoState(XOBRA_ISessionPartsHost& session, const platform::Guid& callId, bool local, bool remote) {
  auto container = platform::make<GUI::CValueContainer>();
  SetCallId(container, callId);
  SetText(container, u"video_state_local", VideoStateToString(local));
  SetText(container, u"video_state_remote", VideoStateToString(remote));
  if (auto* root = session.GetRootDispatcher()) root->OnVideoState(container);
  return true;
}

bool XOBRA_NotifyCallTrace(XOBRA_ISessionPartsHost& session, const XOBRA_CString& login, const platform::Guid& callId,
                           std::int32_t state, const XOBRA_CString& trace) {
  auto container = platform::make<GUI::CValueContainer>();
  session.WriteLoginData(container);
  SetText(container, u"contact_login", login);
  SetCallId(container, callId);
  SetText(container, u"call_state", CallStateToString(state));
  SetText(container, u"call_trace", trace);
  if (auto* root = session.GetRootDispatcher()) root->OnCallAux(container);
  return true;
}

std::int32_t XOBRA_HandleCallSignalling(XOBRA_ISessionPartsHost& session, const XOBRA_CString& login,
                                        const p2p::InviteRecord& invite) {
  auto contact = session.FindCallContact(login);
  if (!contact) return 0;
  auto* root = session.GetRootDispatcher();
  // A missing root dispatcher gives the same 0 as an unknown contact, and the caller cannot tell
  // either from an engine that answers 0.
  if (root == nullptr) return 0;
  return root->OnCallMessage(invite, contact);
}
