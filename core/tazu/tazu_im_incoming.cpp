// The Tazu session's handlers of the event stream: the buddy list rebuilds
// the contacts tree, presence updates the contacts it names, the own
// information, typing notices, and incoming messages (texts, offered files,
// offline messages, authorization requests). All run on the root thread.
//
// The buddy list is rebuilt on copies: the GUI and the caches see either the
// old tree or the new one. A group name the server sends twice is one group
// of the new tree, and a login the server lists in two groups is one contact
// object in both, so no contact is duplicated or lost and a later presence
// change reaches every group that shows the contact.
#include <utility>
#include <vector>

#include "core/dispatcher/requests/suggest_operation_data.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/messages/im_file_messages.h"
#include "core/model/messages/im_text_message.h"
#include "core/model/model_values.h"
#include "core/runtime/containers/value_container.h"
#include "core/runtime/helpers/date_time.h"
#include "core/tazu/qarotype/buddy_list.h"
#include "core/tazu/qarotype/fetched_events.h"
#include "core/tazu/tazu_im.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"

namespace {

using ContainerRef = platform::Ref<GUI::CValueContainer>;

ContainerRef NewContainer() { return platform::make<GUI::CValueContainer>(); }

// A missing group holds nobody, so before the permission lists have arrived the flags taken from
// it are simply false.
bool GroupHolds(const std::shared_ptr<XOBRA_CCLGroup>& group, const XOBRA_CString& login) {
  return group && group->GetContacts() && group->GetContacts()->FindContact(login) != nullptr;
}

// A group whose name and key are `key`.
std::shared_ptr<XOBRA_CCLGroup> MakeGroup(const XOBRA_CString& key, std::int32_t service) {
  auto group = std::make_shared<XOBRA_CCLGroup>();
  group->SetLogin(key);
  group->SetNick(key);
  group->SetService(service);
  return group;
}

// A copy of `old` (its name, service and flags) without its contacts.
std::shared_ptr<XOBRA_CCLGroup> EmptyCopy(const XOBRA_CCLGroup& old) {
  auto group = std::make_shared<XOBRA_CCLGroup>(old);
  std::vector<XOBRA_CString> logins;
  // The logins are collected first, because removing contacts while walking the same container
  // would break the iteration.
  for (const auto& entry : group->GetContacts()->GetContacts()) logins.push_back(entry.first);
  for (const XOBRA_CString& login : logins) group->RemoveContact(login);
  return group;
}

// The server sends whole seconds in 32 bits, while a message's time is kept as 64-bit ticks. Live
// and offline messages both convert here, so they sort on the same scale.
std::int64_t TicksOfUnixTime(std::int32_t seconds) {
  return static_cast<std::int64_t>(XOBRA_UnixTimeToFileTime(seconds, nullptr));
}

}  // namespace

// ---- the buddy list ----

