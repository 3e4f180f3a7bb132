// The contact-list operations that an account sends to the core as GUI
// requests: add a group (CAddGroupRequest), move a contact between groups
// (CMoveContactRequest) and fetch the suggested contacts
// (CGetSuggestRequest).
//
// Contract: the creator sets the members, hands the request to the GUI
// dispatcher's SendRequest (through Execute) and subscribes to Started,
// Succeeded and Failed; the requests change no model data themselves.
// Serialize raises Started (null argument) and writes
// "gui_request_id", "gui_request_type" and "gui_request_data"; add-group and
// move write nothing more when given no container. The answer replaces the
// data container (OnResult) and OnCompleted reads it: an answer carrying
// "operation_contact_error_type" fails, any other succeeds.
//  - add group: argument the boxed group name; nothing at all when the name
//    is empty; failure and time-out show a dialog, cancel does not. Its
//    "im_login_data" is the account that made it (IM, set by
//    CBaseIM::AddGroup); a request no account was given to carries the
//    first account of the account container.
//  - move: argument the contact; nothing at all when the contact is gone or
//    a group name is empty; failure and time-out show a dialog (a time-out
//    whose contact is gone raises Failed with null and shows none).
//  - suggestions: argument the answer container for both outcomes; cancel
//    and time-out raise nothing and leave the cancelled flag unset.
// A request whose target is gone (or closed) when it is written - the
// add-group's account, the moved contact or its account, the suggestions'
// account - raises no Started and writes nothing: the core ignores a
// container without "gui_request_type", and the request ends by its
// time-out as its class does.
// The failure dialog has no title and one command ("CloseErrorMessageButtonText")
// whose handler keeps the request alive until it closes; it is shown
// without waiting, and dropped (not shown) while another dialog is open.
// Threading: UI thread only; the contact and the account are held weakly.
#pragma once

#include <cstdint>

#include "GUI/app/gui_request.h"
#include "platform/core/string.h"

namespace GUI {

class CBaseIM;
class CContact;

inline constexpr char16_t kOperationContactErrorType[] = u"operation_contact_error_type";

// Whether the core's answer marks the operation failed.
bool HasOperationError(const platform::Ref<CValueContainer>& answer);

class CAddGroupRequest : public CGUIBaseRequest {
 public:
  CAddGroupRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CAddGroupRequest"; }

  platform::String GroupName;
  // The account that asks (held weakly); null until set.
  platform::Ref<CBaseIM> IM() const { return im_.Resolve(); }
  void IM(const platform::Ref<CBaseIM>& account) {
    im_ = platform::WeakRef<CBaseIM>(account);
    has_im_ = account != nullptr;
  }

  void Serialize(const Container& container) override;
  void OnResult(const Container& answer) override { Data = answer; }
  void OnCompleted() override;
  bool Cancel() override;
  bool OnTimeout() override;

 private:
  void ShowFailure();

  platform::WeakRef<CBaseIM> im_;
  bool has_im_ = false;
};

class CMoveContactRequest : public CGUIBaseRequest {
 public:
  CMoveContactRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CMoveContactRequest"; }

  platform::WeakRef<CContact> Contact;
  platform::String SourceGroup;
  platform::String DestinationGroup;

  void Serialize(const Container& container) override;
  void OnResult(const Container& answer) override { Data = answer; }
  void OnCompleted() override;
  bool Cancel() override;
  bool OnTimeout() override;

 private:
  void ShowFailure(const platform::Ref<CContact>& contact);
};

class CGetSuggestRequest : public CGUIBaseRequest {
 public:
  CGetSuggestRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CGetSuggestRequest"; }

  platform::WeakRef<CBaseIM> IM;
  std::int32_t SuggestCount = 21;

  void Serialize(const Container& container) override;
  void OnResult(const Container& answer) override { Data = answer; }
  void OnCompleted() override;
  bool Cancel() override { return true; }
  bool OnTimeout() override { return true; }
};

}  // namespace GUI
