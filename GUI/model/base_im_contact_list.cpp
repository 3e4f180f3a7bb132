// The account's contact-list events: the three full lists after login, single
// additions, queued and listed presence changes, and search results.
#include <cstdint>
#include <optional>
#include <vector>

#include "GUI/app/gui_dispatcher_base.h"
#include "GUI/app/notification_manager.h"
#include "GUI/chat/microblog.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/container_key_order.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "platform/core/box.h"
#include "platform/core/guid.h"

namespace GUI {

using platform::Ref;
using platform::String;

namespace {

// Values of the wrong kind count as absent throughout: the core's records
// are read, never trusted to hold what their keys promise.
std::optional<String> TextAt(const Ref<CValueContainer>& c, const char16_t* key) {
  return c ? platform::try_unbox<String>(c->GetValue(key)) : std::nullopt;
}

// The login of a contact entry's "contact" record; nothing without one.
std::optional<String> EntryLogin(const Ref<CValueContainer>& entry) {
  return TextAt(ContainerAt(entry, u"contact"), u"login");
}

// The microblog's LastRecord from a "contact_microblog" record; a record
// without a text, or with the text already shown, leaves the microblog as it
// was (bindings hear only real changes).
void ApplyMicroblog(const Ref<CContact>& contact, const Ref<CValueContainer>& record) {
  const auto text = TextAt(record, u"mblog_last_record");
  if (!text) return;
  const Ref<CMicroblog> microblog = contact->Microblog();
  if (String::CompareOrdinal(microblog->LastRecord(), *text) != 0) microblog->LastRecord(*text);
}

// A new profile read from the entry's "contact_info", when it has one.
void ApplyInfo(const Ref<CContact>& contact, const Ref<CValueContainer>& entry) {
  if (Ref<CValueContainer> record = ContainerAt(entry, u"contact_info")) {
    auto info = platform::make<CContactInfo>();
    info->ReadFrom(record);
    contact->Info(info);
  }
}

// Applies a "contact_status" record to the contact; a missing record leaves
// the status as it was. A contact without a status gets a new one of `id`
// first (the record then updates it).
void ApplyStatus(CBaseIM& im, const Ref<CContact>& contact, const Ref<CValueContainer>& record, std::int32_t id) {
  if (!record) return;
  Ref<CStatus> current = contact->Status();
  if (!current) {
    current = im.CreateStatus(id, ServiceNumber(contact->Service()));
    if (current) contact->Status(current);
  }
  if (current) current->UpdateFromContainer(record);
}

// An entry's "contact_status", then its "contact_microblog".
void ApplyPresence(CBaseIM& im, const Ref<CContact>& contact, const Ref<CValueContainer>& entry, std::int32_t id) {
  ApplyStatus(im, contact, ContainerAt(entry, u"contact_status"), id);
  ApplyMicroblog(contact, ContainerAt(entry, u"contact_microblog"));
}

// A new contact of this account made from an entry: the network's object,
// its "contact" record, a status of `id`, the entry's status and microblog.
Ref<CContact> NewContact(CBaseIM& im, const Ref<CValueContainer>& entry, std::int32_t id) {
  Ref<CContact> contact = im.CreateContact();
  if (!contact) return nullptr;
  contact->UpdateFromContainer(ContainerAt(entry, u"contact"));
  contact->Status(im.CreateStatus(id, ServiceNumber(contact->Service())));
  ApplyPresence(im, contact, entry, id);
  return contact;
}

}  // namespace

// --- the three full lists ---

void CBaseIM::OnContactsTree(const Container& c) {
  CheckNotDisposed();
  if (!contacts_) contacts_ = std::make_shared<CContactsTree>();
  const Tree old = std::make_shared<CContactsTree>();
  contacts_->Swap(old);
  const Tree tree = contacts_;  // the account's tree may be replaced meanwhile
  tree->ReserveContacts(old->ContactCount());  // a reload mostly lists the same contacts again
  std::size_t old_next = 0;  // the old list is looked through in the order it was read
  for (const Ref<CValueContainer>& record : ContainersInKeyOrder(c)) {
    const String key = TextAt(record, u"login").value_or(String());
    Ref<CGroup> group = old->FindGroup(key);
    if (group) {
      group->Clear();
    } else {
      group = platform::make<CGroup>();
      group->IM(Ref<CBaseIM>(this));
    }
    group->UpdateFromContainer(record);
    tree->AddGroup(group);
    const Ref<CValueContainer> members = ContainerAt(record, u"contacts");
    if (!members || members->GetCount() == 0) continue;
    const String group_login = group->Login();
    group->ReserveContacts(members->GetCount());
    for (const Ref<CValueContainer>& entry : ContainersInKeyOrder(members)) {
      const Ref<CValueContainer> contact_record = ContainerAt(entry, u"contact");
      const auto login = TextAt(contact_record, u"login");
      if (!login) continue;  // no contact record: nothing to name it by
      Ref<CContact> contact = old->FindContactInOrder(*login, old_next);
      if (contact) {
        contact->UpdateFromContainer(contact_record);
        ApplyPresence(*this, contact, entry, kStatusOffline);
      } else {
        contact = NewContact(*this, entry, kStatusOffline);
        if (!contact) continue;
        contact->Group(group);
      }
      ApplyInfo(contact, entry);
      tree->SetContact(group_login, contact);
    }
  }
}

void CBaseIM::OnIgnoreList(const Container& c) {
  CheckNotDisposed();
  if (!contacts_) return;
  if (!ignore_) ignore_ = std::make_shared<CContactsTree>();
  const Tree old = std::make_shared<CContactsTree>();
  ignore_->Swap(old);
  if (!c) return;
  const Tree ignore = ignore_;
  const Tree main = contacts_;
  Ref<CGroup> group = old->FindGroup(TextAt(c, u"login").value_or(String()));
  if (!group) {
    group = platform::make<CGroup>();
    group->IM(Ref<CBaseIM>(this));
  }
  group->Clear();
  group->UpdateFromContainer(c);
  ignore->AddGroup(group);
  const String group_login = group->Login();
  for (const Ref<CValueContainer>& entry : ContainersInKeyOrder(ContainerAt(c, u"contacts"))) {
    const auto login = EntryLogin(entry);
    if (!login) continue;
    // A contact of the list proper is the same object, used as it is.
    Ref<CContact> contact = main->FindContact(*login);
    if (!contact) contact = NewContact(*this, entry, kStatusOffline);
    if (contact) ignore->SetContact(group_login, contact);
  }
}

void CBaseIM::OnSuggestList(const Container& c) {
  CheckNotDisposed();
  if (!suggest_) suggest_ = std::make_shared<CContactsTree>();
  const Tree old = std::make_shared<CContactsTree>();
  suggest_->Swap(old);
  if (!c) return;
  const Tree suggest = suggest_;
  const Tree main = GetContacts();  // made empty when the list proper has not come yet
  const String key = TextAt(c, u"login").value_or(String());
  Ref<CGroup> group = old->FindGroup(key);
  if (group) {
    group->Clear();
    const bool collapsed = group->IsCollapsed();
    group->UpdateFromContainer(c);
    group->IsCollapsed(collapsed);  // the user's folding survives a reload
  } else {
    group = platform::make<CGroup>();
    group->IM(Ref<CBaseIM>(this));
    group->UpdateFromContainer(c);
  }
  if (Ref<CGroup> listed = main->FindGroup(key)) listed->Clear();
  for (const Ref<CValueContainer>& entry : ContainersInKeyOrder(ContainerAt(c, u"contacts"))) {
    const auto login = EntryLogin(entry);
    if (!login) continue;
    Ref<CContact> contact = old->FindContact(*login);
    if (contact) {
      contact->UpdateFromContainer(ContainerAt(entry, u"contact"));
      ApplyPresence(*this, contact, entry, kStatusNotAuthorized);
    } else {
      contact = NewContact(*this, entry, kStatusNotAuthorized);
      if (!contact) continue;
      contact->Group(group);
    }
    ApplyInfo(contact, entry);
    group->AddContact(contact);
  }
  suggest->AddGroupWithMembers(group);
  main->AddGroupWithMembers(group);
}

// --- single additions ---

void CBaseIM::OnGroupAdded(const Container& c) {
  CheckNotDisposed();
  auto group = platform::make<CGroup>();
  group->UpdateFromContainer(c);
  // Bound to the account after the record, so its folding is not posted
  // back to the core; bound at all, so the user can fold and rename it.
  group->IM(Ref<CBaseIM>(this));
  if (contacts_) contacts_->AddGroup(group);
  RaiseContactListUpdate(ContactListUpdateType::GroupAdded, nullptr, group);
}

void CBaseIM::OnContactAdded(const Container& c) {
  CheckNotDisposed();
  if (!c) return;
  const Tree tree = GetContacts();  // made empty when the list has not come yet: no group is found
  const String key = TextAt(c, u"contact_group").value_or(String());
  if (!tree->FindGroup(key)) return;
  if (!ContainerAt(c, u"contact") || !ContainerAt(c, u"contact_status") || !ContainerAt(c, u"contact_microblog")) {
    return;
  }
  Ref<CContact> contact = NewContact(*this, c, kStatusOffline);
  if (!contact || tree->FindContact(contact->Login())) return;
  tree->SetContact(key, contact);
  if (Ref<CGUINotificationManager> hub = GetGUINotificationManager()) {
    hub->Raise(hub->ContactListLoaded, Ref<CContactListUpdateArgs>());
  }
}

// --- presence changes ---

void CBaseIM::OnContactUpdateQueued(const Container& c) {
  CheckNotDisposed();
  if (c) pending_.push_back(c);
}

void CBaseIM::FlushContactUpdates() {
  if (disposed_ || pending_.empty()) return;
  auto changed = platform::make<ContactVector>();
  const std::vector<Container> pending = std::move(pending_);
  pending_.clear();
  for (const Container& change : pending) {
    if (disposed_) break;  // a notice handler may have closed the account
    if (Ref<CContact> contact = ApplyContactUpdate(change)) changed->Append(contact);
  }
  RaiseContactListUpdate(ContactListUpdateType::ContactsChanged, nullptr, nullptr, changed);
}

Ref<CContact> CBaseIM::ApplyContactUpdate(const Container& c) {
  CheckNotDisposed();
  Ref<CContact> contact = FindContactOf(c);
  if (!contact) return nullptr;
  ApplyMicroblog(contact, ContainerAt(c, u"contact_microblog"));
  ApplyStatus(*this, contact, ContainerAt(c, u"contact_status"), kStatusOffline);
  if (contact->IsTemporary()) contact->IsTemporary(false);
  return contact;
}

void CBaseIM::OnContactsStatuses(const Container& c) {
  CheckNotDisposed();
  const auto list = c ? platform::as<CObjectsCustomList>(c->GetValue(u"contacts_statuses_list")) : nullptr;
  if (!list) return;
  auto changed = platform::make<ContactVector>();
  // Walked by count: a null element must not end the walk as Next's null does.
  const std::uint32_t count = list->GetCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const Ref<platform::Object> item = i == 0 ? list->First() : list->Next();
    // An element of another kind or for an unknown contact is passed by;
    // the others are still applied and reported.
    const Ref<CValueContainer> element = platform::as<CValueContainer>(item);
    const Ref<CContact> contact = FindContactOf(element);
    if (!contact) continue;
    ApplyPresence(*this, contact, element, kStatusOffline);
    changed->Append(contact);
  }
  RaiseContactListUpdate(ContactListUpdateType::ContactsChanged, nullptr, nullptr, changed);
}

