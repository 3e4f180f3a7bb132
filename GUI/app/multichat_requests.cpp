/*
 * Sends the group chat requests to the core and applies the answers to the contact model: fetching
 * a chat's members, creating a chat, and adding or removing members. Each Serialize checks that
 * its targets are alive, raises Started and writes a container with the account's login data. For
 * creating and changing chats, OnResult picks the error state, and for a new chat its login, out
 * of the answer. OnCompleted then acts on those stored values, so it relies on OnResult having run
 * first. Changes reach the bindings through RaisePropertyChanged on "MultichatContacts".
 */
#include "GUI/app/multichat_requests.h"

#include "GUI/app/contact_operation_requests.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/request_support.h"
#include "GUI/app/resource_texts.h"
#include "GUI/contact/big_avatar_args.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "GUI/search/small_avatar_args.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

constexpr std::int32_t kMultichatStatusUnknown = 0;

using request_support::Alive;
using request_support::ReadString;
using request_support::ShowFailureMessage;
using request_support::WriteLoginDataOf;
using request_support::WriteRequest;

// Boxes each login, because the container holds objects. An empty vector gives an empty list, not
// null.
Ref<CObjectsCustomList> LoginList(const std::vector<String>& logins) {
  auto list = platform::make<CObjectsCustomList>();
  for (const auto& login : logins) list->Add(platform::box(login));
  return list;
}

}  // namespace

// --- MultichatContactsRequest ---

void MultichatContactsRequest::Serialize(const Container& container) {
  auto chat = Multichat();
  if (!Alive(chat)) return;
  auto account = chat->IM();
  // The chat can be alive while its account is not, so both are checked. Returning here means that
  // neither Started nor a request goes out.
  if (!Alive(account)) return;
  Raise(Started, nullptr);
  Data = platform::make<CValueContainer>();
  Data->SetValue(u"operation_contact_target", platform::box(chat->Login()));
  WriteLoginDataOf(account, Data);
  WriteRequest(container, Id(), u"gui_request_type_multichat_contacts", Data);
}

bool MultichatContactsRequest::Cancel() {
  // Passes the chat to the handlers, unlike the other requests here, whose Failed carries null.
  Raise(Failed, Multichat());
  SetCancelled(true);
  return true;
}

// --- MultichatCreateRequest ---

void MultichatCreateRequest::Serialize(const Container& container) {
  auto account = IM();
  if (!Alive(account)) return;
  Raise(Started, nullptr);
  Data = platform::make<CValueContainer>();
  Data->SetValue(u"multichat_contacts", LoginList(contacts_));
  Data->SetValue(u"multichat_name", platform::box(name_));
  Data->SetValue(u"multichat_owner", platform::box(owner_));
  WriteLoginDataOf(account, Data);
  WriteRequest(container, Id(), u"gui_request_type_multichat_create", Data);
}

void MultichatCreateRequest::OnResult(const Container& answer) {
  if (!answer) return;
  // The flag is only ever set here, never cleared, so a later answer without an error does not
  // undo an earlier failure.
  if (HasOperationError(answer)) error_ = true;
  // A missing key becomes an empty string. For the login, OnCompleted treats that as a failure
  // even when the answer names no error.
  multichat_login_ = ReadString(answer, u"multichat_login").value_or(String());
  contact_avatar_ = ReadString(answer, u"contact_avatar").value_or(String());
  contact_avatar_big_ = ReadString(answer, u"contact_avatar_big").value_or(String());
}

void MultichatCreateRequest::OnCompleted() {
  auto account = IM();
  if (!account || account->IsDisposed()) return;
  // A chat without a login could not be filed or found again: a failure.
  if (error_ || multichat_login_.IsEmpty()) {
    Raise(Failed, nullptr);
    ShowFailure();
    return;
  }
  auto tree = account->GetContacts();
  if (!account->GetSpecialGroup()) {
    // An account that has no group chats yet gets their group, so the chat
    // the server made is shown.
    auto record = platform::make<CValueContainer>();
    // The record holds nothing but the group's id. It is the same id under which SetContact files
    // the chat further down.
    record->SetValue(u"login", platform::box(String(kMultichatGroupId)));
    auto group = platform::make<CGroup>();
    group->IM(account);
    group->UpdateFromContainer(record);
    tree->AddGroup(group);
  }
  auto chat = account->CreateContact();
  if (!chat) return;
  // The status depends on the contact's service, so the contact has to exist before its status can
  // be made.
  chat->Status(account->CreateStatus(kStatusOnline, static_cast<std::int32_t>(chat->Service())));
  chat->IsMultichat(true);
  chat->MultichatOwner(owner_);
  chat->Login(multichat_login_);
  chat->Nick(name_);
  const String small = CContact::VelkinConferenceAvatarUri();
  const String big = CContact::VelkinConferenceBigAvatarUri();
  chat->AvatarUrl(small);
  chat->AvatarBigUrl(big);
  chat->SmallAvatarParams(platform::make<SmallAvatarArgs>(small, small));
  chat->BigAvatarParams(platform::make<BigAvatarArgs>(big, big, CContact::TazuDefaultBigAvatarUri()));

  // The new chat's member list is its own, still empty: fill it, then tell
  // the bindings once, as setting a new list does.
  auto members = chat->MultichatContacts();
  for (const auto& login : contacts_) {
    // A contact already in the tree is shared, so the member list shows the same object as the
    // contact list. For logins a and b with only a in the tree, a is reused and b becomes a new
    // contact with just a login and the unknown status, which is not added to the tree here.
    auto member = tree->FindContact(login);
    if (!member) {
      member = account->CreateContact();
      if (!member) continue;
      member->Login(login);
      member->Status(account->CreateStatus(kMultichatStatusUnknown, static_cast<std::int32_t>(member->Service())));
    }
    members->AddContact(member);
  }
  chat->RaisePropertyChanged(u"MultichatContacts");

  // Filed only after login, nick, avatars and members are set, so whatever looks the chat up in
  // the tree finds it complete.
  tree->SetContact(kMultichatGroupId, chat);

  auto dispatcher = GetGUIDispatcher();
  // The model is already up to date at this point; without a dispatcher only the notification and
  // the selection are left out.
  if (!dispatcher) return;
  if (auto hub = dispatcher->GetNotificationManager()) {
    auto args = platform::make<CContactListUpdateArgs>();
    args->Contact(chat);
    args->UpdateType(1);
    hub->Raise(hub->ContactListUpdate, args);
  }
  if (auto main = dispatcher->GetMainControl()) {
    if (auto list = main->GetContactsList()) list->SelectContact(chat, true);
  }
}

