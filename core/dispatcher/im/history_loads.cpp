/*
 * Serves two history requests from the local store: each fills a container with one page of
 * records, adds the session's login data and hands it to the root dispatcher before returning.
 * Both read through ReadPage and differ in the conversation key and in the message id they start
 * from.
 */
#include "core/dispatcher/im/history_loads.h"

#include <memory>

#include "core/dispatcher/im/call_notifications.h"
#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/im_root_dispatcher.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/history/history_message.h"
#include "platform/core/box.h"

namespace {

using ContainerRef = platform::Ref<GUI::CValueContainer>;

// One page of (account, contact) before `messageId` as the GUI's list; empty
// when the read failed or no settings store is installed.
platform::Ref<GUI::CObjectsCustomList> ReadPage(XOBRA_CIM* session, std::int64_t messageId,
                                                const XOBRA_CString& contact) {
  auto objects = platform::make<GUI::CObjectsCustomList>();
  XOBRA_CHistoryMessagesList records;
  const XOBRA_CString account = session->GetStorageKey();
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  // Records are converted only after a successful read, so whatever a failed read left in the list
  // does not reach the GUI.
  if (settings && settings->LoadHistoryMessages(messageId, account, contact, records)) records.WriteToList(objects);
  return objects;
}

}  // namespace

XOBRA_CLastHistoryMessage::XOBRA_CLastHistoryMessage(const ContainerRef& data) {
  // The defaults stay: an empty login and the first page. The empty login then makes Load return
  // without a report.
  if (!data) return;
  if (platform::Ref<platform::Object> login = data->GetValue(u"contact_login")) {
    m_contactLogin = XOBRA_CString(platform::unbox<platform::String>(login).View());
  }
  if (platform::Ref<platform::Object> id = data->GetValue(u"message_id")) {
    m_messageId = platform::unbox<std::int64_t>(id);
  }
}

void XOBRA_CLastHistoryMessage::Load(XOBRA_CIM* session, IIMRootDispatcher* rootDispatcher) const {
  if (m_contactLogin.IsEmpty() || session == nullptr) return;
  auto result = platform::make<GUI::CValueContainer>();
  result->SetValue(u"history_messages_list", ReadPage(session, m_messageId, m_contactLogin));
  session->WriteLoginData(result);
  result->SetValue(u"contact_login", platform::box(m_contactLogin.ToPlatformString()));
  // Without a dispatcher the page is read and discarded.
  if (rootDispatcher) rootDispatcher->OnContactHistoryLoaded(result);
}

void XOBRA_CRecentCallsHistory::Load(XOBRA_CIM* session, IIMRootDispatcher* rootDispatcher) const {
  if (session == nullptr) return;
  auto result = platform::make<GUI::CValueContainer>();
  // The call list has no paging here: every request starts at the first page, message id -1.
  result->SetValue(u"recent_calls", ReadPage(session, XOBRA_CLastHistoryMessage::kFirstPage,
                                             XOBRA_CString(XOBRA_kCallListConversation)));
  session->WriteLoginData(result);
  if (rootDispatcher) rootDispatcher->OnRecentCalls(result);
}
