// The call operations a session implements once for both networks: the four
// notifications to the GUI (incoming call, call state, video state, call
// trace), the two call records kept in the history for every call (one in
// the contact's conversation, one in the account's call list), the link to
// the pending incoming call, and the hand-over of a call signal to the call
// engine. The session's XOBRA_CIM operations of the same names forward here.
#pragma once

#include <cstdint>
#include <utility>

#include "core/dispatcher/call_engine_interface.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"

class XOBRA_ISessionPartsHost;

// The conversation key of the account's call list. The list is written and
// read under this one key.
inline constexpr const char16_t* XOBRA_kCallListConversation = u"CDR";

// Reports the ringing call to the GUI (with the login data); true.
bool XOBRA_NotifyIncomingCall(XOBRA_ISessionPartsHost& session, const XOBRA_CString& login,
                              const platform::Guid& callId, std::int32_t callType, std::int32_t protocolVersion);

// Reports the state to the GUI, stores the call's two history records
// (appended when their id is -1, else rewritten in place), keeps or drops
// the pending incoming call and, for a terminated call, sends the call
// failure. Answers the ids of the conversation record and the call-list
// record as they are after the store.
std::pair<std::int64_t, std::int64_t> XOBRA_NotifyCallState(XOBRA_ISessionPartsHost& session, const p2p::CallInfo& info,
                                                           std::int64_t conversationRecordId,
                                                           std::int64_t callListRecordId);

// Reports the two video states to the GUI; true.
bool XOBRA_NotifyVideoState(XOBRA_ISessionPartsHost& session, const platform::Guid& callId, bool local, bool remote);

// Reports a trace line of a call to the GUI (with the login data); true.
bool XOBRA_NotifyCallTrace(XOBRA_ISessionPartsHost& session, const XOBRA_CString& login, const platform::Guid& callId,
                           std::int32_t state, const XOBRA_CString& trace);

// Hands the signal to the call engine through the root dispatcher when the
// login is in the contact list; 0 (dropped) otherwise, else the engine's
// answer.
std::int32_t XOBRA_HandleCallSignalling(XOBRA_ISessionPartsHost& session, const XOBRA_CString& login,
                                        const p2p::InviteRecord& invite);