void XOBRA_CTazuIM::OnBuddyList(std::shared_ptr<qarotype::BuddyListEvent> event) {
  if (!event) return;
  // Until Assign below, m_contactList still holds the previous list, and the loop reads the old
  // groups and contacts from it while filling the new tree.
  auto tree = std::make_shared<XOBRA_CContactsTree>(this);
  const std::shared_ptr<XOBRA_CCLGroup> ignore = m_serviceList.FindGroup(XOBRA_CString(kIgnoreGroupKey));
  const std::shared_ptr<XOBRA_CCLGroup> invisible = m_serviceList.FindGroup(XOBRA_CString(kInvisibleGroupKey));
  const std::shared_ptr<XOBRA_CCLGroup> visible = m_serviceList.FindGroup(XOBRA_CString(kVisibleGroupKey));
  const std::shared_ptr<XOBRA_CCLGroup> suggestion = m_serviceList.FindGroup(XOBRA_CString(kSuggestionGroupKey));
  // Taken before Assign replaces the tree. The shared pointer keeps the old temporary group alive,
  // so its contacts can be carried over afterwards.
  const std::shared_ptr<XOBRA_CCLGroup> oldTemporary = m_contactList.FindGroup(XOBRA_CString(kTemporaryGroupKey));

  for (const qarotype::Group& g : event->eventData.groups) {
    // A name sent twice names one group: the second one's buddies join it.
    std::shared_ptr<XOBRA_CCLGroup> group = tree->FindGroup(g.name);
    // For example, the groups A{x}, B{x, y}, A{z} give two groups, A{x, z} and B{x, y}, with a
    // single object for x.
    if (!group) {
      const std::shared_ptr<XOBRA_CCLGroup> old = m_contactList.FindGroup(g.name);
      // A copy of the old group keeps flags the server does not send; the name and service are
      // then set from the event.
      group = old ? EmptyCopy(*old) : std::make_shared<XOBRA_CCLGroup>();
      group->SetLogin(g.name);
      group->SetNick(g.name);
      group->SetService(ServiceTypeOfNetwork(g.service));
      // Inserted before its buddies are read, so a group without buddies still appears and a
      // repeated name finds it.
      tree->InsertItem(group);
    }

    for (const qarotype::Presence& b : g.buddies) {
      const XOBRA_CString& login = b.aimId;
      if (login.IsEmpty()) continue;
      const std::int32_t service = ServiceTypeOfPresence(&b);
      // SMS-only buddies are not contacts of the list.
      if (service == kServiceSms) continue;
      // A login listed in a second group is the same contact there.
      if (std::shared_ptr<XOBRA_CCLContact> listed = tree->FindContactByLogin(login)) {
        // The first listing decides the contact's data: the details sent with later listings are
        // not read.
        tree->AddContact(listed, group);
        continue;
      }

      const StatusPtr status = CreateUserStatus(StatusFromPresenceState(b.state));
      std::shared_ptr<XOBRA_CCLContact> contact;
      if (const std::shared_ptr<XOBRA_CCLContact> old = m_contactList.FindContactByLogin(login)) {
        // The changes go to a clone, so whoever still holds the old tree sees the old contact
        // unchanged.
        contact = old->Clone();
        contact->SetStatus(status);
        // The copy starts without the big avatar; it stays as it was.
        contact->SetBigAvatarUrl(old->GetBigAvatarUrl());
      } else {
        contact = CreateContact(status);
      }
      if (!contact) continue;
      status->SetFeatureFlags(FeaturesFromCapabilities(b.capabilities));

      contact->SetLogin(login);
      contact->SetNick(b.friendly);
      contact->SetMicroblog(std::make_shared<XOBRA_CMicroblog>(b.statusMsg));
      // A contact on the server's list is a regular one. Clearing both flags, which the clone may
      // carry over, makes its removal go to the server and lets its calls through.
      contact->SetTemporary(false);
      contact->SetSuggestion(false);
      // Without an icon in the event the addresses are left alone, so a known contact keeps the
      // avatars it had.
      if (!b.buddyIcon.IsEmpty()) {
        contact->SetAvatarUrl(GetAvatarUrl(login, false));
        contact->SetBigAvatarUrl(GetAvatarUrl(login, true));
      }

      // The clone may bring its old numbers along. They are cleared first, so that a number
      // deleted on the server does not survive.
      contact->SetPhones(XOBRA_CPhoneList());
      const std::pair<std::int32_t, const XOBRA_CString*> phones[] = {
          {XOBRA_CCLContact::kPhoneOther2, &b.cellNumber}, {XOBRA_CCLContact::kPhoneSms, &b.smsNumber},
          {XOBRA_CCLContact::kPhoneHome, &b.phoneNumber},  {XOBRA_CCLContact::kPhoneWork, &b.workNumber},
          {XOBRA_CCLContact::kPhoneOther, &b.otherNumber},
      };
      // Empty fields add no entry: a buddy with just a cell number ends up with one phone, of the
      // kind kPhoneOther2.
      for (const auto& [kind, number] : phones) {
        if (!number->IsEmpty()) contact->AddPhone(kind, *number);
      }

      // These flags come from the permission groups held in the service list, not from this event.
      // When new permission lists arrive, OnPermitDeny sets them again on the finished tree.
      contact->SetInvisible(GroupHolds(invisible, login));
      contact->SetAlwaysVisible(GroupHolds(visible, login));
      const bool ignored = GroupHolds(ignore, login);
      contact->SetIgnored(ignored);
      if (ignored) {
        // The ignore list shows the new contact from now on.
        ignore->RemoveContact(login);
        ignore->AddContact(contact);
        // The ignore group was changed directly, so the service list's index is brought in line by
        // hand. Otherwise a lookup by login there could still return the replaced object.
        if (std::shared_ptr<CContactsIndex> index = m_serviceList.GetIndex()) {
          index->Erase(login);
          index->Insert(login, contact);
        }
      }
      contact->SetService(service);
      // From here on the tree's lookup by login finds this contact, which is what joins a second
      // listing to it.
      tree->AddContact(contact, group);
    }
  }

  // A list without any user group, such as an empty one, gets the default group, so that the tree
  // has a place for regular contacts.
  bool hasUserGroup = false;
  for (const auto& entry : tree->GetGroups()) {
    if (entry.second && entry.second->IsUserGroup()) hasUserGroup = true;
  }
  if (!hasUserGroup) tree->InsertItem(MakeGroup(XOBRA_CString(kDefaultGroupName), kServiceTazu));

  // The switch from old to new. Steps below that look up m_contactList rely on seeing the new
  // list.
  m_contactList.Assign(tree);

  // Contacts the user keeps outside the server's list (message senders)
  // stay, unless the new list holds them.
  if (oldTemporary && oldTemporary->GetContactCount() > 0) {
    std::shared_ptr<XOBRA_CCLGroup> temporary;
    for (const auto& entry : oldTemporary->GetContacts()->GetContacts()) {
      const std::shared_ptr<XOBRA_CCLContact>& contact = entry.second;
      // If the old temporary group held a and b and the server now lists a, only b is carried
      // over. The contact object itself moves, not a copy.
      if (!contact || m_contactList.FindContactByLogin(contact->GetLogin())) continue;
      // The group is created with the first contact that needs it, so no empty temporary group is
      // left when the server lists them all.
      if (!temporary) {
        temporary = MakeGroup(XOBRA_CString(kTemporaryGroupKey), kServiceTazu);
        AddGroupToTree(temporary);
      }
      AddContactToTree(contact, temporary);
    }
  }
  SaveContactList(1);

  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
    // Each contact once, whatever number of groups shows it.
    settings->SetStatValue(this, XOBRA_CString(kCounterContacts),
                           static_cast<std::int32_t>(m_contactList.GetIndex()->GetCount()));
  }

  // Without a dispatcher the new list is still in place and saved; only the report and the request
  // for suggestions are skipped.
  if (!m_rootDispatcher) return;
  ContainerRef report = NewContainer();
  WriteLoginData(report);
  ContainerRef treeData = NewContainer();
  m_contactList.WriteToContainer(treeData);
  report->SetValue(u"contacts_tree", xobra_model::AsValue(treeData));
  ContainerRef ignoreData = NewContainer();
  // Written after the loop, so it shows the contacts exchanged there. With no ignore group the
  // report still carries the key, with an empty container.
  if (ignore) ignore->WriteToContainer(ignoreData);
  report->SetValue(u"contacts_ignore", xobra_model::AsValue(ignoreData));
  if (suggestion) {
    ContainerRef suggestData = NewContainer();
    suggestion->WriteToContainerWithInfo(suggestData);
    report->SetValue(u"contacts_suggest", xobra_model::AsValue(suggestData));
  } else if (IsConnected()) {
    // No suggestions yet: ask the server (the record of no GUI request).
    (void)GetSuggestions(std::make_shared<XOBRA_CSuggestOperationData>(platform::Guid()));
  }
  m_rootDispatcher->OnContactListReceived(this, report);
}

