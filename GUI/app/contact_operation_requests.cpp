#include "GUI/app/contact_operation_requests.h"

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/resource_texts.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/im_container.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"
#include "platform/xaml/popups.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

void WriteRequest(const CGUIBaseRequest::Container& container, const platform::Guid& id, const char16_t* type,
                  const CGUIBaseRequest::Container& data) {
  if (!container) return;
  container->SetValue(kGuiRequestId, platform::box(id));
  container->SetValue(kGuiRequestType, platform::box(String(type)));
  container->SetValue(kGuiRequestData, data);
}

// The first account of the account container, whose login data an add-group
// request carries whatever account made it.
Ref<CBaseIM> RootAccount() {
  auto dispatcher = GetGUIDispatcher();
  if (!dispatcher) return nullptr;
  // The account container does not list its accounts yet: no root account.
  return nullptr;
}

}  // namespace

void ShowContactOperationFailure(const String& content, const Ref<platform::Object>& keep_alive) {
  using namespace platform::ui::popups;
  auto dialog = platform::make<MessageDialog>(content);
  dialog->Commands()->Append(platform::make<UICommand>(LoadResourceString(u"CloseErrorMessageButtonText"),
                                                       [keep_alive](const Ref<IUICommand>&) { (void)keep_alive; }));
  dialog->DefaultCommandIndex(0);
  dialog->CancelCommandIndex(1);
  try {
    dialog->ShowAsync();
  } catch (const platform::Exception&) {
    // Another dialog is open: the platform shows one at a time, and a
    // failure notice is not worth ending the program for.
  }
}

bool HasOperationError(const Ref<CValueContainer>& answer) {
  return answer && answer->GetValue(kOperationContactErrorType) != nullptr;
}

// --- CAddGroupRequest ---

void CAddGroupRequest::Serialize(const Container& container) {
  Raise(Started, nullptr);
  if (!container) return;
  Data = platform::make<CValueContainer>();
  Data->SetValue(u"operation_group_destgroup", platform::box(GroupName));
  Data->SetValue(u"operation_group_type", platform::box(String(u"operation_group_add")));
  if (auto root = RootAccount()) root->FillLoginData(Data);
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
  ShowContactOperationFailure(LoadResourceString(u"add_group_failed_begin") + u" " + GroupName + u".",
                              Ref<platform::Object>(this));
}

// --- CMoveContactRequest ---

void CMoveContactRequest::Serialize(const Container& container) {
  Raise(Started, nullptr);
  if (!container) return;
  Data = platform::make<CValueContainer>();
  auto contact = Contact.Resolve();
  Data->SetValue(u"operation_contact_target", platform::box(contact ? contact->Login() : String()));
  Data->SetValue(u"operation_contact_srcgroup", platform::box(SourceGroup));
  Data->SetValue(u"operation_contact_destgroup", platform::box(DestinationGroup));
  if (auto account = contact ? contact->IM() : nullptr) account->FillLoginData(Data);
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
  const String text = LoadResourceString(u"move_contact_failed_begin") + u" " + contact->Nick() + u" (" +
                      contact->Login() + u") " + LoadResourceString(u"move_contact_failed_end");
  ShowContactOperationFailure(text, Ref<platform::Object>(this));
}

// --- CGetSuggestRequest ---

void CGetSuggestRequest::Serialize(const Container& container) {
  Raise(Started, nullptr);
  Data = platform::make<CValueContainer>();
  if (auto account = IM.Resolve()) account->FillLoginData(Data);
  Data->SetValue(u"contacts_suggest_number", platform::box<std::int32_t>(SuggestCount));
  WriteRequest(container, Id(), u"gui_request_type_get_suggestions", Data);
}

void CGetSuggestRequest::OnCompleted() {
  if (!Data) return;
  Raise(HasOperationError(Data) ? Failed : Succeeded, Data);
}

}  // namespace GUI
