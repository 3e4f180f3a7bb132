/*
 * Asks the core to delete one contact's history and applies the answer: Serialize writes the
 * request, OnResult only stores the answer in Data, and OnCompleted evaluates it there and empties
 * the open history.
 */
#include "GUI/app/chat_requests.h"

#include "GUI/app/request_support.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"

namespace GUI {

using platform::Ref;

ClearHistoryRequest::ClearHistoryRequest(const Ref<CContact>& contact) : contact_(contact) {}

void ClearHistoryRequest::Serialize(const Container& container) {
  if (!container) return;
  Ref<CContact> contact = contact_.Resolve();
  if (!request_support::Alive(contact)) return;
  Ref<CBaseIM> account = contact->IM();
  if (!request_support::Alive(account)) return;
  auto data = platform::make<CValueContainer>();
  // Data holds the request until OnResult replaces it, so completing without an answer finds no
  // gui_request_result and clears nothing.
  Data = data;
  data->SetValue(u"contact_login", platform::box(contact->Login()));
  request_support::WriteLoginDataOf(account, data);
  request_support::WriteRequest(container, Id(), u"gui_request_type_clear_history", data);
}

void ClearHistoryRequest::OnResult(const Container& answer) { Data = answer; }

void ClearHistoryRequest::OnCompleted() {
  try {
    if (!Data) return;
    Ref<platform::Object> result = Data->GetValue(u"gui_request_result");
    // A value that is no 32-bit integer makes unbox throw, and the catch below ends the method
    // with the history unchanged.
    if (!result || platform::unbox<std::int32_t>(result) != 0) return;
    Ref<CContact> contact = contact_.Resolve();
    if (!contact || contact->IsDisposed()) return;
    Ref<CContactActiveControls> controls = contact->ActiveControls();
    if (!controls || !controls->HasMessageBlock()) return;
    if (auto history = controls->MessageBlock()->History()) history->ClearMessages();
  } catch (const platform::Exception&) {
    // A result of another kind: the answer is dropped.
  }
}

}  // namespace GUI
