/*
 * Builds the core requests for adding a group, moving a contact and fetching suggestions, and
 * turns the answers into events. Serialize resolves the weakly held target, raises Started and
 * fills Data with the outgoing keys; OnResult then puts the answer in that same member, so
 * OnCompleted reads the core's reply and not what was sent. HasOperationError decides between
 * Succeeded and Failed for all three. Add and move can also end through Cancel or OnTimeout, which
 * raise Failed without looking at Data.
 */
#include "GUI/app/contact_operation_requests.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/request_support.h"
#include "GUI/app/resource_texts.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/im_container.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

using request_support::Alive;
using request_support::HasValue;
using request_support::RootAccount;
using request_support::ShowFailureMessage;
using request_support::WriteLoginDataOf;
using request_support::WriteRequest;

}  // namespace

// Which error it is plays no part here: the callers learn only that there was one.
bool HasOperationError(const Ref<CValueContainer>& answer) { return HasValue(answer, kOperationContactErrorType); }

// --- CAddGroupRequest ---

void CAddGroupRequest::Serialize(const Container& container) {
  // The account that made the request; the first account when none was given.
  Ref<CBaseIM> account = has_im_ ? im_.Resolve() : RootAccount();
  // has_im_ tells an account that is gone from one never given. Both resolve to null, but only the
  // second may fall back to the first account; without the flag a group could be added to the
  // wrong one.
  if (has_im_ && !Alive(account)) return;
  Raise(Started, nullptr);
  if (!container) return;
  Data = platform::make<CValueContainer>();
  Data->SetValue(u"operation_group_destgroup", platform::box(GroupName));
  Data->SetValue(u"operation_group_type", platform::box(String(u"operation_group_add")));
  WriteLoginDataOf(account, Data);
  WriteRequest(container, Id(), u"gui_request_type_group_operation", Data);
}

void CAddGroupRequest::OnCompleted() {
  if (!Data || GroupName.IsEmpty()) return;
  if (!HasOperationError(Data)) {
    Raise(Succeeded, platform::box(GroupName));
    return;
  }
  Raise(Failed, platform::box(GroupName));
  ShowFailure();
}

bool CAddGroupRequest::Cancel() {
  Raise(Failed, platform::box(GroupName));
  // Set after the event, so a handler that reads the flag during Failed does not see this cancel
  // yet.
  SetCancelled(true);
  return true;
}

bool CAddGroupRequest::OnTimeout() {
  Raise(Failed, platform::box(GroupName));
  ShowFailure();
  SetCancelled(true);
  return true;
}

void CAddGroupRequest::ShowFailure() {
  // For a group named Friends the resource text is followed by " Friends."; the full stop is added
  // here.
  ShowFailureMessage(LoadResourceString(u"add_group_failed_begin") + u" " + GroupName + u".",
                              Ref<platform::Object>(this));
}

// --- CMoveContactRequest ---

void CMoveContactRequest::Serialize(const Container& container) {
  auto contact = Contact.Resolve();
  if (!Alive(contact)) return;
  auto account = contact->IM();
  if (!Alive(account)) return;
  Raise(Started, nullptr);
  if (!container) return;
  Data = platform::make<CValueContainer>();
  Data->SetValue(u"operation_contact_target", platform::box(contact->Login()));
  Data->SetValue(u"operation_contact_srcgroup", platform::box(SourceGroup));
  Data->SetValue(u"operation_contact_destgroup", platform::box(DestinationGroup));
  WriteLoginDataOf(account, Data);
  WriteRequest(container, Id(), u"gui_request_type_move_contact", Data);
}

void CMoveContactRequest::OnCompleted() {
  auto contact = Contact.Resolve();
  if (!Data || !contact || SourceGroup.IsEmpty() || DestinationGroup.IsEmpty()) return;
  if (!HasOperationError(Data)) {
    Raise(Succeeded, contact);
    return;
  }
  Raise(Failed, contact);
  ShowFailure(contact);
}

bool CMoveContactRequest::Cancel() {
  Raise(Failed, Contact.Resolve());
  SetCancelled(true);
  return true;
}

bool CMoveContactRequest::OnTimeout() {
  auto contact = Contact.Resolve();
  Raise(Failed, contact);
  // The dialog names the contact; a contact that is gone gets none.
  if (contact) ShowFailure(contact);
  SetCancelled(true);
  return true;
}

void CMoveContactRequest::ShowFailure(const Ref<CContact>& contact) {
  // The names are read after the Failed handlers ran, so a change they make shows. Nick Ann with
  // login ann1 gives "Ann (ann1)" between the two resource texts.
  const String text = LoadResourceString(u"move_contact_failed_begin") + u" " + contact->Nick() + u" (" +
                      contact->Login() + u") " + LoadResourceString(u"move_contact_failed_end");
  ShowFailureMessage(text, Ref<platform::Object>(this));
}

// --- CGetSuggestRequest ---

void CGetSuggestRequest::Serialize(const Container& container) {
  auto account = IM.Resolve();
  if (!Alive(account)) return;
  Raise(Started, nullptr);
  Data = platform::make<CValueContainer>();
  WriteLoginDataOf(account, Data);
  Data->SetValue(u"contacts_suggest_number", platform::box<std::int32_t>(SuggestCount));
  WriteRequest(container, Id(), u"gui_request_type_get_suggestions", Data);
}

void CGetSuggestRequest::OnCompleted() {
  if (!Data) return;
  // The answer goes out with either event, so a handler of Failed can read the error from it.
  Raise(HasOperationError(Data) ? Failed : Succeeded, Data);
}

}  // namespace GUI