bool MultichatCreateRequest::Cancel() {
  Raise(Failed, nullptr);
  SetCancelled(true);
  return true;
}

void MultichatCreateRequest::ShowFailure() {
  // The chat's name follows the resource text in quotes: for the name Team the message ends in
  // "Team" and a full stop.
  ShowFailureMessage(LoadResourceString(u"CreateMultichatFailedMessage") + u" \"" + name_ + u"\".",
                              Ref<platform::Object>(this));
}

// --- adding and removing members ---

void MultichatMembersRequest::Serialize(const Container& container) {
  auto account = IM();
  auto chat = Multichat();
  if (!Alive(account) || !Alive(chat)) return;
  Raise(Started, nullptr);
  Data = platform::make<CValueContainer>();
  Data->SetValue(u"multichat_contacts", LoginList(contacts_));
  Data->SetValue(u"multichat_login", platform::box(chat->Login()));
  WriteLoginDataOf(account, Data);
  // Adding and removing write the same container; RequestType() is what tells the core which of
  // the two is meant.
  WriteRequest(container, Id(), RequestType(), Data);
}

void MultichatMembersRequest::OnResult(const Container& answer) {
  if (HasOperationError(answer)) error_ = true;
}

bool MultichatMembersRequest::Cancel() {
  Raise(Failed, nullptr);
  SetCancelled(true);
  return true;
}

void MultichatAddContactRequest::OnCompleted() {
  auto account = IM();
  if (!account || account->IsDisposed()) return;
  if (HasError()) {
    Raise(Failed, nullptr);
    ShowFailure();
    return;
  }
  auto chat = Multichat();
  if (!chat) return;
  auto members = chat->MultichatContacts();
  // HasContactsTree is asked first, so GetContacts is called only on an account that has a tree.
  // Without one no member is added.
  auto tree = account->HasContactsTree() ? account->GetContacts() : nullptr;
  for (const auto& login : Contacts()) {
    // Members already listed are skipped, so adding a login twice leaves one entry. A login
    // unknown to the tree is passed over; no placeholder is made for it, unlike when a chat is
    // created.
    if (!members->FindContact(login)) {
      if (auto contact = tree ? tree->FindContact(login) : nullptr) members->AddContact(contact);
    }
    chat->RaisePropertyChanged(u"MultichatContacts");
  }
}

void MultichatAddContactRequest::ShowFailure() {
  auto chat = Multichat();
  // The message quotes the chat's nick, so nothing is shown once the chat is gone.
  if (!chat) return;
  ShowFailureMessage(
      LoadResourceString(u"AddContactsMultichatFailedMessage") + u" \"" + chat->Nick() + u"\".",
      Ref<platform::Object>(this));
}

void MultichatRemoveContactsRequest::OnCompleted() {
  auto account = IM();
  if (!account || account->IsDisposed()) return;
  if (HasError()) {
    // A failed removal raises the event only; it shows no message, unlike a failed addition.
    Raise(Failed, nullptr);
    return;
  }
  auto chat = Multichat();
  if (!chat) return;
  auto members = chat->MultichatContacts();
  for (const auto& login : Contacts()) {
    // The login is looked up in the chat's own list, so one that is no longer a member is simply
    // skipped.
    if (auto member = members->FindContact(login)) members->RemoveContact(member);
  }
  // Raised once after the loop, so the bindings refresh a single time however many members were
  // removed.
  chat->RaisePropertyChanged(u"MultichatContacts");
}

}  // namespace GUI