// ---- presence ----

void XOBRA_CTazuIM::OnPresence(std::shared_ptr<qarotype::BuddyListEvent> event) {
  if (!event) return;
  auto list = platform::make<GUI::CObjectsCustomList>();
  for (const qarotype::Group& g : event->eventData.groups) {
    for (const qarotype::Presence& b : g.buddies) {
      if (b.aimId.IsEmpty()) continue;
      const std::shared_ptr<XOBRA_CCLContact> contact = FindContact(b.aimId);
      // Presence updates known contacts and does not add any: a login outside the list is skipped.
      if (!contact) continue;
      // Presence may be partial, so an empty name or status text means "not sent" and the old
      // value stays. The full buddy list, in contrast, overwrites both.
      if (!b.friendly.IsEmpty()) contact->SetNick(b.friendly);
      if (!b.statusMsg.IsEmpty()) contact->SetMicroblog(std::make_shared<XOBRA_CMicroblog>(b.statusMsg));
      StatusPtr status = CreateUserStatus(StatusFromPresenceState(b.state));
      // An equal status keeps the contact's present object. The variable then points to that
      // object, so the capabilities below are refreshed even when the state did not change.
      if (!XOBRA_CIMUserStatus::IsSameStatus(status, contact->GetStatus())) {
        contact->SetStatus(status);
      } else {
        status = contact->GetStatus();
      }
      status->SetFeatureFlags(FeaturesFromCapabilities(b.capabilities));
      // Written after all updates, because the container is what the dispatcher receives for this
      // contact.
      ContainerRef item = NewContainer();
      contact->WriteToContainer(item);
      list->Add(item);
    }
  }
  if (m_rootDispatcher) {
    ContainerRef report = NewContainer();
    WriteLoginData(report);
    report->SetValue(u"contacts_statuses_list", list);
    m_rootDispatcher->OnContactsStatuses(this, report);
  }
  SaveContactList(0);
}

