// The contact list of the Velkin session: every list the server sends is
// turned into two new trees (the main tree with the user's groups, the
// group-chat group and the kept temporary contacts; the service tree with the
// ignore list and the removed contacts) that replace the session's whole,
// then the cache is saved, the GUI told and the push registration renewed.
#include "core/dispatcher/im_root_dispatcher.h"
#include "core/runtime/containers/value_container.h"
#include "core/velkin/velkin_im.h"
#include "platform/clock/clock.h"

namespace {

// Received groups without a name are shown under this one.
constexpr const char16_t* kUnknownGroupName = u"unknown group";

// The wire status of a contact that has not authorised the user: unknown.
constexpr std::uint32_t kNotAuthorizedWireStatus = 3;

// A special group: its GUID text as nickname and login.
std::shared_ptr<XOBRA_CCLGroup> MakeSpecialGroup(const char16_t* key, std::int32_t service) {
  auto group = std::make_shared<XOBRA_CCLGroup>();
  group->SetNick(key);
  group->SetLogin(key);
  group->SetService(service);
  return group;
}

}  // namespace

void XOBRA_CVelkinIM::OnContactList2(DwexMessageContactList2& packet) {
  auto mainTree = std::make_shared<XOBRA_CContactsTree>(this);
  auto serviceTree = std::make_shared<XOBRA_CContactsTree>(this);
  const std::shared_ptr<XOBRA_CCLGroup> oldTemporary = m_contactList.FindGroup(XOBRA_CCLGroup::kTemporaryGroup);

  const std::shared_ptr<XOBRA_CCLGroup> ignoreGroup = MakeSpecialGroup(XOBRA_CCLGroup::kIgnoreGroup, 0);
  const std::shared_ptr<XOBRA_CCLGroup> removedGroup = MakeSpecialGroup(XOBRA_CCLGroup::kServerMarkGroup, 0);
  serviceTree->InsertItem(ignoreGroup);
  serviceTree->InsertItem(removedGroup);
  const std::shared_ptr<XOBRA_CCLGroup> chatGroup = MakeSpecialGroup(XOBRA_CCLGroup::kMultichatGroup, 0);

  for (const auto& [number, received] : packet.GetGroups()) {
    if (!received) continue;
    // A group the user already had keeps what the view set on it (the
    // collapsed state); its contacts come from the new list only.
    auto group = std::make_shared<XOBRA_CCLGroup>();
    if (const std::shared_ptr<XOBRA_CCLGroup> known = m_contactList.FindGroup(received->name)) {
      group->SetCollapsed(known->IsCollapsed());
    }
    const XOBRA_CString name = received->name.IsEmpty() ? XOBRA_CString(kUnknownGroupName) : received->name;
    group->SetServerId(number);
    group->SetServerFlags(received->flags);
    group->SetService(XOBRA_CCLContact::kServiceVelkin);
    group->SetNick(name);
    group->SetLogin(name);
    mainTree->InsertItem(group);

    for (const std::shared_ptr<DwexMessageContactList2::UContact>& c : received->contacts) {
      if (!c) continue;
      const std::uint32_t wireStatus = c->notAuthorized ? kNotAuthorizedWireStatus : c->status;
      const XOBRA_CIMUserStatus wire(static_cast<std::int32_t>(wireStatus), c->statusName, c->statusDescription);
      const std::int32_t code = StatusFromWire(wire)->GetCode();

      std::shared_ptr<XOBRA_CCLContact> contact;
      if (const std::shared_ptr<XOBRA_CCLContact> known = m_contactList.FindContactByLogin(c->login)) {
        contact = known->Clone();
        contact->SetStatus(CreateUserStatus(code));
      } else {
        contact = CreateContact(CreateUserStatus(code));
      }
      contact->SetService(ServiceOfLogin(c->login));

      const StatusPtr status = contact->GetStatus();
      status->SetFeatureFlags(WireFeaturesToContactFeatures(c->features));
      status->SetStatusName(c->statusName);
      status->SetTitle(c->statusTitle);
      status->SetDescription(c->statusDescription);

      contact->SetServerId(static_cast<std::int32_t>(c->contactId));
      contact->SetServerFlags(c->flags);
      contact->SetLogin(c->login);
      contact->SetNick(c->nickname);
      auto blog = std::make_shared<XOBRA_CMicroblog>(c->microblogText);
      blog->SetId(static_cast<std::int64_t>(c->microblogId));
      blog->SetTime(platform::Clock::UnixSecondsToTicks(c->microblogTime));
      blog->SetAuthor(c->microblogText3);
      blog->SetAuthorNick(c->microblogText2);
      contact->SetMicroblog(std::move(blog));
      contact->SetPhones(ParsePhoneList(c->phones));
      contact->SetPhonesText(c->phones);
      const std::uint32_t flags = c->flags;
      const bool ignored = (flags & DwexContactFlags::kIgnored) != 0;
      const bool removed = (flags & DwexContactFlags::kRemoved) != 0;
      const bool multichat = (flags & DwexContactFlags::kMultichat) != 0;
      contact->SetTemporary((flags & DwexContactFlags::kTemporary) != 0);
      contact->SetIgnored(ignored);
      contact->SetServerMark(removed);
      contact->SetMultichat(multichat);
      contact->SetAlwaysVisible((flags & DwexContactFlags::kVisible) != 0);
      contact->SetInvisible((flags & DwexContactFlags::kInvisible) != 0);
      contact->SetAvatarUrl(GetAvatarUrl(c->login, false));
      contact->SetBigAvatarUrl(GetAvatarUrl(c->login, true));

      if (ignored) {
        serviceTree->AddContact(contact, ignoreGroup);
      } else if (removed) {
        serviceTree->AddContact(contact, removedGroup);
      } else if (multichat) {
        mainTree->AddContact(contact, chatGroup);
      } else {
        mainTree->AddContact(contact, group);
      }
    }
  }
  mainTree->InsertItem(chatGroup);

  // Contacts outside the server's list (message senders ...) stay, unless
  // the list now holds them.
  if (oldTemporary && oldTemporary->GetContactCount() > 0) {
    std::shared_ptr<XOBRA_CCLGroup> temporary;
    for (const auto& entry : oldTemporary->GetContacts()->GetContacts()) {
      const std::shared_ptr<XOBRA_CCLContact>& contact = entry.second;
      if (!contact || mainTree->FindContactByLogin(contact->GetLogin())) continue;
      if (!temporary) {
        temporary = MakeSpecialGroup(XOBRA_CCLGroup::kTemporaryGroup, XOBRA_CCLContact::kServiceVelkin);
        mainTree->InsertItem(temporary);
      }
      mainTree->AddContact(contact, temporary);
    }
  }

  m_contactList.Assign(mainTree);
  m_serviceList.Assign(serviceTree);
  SaveContactList(1);

  if (m_rootDispatcher) {
    auto container = platform::make<GUI::CValueContainer>();
    WriteLoginData(container);
    auto tree = platform::make<GUI::CValueContainer>();
    m_contactList.WriteToContainer(tree);
    container->SetValue(u"contacts_tree", tree);
    auto ignore = platform::make<GUI::CValueContainer>();
    ignoreGroup->WriteToContainer(ignore);
    container->SetValue(u"contacts_ignore", ignore);
    m_rootDispatcher->OnContactListReceived(this, container);
  }

  // Every new contact list renews the push registration with the settings
  // the GUI gave last.
  if (const ContainerRef last = GetLastPushSettings()) SetPushNotificationUrl(last);
}

void XOBRA_CVelkinIM::OnContactIdAssigned(const XOBRA_CString& login, std::uint32_t contactId) {
  if (const std::shared_ptr<XOBRA_CCLContact> contact = m_contactList.FindContactByLogin(login)) {
    contact->SetServerId(static_cast<std::int32_t>(contactId));
  }
}