// --- search results ---

Ref<CGroup> CBaseIM::OnSearchResults(const Container& c) {
  CheckNotDisposed();
  auto group = platform::make<CGroup>(String(u"search_group#") + platform::Guid::NewGuid().ToString());
  const std::vector<Ref<CValueContainerPair>> results = EntriesInKeyOrder(ContainerAt(c, u"search_results"));
  if (results.empty()) return group;
  const Ref<CValueContainer> first = platform::as<CValueContainer>(results.front()->Value());
  const std::vector<Ref<CValueContainer>> entries = ContainersInKeyOrder(ContainerAt(first, u"contacts"));
  group->ReserveContacts(entries.size());
  for (const Ref<CValueContainer>& entry : entries) {
    const Ref<CValueContainer> record = ContainerAt(entry, u"contact");
    const Ref<CValueContainer> status = ContainerAt(entry, u"contact_status");
    const Ref<CValueContainer> microblog = ContainerAt(entry, u"contact_microblog");
    const Ref<CValueContainer> info = ContainerAt(entry, u"contact_info");
    if (!record || !status || !microblog || !info) continue;
    Ref<CContact> contact = CreateContact();
    if (!contact) continue;
    contact->UpdateFromContainer(record);
    Ref<CStatus> found_status = CreateStatus(kStatusOffline, ServiceNumber(contact->Service()));
    if (found_status) found_status->UpdateFromContainer(status);
    contact->Status(found_status);
    auto blog = platform::make<CMicroblog>();
    blog->ReadFromContainer(microblog);
    contact->Microblog(blog);
    auto profile = platform::make<CContactInfo>();
    profile->ReadFrom(info);
    contact->Info(profile);
    group->AddContact(contact);
  }
  return group;
}

Ref<CContact> CBaseIM::FindContactOf(const Container& c) {
  CheckNotDisposed();
  const auto login = EntryLogin(c);
  if (!login || !contacts_) return nullptr;
  return contacts_->FindContact(*login);
}

}  // namespace GUI