// ---- the own information ----

void XOBRA_CTazuIM::OnMyInfo(std::shared_ptr<qarotype::MyInfoEvent> event) {
  if (!event) return;
  const qarotype::Presence& me = event->eventData;
  // Built new instead of updating the previous record, so no old value outlives this event.
  auto info = std::make_shared<XOBRA_CUserInfo>();
  if (!me.buddyIcon.IsEmpty()) {
    info->SetImageUrl(GetAvatarUrl(me.aimId, false));
    info->SetBigImageUrl(GetAvatarUrl(me.aimId, true));
  }

  // Replaced before the dispatcher is checked, so the session's own text is current even when
  // nobody receives the report.
  m_microblog = std::make_shared<XOBRA_CMicroblog>(me.statusMsg);
  if (m_rootDispatcher) {
    ContainerRef blog = NewContainer();
    m_microblog->WriteToContainer(blog);
    ContainerRef report = NewContainer();
    WriteLoginData(report);
    report->SetValue(u"contact_microblog", xobra_model::AsValue(blog));
    m_rootDispatcher->OnSelfMicroblog(this, report);
  }

  // The name falls back in steps: the friendly name if sent, else the account's login, else an
  // empty string when there is no login record.
  info->SetNick(!me.friendly.IsEmpty() ? me.friendly : (m_login ? m_login->GetLogin() : XOBRA_CString()));
  m_userInfo = info;

  if (m_login) {
    m_login->SetAvatarUrl(info->GetImageUrl());
    m_login->SetBigAvatarUrl(info->GetBigImageUrl());
    m_login->SetInternalLogin(me.aimId);
  }
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) settings->MarkStat(this);
  if (m_login) m_login->SetFromRegistration(false);
  // Comes after the changes to the login record above, so that the report carries the new avatars,
  // internal login and registration mark.
  ReportLoginData();

  if (m_rootDispatcher) {
    ContainerRef report = NewContainer();
    WriteLoginData(report);
    m_userInfo->WriteToContainer(report);
    m_rootDispatcher->OnSelfInfo(this, report);
  }
}

// ---- typing ----

void XOBRA_CTazuIM::OnTyping(std::shared_ptr<qarotype::TypingEvent> event) {
  if (!event) return;
  const qarotype::TypingEventData& data = event->eventData;
  // Notices are accepted for logins in the contact list alone; no temporary contact is made for
  // somebody who merely types.
  const std::shared_ptr<XOBRA_CCLContact> contact = m_contactList.FindContactByLogin(data.aimId);
  if (!contact || data.aimId.IsEmpty()) return;
  const XOBRA_CString& word = data.typingStatus;
  const char16_t* state = nullptr;
  if (word == u"typing") {
    state = kTypingStatusStarted;
  } else if (word == u"none" || word == u"typed" || word == u"closed") {
    // Three words end the typing display, including "typed", where text is entered but the typing
    // has paused. An unknown word is dropped below instead of being taken for an end.
    state = kTypingStatusFinished;
  } else {
    return;
  }
  if (!m_rootDispatcher) return;
  ContainerRef report = NewContainer();
  WriteLoginData(report);
  report->SetValue(u"contact_login", xobra_model::BoxText(contact->GetLogin()));
  report->SetValue(u"typing_status", xobra_model::BoxText(XOBRA_CString(state)));
  m_rootDispatcher->OnTyping(this, report);
}

// ---- messages ----

