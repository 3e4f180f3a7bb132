// The account's operations on one contact that the server must confirm:
// remove it, change its permissions, report it as spam; and the removal of
// a group. Each sends its GUI request one turn of the UI queue later; the
// optimistic change is made when the request starts and taken back when it
// fails. Handlers hold the account, the contact and the group weakly and do
// nothing once one of them is gone.
#include <cstdint>
#include <memory>
#include <string_view>

#include "GUI/app/contact_group_requests.h"
#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/message_requests.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/request_support.h"
#include "GUI/calls/call_manager.h"
#include "GUI/chat/history_messages_list.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::WeakRef;

namespace {

// The open-chats group takes a contact back on this activation kind.
constexpr std::int32_t kActivationBackAmongOpenChats = 3;

using Arg = Ref<platform::Object>;

// The event comes in as a member pointer, so one helper serves both RemoveContact and
// RemoveContactConfirmed. Without a notification manager nothing is raised.
void RaiseRemoved(CGUINotificationManager::Event<CRemoveContactArgs> CGUINotificationManager::*event, const Ref<CContact>& contact) {
  auto hub = GetGUINotificationManager();
  if (!hub) return;
  auto args = platform::make<CRemoveContactArgs>();
  args->Contact(contact);
  hub->Raise(hub.get()->*event, args);
}

using request_support::Alive;
using request_support::SendLater;

// Spaces, carriage returns, line feeds and tabs off both ends.
String Trimmed(const String& text) {
  const std::u16string_view s = text.View();
  const char16_t* blanks = u" \r\n\t";
  auto first = s.find_first_not_of(blanks);
  // Empty or all-blank text ends here; past this point at least one other character exists, so the
  // search from the end must succeed. For " hi\n" first is 1 and last is 2, which gives substr(1,
  // 2), "hi".
  if (first == std::u16string_view::npos) return String();
  auto last = s.find_last_not_of(blanks);
  return String(s.substr(first, last - first + 1));
}

// The main tree's group of the contact becomes its Group (when found).
void BackToMainGroup(const Ref<CBaseIM>& account, const Ref<CContact>& contact) {
  if (auto group = account->GetContacts()->FindGroupOfContact(contact)) contact->Group(group);
}

}  // namespace

void CBaseIM::RemoveContact(const Ref<CContact>& contact) {
  CheckNotDisposed();
  if (!contact) return;
  // Calls with the contact end at once, before the request is even queued, and a refusal by the
  // server does not bring them back.
  if (auto dispatcher = GetGUIDispatcher()) {
    if (Ref<CCallManager> calls = dispatcher->GetCallManager()) calls->EndContactCalls(contact.get());
  }
  auto request = platform::make<CRemoveContactRequest>();
  request->Contact(contact);
  WeakRef<CBaseIM> weak_account(this);
  WeakRef<CContact> weak_contact(contact);
  // The unread count when the request started: a refusal gives it back.
  auto unread = std::make_shared<std::int32_t>(0);
  request->Started.add([weak_contact, unread](const Arg&, const Arg&) {
    auto c = weak_contact.Resolve();
    if (!Alive(c)) return;
    *unread = c->UnreadMessageCount();
    c->IsAwaitForDeleting(true);
    // This must follow the saving of the count. With 5 unread, the handlers share 5, the contact
    // shows 0, and a failure sets 5 again.
    c->UnreadMessageCount(0);
    RaiseContactListUpdate(ContactListUpdateType::ContactLeft, c, nullptr);
  });
  request->Succeeded.add([weak_account, weak_contact](const Arg&, const Arg&) {
    auto account = weak_account.Resolve();
    auto c = weak_contact.Resolve();
    if (!Alive(account) || !Alive(c)) return;
    // Until this point the contact is still in the account's tree, merely marked as awaiting
    // deletion. That is why a failure has only the mark and the count to put back.
    account->GetContacts()->RemoveContact(c);
    RaiseRemoved(&CGUINotificationManager::RemoveContact, c);
  });
  request->Failed.add([weak_contact, unread](const Arg&, const Arg&) {
    auto c = weak_contact.Resolve();
    if (!Alive(c)) return;
    c->IsAwaitForDeleting(false);
    c->UnreadMessageCount(*unread);
    RaiseContactListUpdate(ContactListUpdateType::ContactJoined, c, nullptr);
  });
  SendLater(request);
}

