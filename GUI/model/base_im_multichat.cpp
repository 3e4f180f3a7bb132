// The account's handlers of the core's group-chat notices: the member list
// of a group chat and its system messages (members joined or left, the chat
// closed, invitations).
#include <cstdint>
#include <vector>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/model/base_im.h"
#include "GUI/model/container_key_order.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/listed_contact.h"
#include "GUI/model/status.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

// The first two kinds make OnMultichatSystemMessage ask for the whole member list again, the last
// two make it take the named logins out locally. Any other kind, including the 0 used when the
// type is absent, only raises the event.
constexpr std::int32_t kMembersAdded = 3;
constexpr std::int32_t kMembersChanged = 4;
constexpr std::int32_t kMemberDetached = 5;
constexpr std::int32_t kMemberDeleted = 8;

}  // namespace

// Builds a fresh member list from the notice and swaps it in at the end, so a notice without a
// usable list leaves the chat as it was. Entries without a contact record or a login are skipped
// one by one and do not stop the rest.
void CBaseIM::OnMultichatContacts(const Container& c) {
  CheckNotDisposed();
  if (!c) return;
  Ref<CContact> chat = FindListedContact(*this, platform::try_unbox<String>(c->GetValue(u"contact_login")).value_or(String()));
  if (!chat) return;
  auto outer = platform::as<CValueContainer>(c->GetValue(u"multichat_contacts"));
  auto contacts = outer ? platform::as<CValueContainer>(outer->GetValue(u"contacts")) : nullptr;
  if (!contacts) return;  // no member list to apply: the old one stays
  // Without login data this is empty and then matches no entry, because empty logins are skipped
  // before the comparison.
  const String own_login = Login() ? Login()->GetNetworkLogin() : String();
  auto members = platform::make<MultichatContactsList>();
  for (const auto& entry : EntriesInKeyOrder(contacts)) {
    auto item = platform::as<CValueContainer>(entry->Value());
    auto record = item ? platform::as<CValueContainer>(item->GetValue(u"contact")) : nullptr;
    if (!record) continue;
    const auto login = platform::try_unbox<String>(record->GetValue(u"login"));
    if (!login || login->IsEmpty()) continue;
    if (String::CompareOrdinal(*login, own_login) == 0) continue;  // the user is no member of the list
    // A member who is already in the account's contacts is shared as the same object. Anyone else
    // gets a contact made here, which is put in the member list but not in the account's contacts.
    Ref<CContact> member = GetContacts()->FindContact(*login);
    if (!member) {
      member = CreateContact();
      if (!member) continue;
      // The record is applied first because it fills in the service that the status below is
      // created with.
      member->UpdateFromContainer(record);
      member->RequestInfo();
      member->Status(CreateStatus(kStatusNotAuthorized, static_cast<std::int32_t>(member->Service())));
    }
    members->AddContact(member);
  }
  // The chat gets the list only after the loop, so it never holds a half-filled one.
  chat->SetMultichatContacts(members);
}

void CBaseIM::OnMultichatSystemMessage(const Container& c) {
  CheckNotDisposed();
  if (!c) return;
  Ref<CContact> chat =
      FindListedContact(*this, platform::try_unbox<String>(c->GetValue(u"multichat_login")).value_or(String()));
  if (!chat) return;
  auto args = platform::make<CIncommingMessageMultichatSystemArgs>();
  args->Contact(chat);
  if (auto time = platform::try_unbox<std::int64_t>(c->GetValue(u"time"))) args->Time(DateTime{*time});
  const std::int32_t type =
      platform::try_unbox<std::int32_t>(c->GetValue(u"multichat_system_message_type")).value_or(0);
  args->MessageType(type);
  args->ActionAuthor(platform::try_unbox<String>(c->GetValue(u"multichat_action_author")).value_or(String()));
  auto logins = platform::make<StringVector>();
  // The logins are collected twice: one list goes out with the event, this one feeds
  // RemoveMultichatMembers. A value that is not a string becomes an empty login, which the removal
  // passes over.
  std::vector<String> removal;
  auto list = platform::as<CObjectsCustomList>(c->GetValue(u"multichat_contacts"));
  if (list) {
    const std::uint32_t count = list->GetCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      // The list is walked by its own cursor, so First starts it at index 0 and Next must follow
      // once for each further index.
      auto value = i == 0 ? list->First() : list->Next();
      const String login = platform::try_unbox<String>(value).value_or(String());
      logins->Append(login);
      removal.push_back(login);
    }
  }
  args->MemberLogins(logins);
  if (type == kMembersAdded || type == kMembersChanged) {
    // The notice brings only logins, not contact records, so members cannot be built from it and
    // the full list is requested.
    chat->RequestMultichatContacts();
  } else if ((type == kMemberDetached || type == kMemberDeleted) && list) {
    RemoveMultichatMembers(chat, removal);
  }
  // The event goes out after the removal, so a subscriber that reads the chat's members no longer
  // finds the removed ones.
  auto dispatcher = GetGUIDispatcher();
  if (auto hub = dispatcher ? dispatcher->GetNotificationManager() : nullptr) {
    hub->Raise(hub->IncommingMessageMultichatSystem, args);
  }
}

// Edits the chat's current list in place. Logins that are empty or not in the list are ignored.
void CBaseIM::RemoveMultichatMembers(const Ref<CContact>& chat, const std::vector<String>& logins) {
  CheckNotDisposed();
  if (!chat) return;
  Ref<MultichatContactsList> members = chat->MultichatContacts();
  for (const String& login : logins) {
    if (login.IsEmpty()) continue;
    if (Ref<CContact> member = members->FindContact(login)) members->RemoveContact(member);
  }
  // The list object stays the same, so the change has to be announced by hand. It is announced
  // once for the whole batch, even when nothing was removed.
  chat->RaisePropertyChanged(u"MultichatContacts");
}

}  // namespace GUI
