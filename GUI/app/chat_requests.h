// The chat view's requests to the core.
//
// ClearHistoryRequest: deletes the stored history of the chat with one
// contact ("gui_request_type_clear_history"; data: "contact_login" and the
// account's "im_login_data"). The contact is held weakly. An answer with
// "gui_request_result" 0 empties the history rows of the contact's chat
// window (the history control's ClearMessages) when that window exists (no
// window is made for this); any other answer, a result of another kind, a
// contact that is gone or has no chat window change nothing, and no error
// reaches the caller. Every answer is handled (also a progress answer that
// already carries the result). A request whose contact (or its account) is
// gone when it is serialised writes nothing: the core ignores the empty
// container and the request ends by its time-out. Cancel and the time-out
// change nothing and answer false.
//
// The message request (CSendMessageRequest) and its failure arguments
// belong with the other message requests.
// Threading: UI thread only.
#pragma once

#include "GUI/app/gui_request.h"
#include "platform/core/object.h"

namespace GUI {

class CContact;

class ClearHistoryRequest : public CGUIBaseRequest {
 public:
  explicit ClearHistoryRequest(const platform::Ref<CContact>& contact);
  platform::String GetRuntimeClassName() const override { return u"GUI.ClearHistoryRequest"; }

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact) { contact_ = platform::WeakRef<CContact>(contact); }

  void Serialize(const Container& container) override;
  void OnResult(const Container& answer) override;
  void OnCompleted() override;
  bool Cancel() override { return false; }
  bool OnTimeout() override { return false; }

 private:
  platform::WeakRef<CContact> contact_;
};

}  // namespace GUI