// Kind 1 puts the contact into the ignore tree, kind 2 takes it out again, and kinds 3 to 6 change
// the two visibility flags. Another value is still sent, but changes nothing locally.
void CBaseIM::SetContactPermission(const Ref<CContact>& contact, std::int32_t kind) {
  CheckNotDisposed();
  if (!contact) return;
  auto request = platform::make<CSetContactPermitionRequest>();
  request->Contact(contact);
  request->PermissionType(kind);

  // The three flags are read when the method is called, before a handler can change them. The
  // unread count is filled in by the Started handler, and for kind 1 alone.
  struct Snapshot {
    bool invisible;
    bool visible_always;
    bool among_open_chats;
    std::int32_t unread = 0;  // taken when the request starts
  };
  // Shared rather than copied into each handler: the Started handler writes the unread count here
  // and the Failed handler has to see that value.
  auto snapshot = std::make_shared<Snapshot>(
      Snapshot{contact->IsInvisible(), contact->IsVisibleAlways(), contact->IsInActiveChatGroup()});
  // The flags kinds 3 to 6 set, on start and again on success.
  auto apply_flags = [kind](const Ref<CContact>& c) {
    // Kinds 1 and 2 fall to the default, so the unconditional call on success does nothing for
    // them. Kind 4 leaves IsVisibleAlways as it was, and kind 6 leaves IsInvisible.
    switch (kind) {
      case 3:
        c->IsInvisible(true);
        c->IsVisibleAlways(false);
        break;
      case 4:
        c->IsInvisible(false);
        break;
      case 5:
        c->IsInvisible(false);
        c->IsVisibleAlways(true);
        break;
      case 6:
        c->IsVisibleAlways(false);
        break;
      default:
        break;
    }
  };

  WeakRef<CBaseIM> weak_account(this);
  WeakRef<CContact> weak_contact(contact);
  request->Started.add([weak_account, weak_contact, kind, snapshot, apply_flags](const Arg&, const Arg&) {
    auto account = weak_account.Resolve();
    auto c = weak_contact.Resolve();
    if (!Alive(account) || !Alive(c)) return;
    if (kind == 1) {
      snapshot->unread = c->UnreadMessageCount();
      c->IsIgnored(true);
      c->UnreadMessageCount(0);
      // The contact is not taken out of the main tree here, so a failure can look up its group
      // there again.
      account->GetIgnoreContacts()->SetContact(kIgnoreGroupId, c);
      RaiseContactListUpdate(ContactListUpdateType::ContactLeft, c, nullptr);
      RaiseRemoved(&CGUINotificationManager::RemoveContactConfirmed, c);
    } else if (kind == 2) {
      c->IsIgnored(false);
      auto main = account->GetContacts();
      // A contact that was first read from the ignore list may be missing from the main tree. It
      // is then added to the group for new contacts, if there is one, before BackToMainGroup
      // searches that tree.
      if (!main->FindContact(c->Login())) {
        if (auto group = account->GetGroupForNewContact()) main->SetContact(group->Login(), c);
      }
      account->GetIgnoreContacts()->RemoveContact(c);
      BackToMainGroup(account, c);
      RaiseContactListUpdate(ContactListUpdateType::ContactJoined, c, nullptr);
    } else {
      apply_flags(c);
    }
  });
  request->Succeeded.add([weak_contact, apply_flags](const Arg&, const Arg&) {
    auto c = weak_contact.Resolve();
    if (!Alive(c)) return;
    apply_flags(c);
  });
  request->Failed.add([weak_account, weak_contact, kind, snapshot](const Arg&, const Arg&) {
    auto account = weak_account.Resolve();
    auto c = weak_contact.Resolve();
    if (!Alive(account) || !Alive(c)) return;
    if (kind == 1) {
      account->GetIgnoreContacts()->RemoveContact(c);
      c->IsIgnored(false);
      c->UnreadMessageCount(snapshot->unread);
      BackToMainGroup(account, c);
      RaiseContactListUpdate(ContactListUpdateType::ContactJoined, c, nullptr);
      // This is the state from the time of the call. A contact that was among the open chats then
      // is announced with an activation, after its group and unread count are back.
      if (snapshot->among_open_chats) {
        if (auto hub = GetGUINotificationManager()) {
          auto args = platform::make<CContactChatActivationArgs>();
          args->Contact(c);
          args->Reason = kActivationBackAmongOpenChats;
          hub->Raise(hub->ContactChatActivation, args);
        }
      }
    } else if (kind == 2) {
      account->GetIgnoreContacts()->SetContact(kIgnoreGroupId, c);
      c->IsIgnored(true);
      RaiseContactListUpdate(ContactListUpdateType::ContactLeft, c, nullptr);
    } else if (kind >= 3 && kind <= 6) {
      // Both flags go back whichever kind was sent. For kind 3 on a visible, always visible
      // contact, the start sets invisible to true and always visible to false; a failure returns
      // them to false and true.
      c->IsInvisible(snapshot->invisible);
      c->IsVisibleAlways(snapshot->visible_always);
    }
  });
  SendLater(request);
}

