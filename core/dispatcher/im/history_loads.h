// The two requests that read the account's local history and answer at once
// on the root thread, without the network:
// - XOBRA_CLastHistoryMessage: one page of a contact's conversation, the
//   newest 20 records for the first page (message id -1), then 50 records
//   before the given message for each further page;
// - XOBRA_CRecentCallsHistory: the first page of the account's call list,
//   which the history keeps as the conversation of the pseudo-contact
//   XOBRA_kCallListConversation.
// A failed read answers like an empty history. The IM container builds one
// record per request and runs its Load with the session and the root
// dispatcher; the record is dropped when Load returns.
#pragma once

#include <cstdint>

#include "core/runtime/containers/value_container.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/object.h"

class XOBRA_CIM;
class IIMRootDispatcher;

class XOBRA_CLastHistoryMessage {
 public:
  // The message id that asks for the first page.
  static constexpr std::int64_t kFirstPage = -1;

  // "contact_login" (text) when present, then "message_id" (Int64); a
  // request without "message_id" asks for the first page. A value of
  // another kind throws the platform's cast exception.
  explicit XOBRA_CLastHistoryMessage(const platform::Ref<GUI::CValueContainer>& data);

  // Nothing without a contact login. Otherwise reads the page of (the
  // session's account key, message id, contact login) through the settings
  // store and reports "history_messages_list" (the records, empty when the
  // read failed), the session's "im_login_data" and "contact_login" through
  // IIMRootDispatcher::OnContactHistoryLoaded.
  void Load(XOBRA_CIM* session, IIMRootDispatcher* rootDispatcher) const;

  const XOBRA_CString& GetContactLogin() const { return m_contactLogin; }
  std::int64_t GetMessageId() const { return m_messageId; }

 private:
  XOBRA_CString m_contactLogin;
  std::int64_t m_messageId = kFirstPage;
};

class XOBRA_CRecentCallsHistory {
 public:
  // Reads the first page of the call list and reports "recent_calls" (the
  // records, empty when the read failed) and the session's "im_login_data"
  // through IIMRootDispatcher::OnRecentCalls.
  void Load(XOBRA_CIM* session, IIMRootDispatcher* rootDispatcher) const;
};