void XOBRA_CTazuIM::OnIM(std::shared_ptr<qarotype::IMEvent> event) {
  if (!event) return;
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
    // Counts events, not messages: an event offering three files adds one here but delivers three
    // messages.
    settings->IncrementStatCounter(this, XOBRA_CString(kCounterMessageReceived));
  }
  const std::vector<qarotype::IMFileData>& files = event->eventData.files;
  if (!files.empty()) {
    // One file message per offered file; the text is not delivered.
    for (const qarotype::IMFileData& file : files) {
      auto message = std::make_shared<XOBRA_CIMDownloadFileMessage>(XOBRA_IMMessageIncoming);
      message->SetFileInfo(&file);
      // The file's code on the service, by which the transfer asks for it.
      if (message->GetFileId().IsEmpty()) message->SetFileId(file.id);
      DeliverIncomingMessage(*event, message);
    }
    // Leaves before the plain text message below, which would otherwise be delivered in addition
    // to the file messages.
    return;
  }
  DeliverIncomingMessage(*event, std::make_shared<XOBRA_CIMTextMessage>(XOBRA_IMMessageIncoming));
}

void XOBRA_CTazuIM::DeliverIncomingMessage(const qarotype::IMEvent& event,
                                           const std::shared_ptr<XOBRA_CIMTextMessage>& message) {
  // Checked before the sender is looked up, so no temporary contact is created for a message that
  // could not be delivered.
  if (!message || !m_rootDispatcher) return;
  const qarotype::IMEventData& data = event.eventData;
  const XOBRA_CString& sender = data.source.aimId;
  if (sender.IsEmpty()) return;
  std::shared_ptr<XOBRA_CCLContact> contact = FindContact(sender);
  if (!contact) {
    // A sender outside the list first gets a local contact. The second lookup shows whether that
    // worked; if it did not, the message is dropped.
    AddNotInListContact(sender, data.source.friendly);
    contact = FindContact(sender);
  }
  if (!contact) return;
  // The login is taken from the contact and not from the event, so the message carries the same
  // spelling as the list entry it belongs to.
  message->SetSender(contact->GetLogin());
  message->SetContactLogin(contact->GetLogin());
  message->SetHtml(data.message);
  message->SetTime(TicksOfUnixTime(data.timestamp));
  ContainerRef account = NewContainer();
  WriteLoginData(account);
  message->SetContainer(account);
  m_rootDispatcher->InvokeCallback(this, message);
}

void XOBRA_CTazuIM::OnOfflineIM(std::shared_ptr<qarotype::OfflineIMEvent> event) {
  // Stored messages skip DeliverIncomingMessage: the sender's login is used as received, no
  // contact is looked up and the received-message counter does not move.
  if (!event || !m_rootDispatcher) return;
  const qarotype::OfflineIMEventData& data = event->eventData;
  if (data.aimId.IsEmpty()) return;
  // Stored messages are shown as they come: no temporary contact is made.
  auto message = std::make_shared<XOBRA_CIMTextMessage>(XOBRA_IMMessageIncoming);
  message->SetSender(data.aimId);
  message->SetContactLogin(data.aimId);
  message->SetHtml(data.message);
  message->SetTime(TicksOfUnixTime(data.timestamp));
  ContainerRef account = NewContainer();
  WriteLoginData(account);
  message->SetContainer(account);
  m_rootDispatcher->InvokeCallback(this, message);
}

void XOBRA_CTazuIM::OnUserAddedToBuddyList(std::shared_ptr<qarotype::UserAddedToBuddyListEvent> event) {
  if (!event) return;
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
    // Counted before the checks, so an event with no requester, or one arriving without a
    // dispatcher, is counted too.
    settings->IncrementStatCounter(this, XOBRA_CString(kCounterAddedToList));
  }
  const qarotype::UserAddedToBuddyListEventData& data = event->eventData;
  if (data.requester.IsEmpty() || !m_rootDispatcher) return;
  // The event's requester is added without a name. Unlike an ordinary message, this one is
  // delivered even if no contact results, because it is built from the requester's login.
  if (!FindContact(data.requester)) AddNotInListContact(data.requester, XOBRA_CString());
  auto message = std::make_shared<XOBRA_CIMAuthMessage>(XOBRA_IMMessageIncoming);
  message->SetSender(data.requester);
  message->SetContactLogin(data.requester);
  message->SetHtml(data.msg);
  // The time of arrival on the local clock is used; no server time is read from this event.
  message->SetTime(platform::Clock::NowTicks());
  // Tells a request that needs an answer from a plain notice of having been added.
  message->SetNeedAuthorize(data.authRequested);
  ContainerRef account = NewContainer();
  WriteLoginData(account);
  message->SetContainer(account);
  m_rootDispatcher->InvokeCallback(this, message);
}
