// The account's operations that change the contact list on the server:
// remove, move, permissions, spam report, groups, suggestions and group
// chats. Each sends a GUI request one turn of the UI queue later; the
// optimistic change is made when the request starts and taken back when it
// fails. Handlers hold the account, the contact and the groups weakly.
#include <algorithm>
#include <memory>

#include "GUI/app/contact_operation_requests.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/multichat_requests.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/request_support.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::WeakRef;

namespace {

using Arg = Ref<platform::Object>;

using request_support::Alive;
using request_support::SendLater;

}  // namespace

// --- account operations ---

void CBaseIM::MoveContact(const String& destination, const Ref<CContact>& contact) {
  // Moves the contact in the local tree when the request starts and back to its old group when the
  // request fails. The checks below run before anything is sent, so a refused move has no effect
  // at all.
  CheckNotDisposed();
  auto request = platform::make<CMoveContactRequest>();
  request->Contact = WeakRef<CContact>(contact);
  request->DestinationGroup = destination;
  if (!contact || contact->IsTemporary()) return;
  auto tree = GetContacts();
  auto source = tree->FindGroupOfContact(contact);
  auto target = tree->FindGroup(destination);
  // Both groups must exist and differ, and the target must be a native one. Moving a contact from
  // "Work" to "Work" ends here.
  if (!source || !target || source->Login() == target->Login() || !target->IsNaitive()) return;
  request->SourceGroup = source->Login();

  WeakRef<CBaseIM> weak_account(this);
  WeakRef<CContact> weak_contact(contact);
  WeakRef<CGroup> weak_source(source);
  // The request runs later, so the account or the contact may be gone by then. The weak references
  // make the handler do nothing in that case.
  request->Started.add([weak_account, weak_contact, destination](const Arg&, const Arg&) {
    auto account = weak_account.Resolve();
    auto c = weak_contact.Resolve();
    if (!Alive(account) || !Alive(c)) return;
    // Read before the move, so that the update can name the group the contact came from.
    auto left = c->Group();
    auto main = account->GetContacts();
    main->MoveContact(c, destination);
    // The target was checked when the move was asked for, but it may have been removed since. No
    // move is announced then.
    if (main->FindGroup(destination)) RaiseContactListUpdate(ContactListUpdateType::ContactMoved, c, left);
  });
  request->Failed.add([weak_account, weak_contact, weak_source](const Arg&, const Arg&) {
    auto account = weak_account.Resolve();
    auto c = weak_contact.Resolve();
    auto back = weak_source.Resolve();
    if (!Alive(account) || !Alive(c) || !back) return;
    // In this handler the group being left is the destination, as the contact goes back to its
    // source. If the source group is gone, the contact stays where it is.
    auto left = c->Group();
    account->GetContacts()->MoveContact(c, back->Login());
    RaiseContactListUpdate(ContactListUpdateType::ContactMoved, c, left);
  });
  // Handlers are attached before the request is queued, so none of its events can be missed.
  SendLater(request);
}

// --- list and group-chat operations ---

void CBaseIM::AddGroup(const String& name) {
  CheckNotDisposed();
  // An account without a contact list yet gets an empty one.
  if (GetContacts()->FindGroup(name)) return;
  // A name that is already taken ends the method above, so no request is sent for an existing
  // group, and the Failed handler cannot remove one that was there at the time of the call.
  auto request = platform::make<CAddGroupRequest>();
  request->GroupName = name;
  request->IM(Ref<CBaseIM>(this));
  WeakRef<CBaseIM> weak_account(this);
  request->Started.add([weak_account, name](const Arg&, const Arg&) {
    auto account = weak_account.Resolve();
    if (!Alive(account)) return;
    // The name is used as the group's login as well, and that is how the Failed handler finds the
    // group again.
    auto group = platform::make<CGroup>();
    group->IM(account);
    group->Nick(name);
    group->Login(name);
    account->GetContacts()->AddGroup(group);
    RaiseContactListUpdate(ContactListUpdateType::GroupAdded, nullptr, group);
  });
  request->Failed.add([weak_account, name](const Arg&, const Arg&) {
    auto account = weak_account.Resolve();
    if (!Alive(account)) return;
    auto tree = account->GetContacts();
    auto group = tree->FindGroup(name);
    if (group) tree->RemoveGroup(group);
    // The update is raised even if the group has already gone; it then carries a null group.
    RaiseContactListUpdate(ContactListUpdateType::GroupRemoved, nullptr, group);
  });
  SendLater(request);
}

// Changes nothing in advance: the suggestions are applied when the answer arrives, and this method
// attaches no handler for a failure.
void CBaseIM::RequestSuggestions() {
  CheckNotDisposed();
  auto request = platform::make<CGetSuggestRequest>();
  request->IM = WeakRef<CBaseIM>(this);
  request->SuggestCount = 21;
  WeakRef<CBaseIM> weak_account(this);
  request->Succeeded.add([weak_account](const Arg&, const Arg& arg) {
    auto account = weak_account.Resolve();
    if (!Alive(account)) return;
    auto answer = platform::as<CValueContainer>(arg);
    // An answer without the suggestions record skips the reading, but the list is still made and
    // announced below.
    if (auto suggestions = answer ? platform::as<CValueContainer>(answer->GetValue(u"contacts_suggest")) : nullptr) {
      account->OnSuggestList(platform::as<CValueContainer>(suggestions->GetValue(kSuggestGroupId)));
    }
    // An account without a suggestions list yet gets an empty one.
    account->GetSuggestContacts();
    RaiseContactListUpdate(ContactListUpdateType::GroupAdded, nullptr, account->GetSuggestGroup());
  });
  SendLater(request);
}

// Collects the members' logins at the time of the call, so members added to the chat afterwards
// are not part of the request.
void CBaseIM::CreateMultichat(const Ref<CContact>& chat) {
  CheckNotDisposed();
  if (!chat) return;
  auto request = platform::make<MultichatCreateRequest>();
  std::vector<String> logins;
  auto members = chat->MultichatContacts();
  // The position of this walk is kept in the list itself, so nothing in the loop may start another
  // walk over the same list.
  for (auto member = members->GetFirstContact(); member; member = members->GetNextContact()) {
    logins.push_back(member->Login());
  }
  request->Contacts(std::move(logins));
  request->Name(chat->Nick());
  request->Owner(chat->MultichatOwner());
  request->IM(Ref<CBaseIM>(this));
  SendLater(request);
}

// Does not touch the chat's member list itself. The core's notices do that, through
// OnMultichatSystemMessage and OnMultichatContacts.
void CBaseIM::AddMultichatContacts(const Ref<CContact>& chat, std::vector<String> logins) {
  CheckNotDisposed();
  auto request = platform::make<MultichatAddContactRequest>();
  request->IM(Ref<CBaseIM>(this));
  request->Multichat(chat);
  request->Contacts(std::move(logins));
  SendLater(request);
}

// Like the adding of members, it only sends the request; a core notice about removed members
// reaches RemoveMultichatMembers.
void CBaseIM::RemoveMultichatContacts(const Ref<CContact>& chat, std::vector<String> logins) {
  CheckNotDisposed();
  auto request = platform::make<MultichatRemoveContactsRequest>();
  request->IM(Ref<CBaseIM>(this));
  request->Multichat(chat);
  request->Contacts(std::move(logins));
  SendLater(request);
}

}  // namespace GUI