// Sends two independent requests, the removal and then the report. No handler is attached to the
// report, so its failure does not undo the removal.
void CBaseIM::ReportSpam(const Ref<CContact>& contact) {
  CheckNotDisposed();
  if (!contact) return;
  RemoveContact(contact);
  auto request = platform::make<CSpamReportRequest>();
  request->Contact(contact);
  if (!contact->IsDisposed()) {
    // The message is read now, while the removal's handlers are still waiting for a later turn. A
    // disposed contact, or one without an incoming message, is reported without text and time.
    if (auto message = contact->LastIncomingMessage()) {
      request->Text(Trimmed(message->SimpleText()));
      request->MessageTime = message->Time();
    }
  }
  SendLater(request);
}

void CBaseIM::RemoveGroup(const Ref<CGroup>& group) {
  CheckNotDisposed();
  // The group must be in the account's tree under its login; otherwise no request is made. The
  // field is tested directly, as GetContacts would create an empty tree.
  if (!group || !contacts_ || !contacts_->FindGroup(group->Login())) return;
  auto request = platform::make<CRemoveGroupRequest>();
  request->Group(group);
  WeakRef<CBaseIM> weak_account(this);
  WeakRef<CGroup> weak_group(group);
  request->Started.add([weak_account, weak_group](const Arg&, const Arg&) {
    auto account = weak_account.Resolve();
    auto g = weak_group.Resolve();
    if (!Alive(account) || !g) return;
    g->IsAwaitForDeleting(true);
    RaiseContactListUpdate(ContactListUpdateType::GroupRemoved, nullptr, g);
  });
  request->Succeeded.add([weak_account, weak_group](const Arg&, const Arg&) {
    auto account = weak_account.Resolve();
    auto g = weak_group.Resolve();
    if (!Alive(account) || !g) return;
    // The group leaves the tree only once the server agrees. Until then it is marked and reported
    // as removed, so a failure needs to clear the mark and report it as added.
    account->GetContacts()->RemoveGroup(g);
  });
  request->Failed.add([weak_account, weak_group](const Arg&, const Arg&) {
    auto account = weak_account.Resolve();
    auto g = weak_group.Resolve();
    if (!Alive(account) || !g) return;
    g->IsAwaitForDeleting(false);
    RaiseContactListUpdate(ContactListUpdateType::GroupAdded, nullptr, g);
  });
  // Sent last, once all three handlers are attached.
  SendLater(request);
}

}  // namespace GUI
