// Group chats of the Velkin session: the four GUI requests (list members,
// create a chat, add and remove members), the incoming group-chat traffic
// (texts, member lists, system messages) and the addition of a chat that a
// message came from. A chat is a contact of the main tree (in the group-chat
// group) whose member group holds its members: contacts of the tree, or
// items made for members the tree does not hold (not added to the tree).
#include "core/dispatcher/requests/multichat_requests.h"
#include "core/dwex/contact_packets.h"
#include "core/dwex/multichat_packets.h"
#include "core/model/messages/im_multichat_system_message.h"
#include "core/model/messages/im_text_message.h"
#include "core/runtime/containers/value_container.h"
#include "core/velkin/velkin_im.h"
#include "platform/core/box.h"

namespace {

// Accepts either answer class that its callers attach: member changes wait for a
// DwexMessageMessageStatus, adding a chat for a DwexMessageAddContactAck. An answer of another
// class counts as a refusal.
bool IsStatusZero(DwexMessage& answer) {
  if (auto* status = dynamic_cast<DwexMessageMessageStatus*>(&answer)) return status->GetStatus() == 0;
  if (auto* ack = dynamic_cast<DwexMessageAddContactAck*>(&answer)) return ack->IsSuccess();
  return false;
}

}  // namespace

// ---- items ----

std::shared_ptr<XOBRA_CCLContact> XOBRA_CVelkinIM::MakeMemberItem(const XOBRA_CString& login) {
  // Online is set without asking the server, so the status of such an item says nothing about the
  // member's real presence.
  std::shared_ptr<XOBRA_CCLContact> item = CreateContact(CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
  item->SetLogin(login);
  item->SetAvatarUrl(GetAvatarUrl(login, false));
  item->SetBigAvatarUrl(GetAvatarUrl(login, true));
  return item;
}

// Gives the tree's own contact when there is one, so a caller that changes the result changes the
// listed contact too.
std::shared_ptr<XOBRA_CCLContact> XOBRA_CVelkinIM::MemberContact(const XOBRA_CString& login) {
  if (std::shared_ptr<XOBRA_CCLContact> known = m_contactList.FindContactByLogin(login)) return known;
  return MakeMemberItem(login);
}

std::shared_ptr<XOBRA_CCLGroup> XOBRA_CVelkinIM::EnsureMultichatGroup() {
  const XOBRA_CString key(XOBRA_CCLGroup::kMultichatGroup);
  if (std::shared_ptr<XOBRA_CCLGroup> group = m_contactList.FindGroup(key)) return group;
  auto group = std::make_shared<XOBRA_CCLGroup>();
  group->SetNick(key);
  group->SetLogin(key);
  m_contactList.InsertItem(group);
  return group;
}

// Only builds the contact: the caller must put it into the tree. No member group is set here, so
// code that reads the members has to allow for null.
std::shared_ptr<XOBRA_CCLContact> XOBRA_CVelkinIM::MakeMultichatContact(const XOBRA_CString& login,
                                                                      const XOBRA_CString& name) {
  std::shared_ptr<XOBRA_CCLContact> chat = CreateContact(CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
  chat->SetMultichat(true);
  chat->SetLogin(login);
  chat->SetNick(name);
  chat->SetAvatarUrl(GetAvatarUrl(login, false));
  chat->SetBigAvatarUrl(GetAvatarUrl(login, true));
  return chat;
}

void XOBRA_CVelkinIM::ReportContactAdded(const std::shared_ptr<XOBRA_CCLContact>& contact,
                                         const XOBRA_CString& groupKey) {
  if (!contact) return;
  auto data = platform::make<GUI::CValueContainer>();
  data->SetValue(u"contact_group", platform::box(groupKey.ToPlatformString()));
  contact->WriteToContainer(data);
  ReportOperation(kOperationContactAdded, data);
}

// ---- requests ----

bool XOBRA_CVelkinIM::GetMultichatContacts(const std::shared_ptr<XOBRA_CMultichatRequestContacts>& request) {
  if (!request) return false;
  // Stays -1 when there is no status or it is not online; then no packet goes out. The function
  // still answers true, because the outcome goes to the requester through ReportResult.
  std::int32_t result = -1;
  if (m_currentStatus && m_currentStatus->IsOnline()) {
    auto packet = std::make_shared<DwexMessageRequestMultichatContacts>();
    packet->SetChatLogin(request->GetChatLogin());
    PostToConnection(packet);
    // 0 means the question was posted, not that the list has come: no answer is attached to this
    // packet, and a member list is taken in by OnMultichatMessage under kMemberList.
    result = 0;
  }
  ReportResult(request, result);
  return true;
}

// The chat appears locally only after the server's success: the answer's text is the login of the
// new chat, and the success callback builds the contact from it and the requested name.
bool XOBRA_CVelkinIM::CreateMultichat(const std::shared_ptr<XOBRA_CMultichatRequestCreate>& request) {
  if (!request) return false;
  auto packet = std::make_shared<DwexMessageRequestMultichatCreate>();
  packet->SetCreatorLogin(m_login ? m_login->GetLogin() : XOBRA_CString());
  packet->SetChatName(request->GetName());
  packet->SetLogins(request->GetMembers());
  packet->SetAppendCreator(request->IsOwner());
  auto answer = std::make_shared<DwexMessageAddContactAck>();
  // A success that names no chat has made nothing the user could use.
  AttachStatusAnswer(packet, answer, [](DwexMessage& received) {
    auto* ack = dynamic_cast<DwexMessageAddContactAck*>(&received);
    return ack != nullptr && ack->IsSuccess() && !ack->GetText().IsEmpty();
  });
  // The callback reads the login from this same answer object but does not keep it alive; if it is
  // gone by then, no chat is made.
  std::weak_ptr<DwexMessageAddContactAck> weakAnswer = answer;
  SetResultCallbacks(packet, request, [request, weakAnswer](XOBRA_CVelkinIM& session) {
    const std::shared_ptr<DwexMessageAddContactAck> ack = weakAnswer.lock();
    if (!ack) return;
    const XOBRA_CString login = ack->GetText();
    std::shared_ptr<XOBRA_CCLContact> chat = session.MakeMultichatContact(login, request->GetName());
    auto members = std::make_shared<XOBRA_CCLGroup>();
    for (const XOBRA_CString& member : request->GetMembers()) {
      // A login named twice gets one item: a, b, a gives a group of two.
      if (members->GetContacts()->FindContact(member)) continue;
      members->AddContact(session.MemberContact(member));
    }
    chat->SetMultichatMembers(members);
    session.m_contactList.AddContact(chat, session.EnsureMultichatGroup());
    // Hands the server's login and the avatar addresses back through the request, which until now
    // held only what the requester put in.
    request->SetChatLogin(login);
    request->SetAvatarUrl(chat->GetAvatarUrl());
    request->SetBigAvatarUrl(chat->GetBigAvatarUrl());
    session.SaveContactList(1);
  });
  SendRequest(packet);
  return true;
}

// The member group changes only after an accepted answer, so a refusal leaves it as it was. The
// callback captures the request to have its member list at hand then.
bool XOBRA_CVelkinIM::AddMultichatContacts(const std::shared_ptr<XOBRA_CMultichatRequestAddContacts>& request) {
  if (!request) return false;
  auto packet = std::make_shared<DwexMessageRequestMultichatAddContacts>();
  packet->SetChatLogin(request->GetChatLogin());
  packet->SetLogins(request->GetMembers());
  AttachStatusAnswer(packet, std::make_shared<DwexMessageMessageStatus>(), IsStatusZero);
  SetResultCallbacks(packet, request, [request](XOBRA_CVelkinIM& session) {
    // Looked up when the answer comes rather than captured at the start, since the chat may have
    // left the contact list in the meantime.
    const std::shared_ptr<XOBRA_CCLContact> chat = session.m_contactList.FindContactByLogin(request->GetChatLogin());
    if (!chat) return;
    std::shared_ptr<XOBRA_CCLGroup> members = chat->GetMultichatMembers();
    // A chat whose members were never received may have no group; the one made here holds just the
    // added members until a member list replaces it.
    if (!members) {
      members = std::make_shared<XOBRA_CCLGroup>();
      chat->SetMultichatMembers(members);
    }
    for (const XOBRA_CString& member : request->GetMembers()) {
      if (members->GetContacts()->FindContact(member)) continue;
      members->AddContact(session.MemberContact(member));
    }
  });
  SendRequest(packet);
  return true;
}

bool XOBRA_CVelkinIM::RemoveMultichatContacts(const std::shared_ptr<XOBRA_CMultichatRequestAddContacts>& request) {
  if (!request) return false;
  auto packet = std::make_shared<DwexMessageRequestMultichatRemoveContacts>();
  packet->SetChatLogin(request->GetChatLogin());
  packet->SetLogins(request->GetMembers());
  AttachStatusAnswer(packet, std::make_shared<DwexMessageMessageStatus>(), IsStatusZero);
  // Unlike adding, a missing group is not created, as there is nothing to take out of it. Only the
  // chat's group is changed; the tree is not asked to remove the member's contact.
  SetResultCallbacks(packet, request, [request](XOBRA_CVelkinIM& session) {
    const std::shared_ptr<XOBRA_CCLContact> chat = session.m_contactList.FindContactByLogin(request->GetChatLogin());
    const std::shared_ptr<XOBRA_CCLGroup> members = chat ? chat->GetMultichatMembers() : nullptr;
    if (!members) return;
    for (const XOBRA_CString& member : request->GetMembers()) members->RemoveContact(member);
  });
  SendRequest(packet);
  return true;
}

// ---- incoming ----

void XOBRA_CVelkinIM::OnMultichatMessage(DwexMessageMessageAck& packet) {
  switch (packet.GetMultichatType()) {
    case DwexMultichatType::kText:
      // A group text takes the path of plain messages, with the chat as the sender.
      // OnIncomingMessage passes a text flagged kMultichat from an unlisted chat on to
      // AddMultichatToList.
      OnIncomingMessage(packet);
      return;
    case DwexMultichatType::kMemberList: {
      const XOBRA_CString chatLogin = packet.GetFrom();
      const std::shared_ptr<XOBRA_CCLContact> chat = m_contactList.FindContactByLogin(chatLogin);
      if (!chat) return;
      // Built anew rather than merged, so members who have left disappear: with a, b stored and b,
      // c received, the chat ends with b, c.
      auto members = std::make_shared<XOBRA_CCLGroup>();
      for (const XOBRA_CString& login : packet.GetMultichatMembers()) {
        if (members->GetContacts()->FindContact(login)) continue;
        members->AddContact(MemberContact(login));
      }
      chat->SetMultichatMembers(members);
      if (!m_rootDispatcher) return;
      auto container = platform::make<GUI::CValueContainer>();
      WriteLoginData(container);
      container->SetValue(u"contact_login", platform::box(chatLogin.ToPlatformString()));
      auto list = platform::make<GUI::CValueContainer>();
      members->GetContacts()->WriteToContainer(list);
      container->SetValue(u"multichat_contacts", list);
      m_rootDispatcher->OnMultichatContacts(container);
      return;
    }
    default:
      // Types 3 and 5 to 9 are system events; 1, 4 and unknown types make
      // none.
      if (std::shared_ptr<XOBRA_CIMMultichatSystemMessage> message = DwexMakeMultichatSystemMessage(packet)) {
        DeliverMessage(message);
      }
      return;
  }
}

// Holds the message back until the add request ends. The success, failure and time-out callbacks
// each deliver it after seeing to the chat's contact. They hold the session weakly, so a waiting
// request does not keep it alive; once it is gone, they do nothing.
void XOBRA_CVelkinIM::AddMultichatToList(const std::shared_ptr<XOBRA_CIMTextMessage>& message,
                                         const XOBRA_CString& chatLogin, const XOBRA_CString& title) {
  if (!message) return;
  auto packet = std::make_shared<DwexMessageRequestMultichatAdd>();
  packet->SetChatLogin(chatLogin);
  packet->SetChatName(title);
  AttachStatusAnswer(packet, std::make_shared<DwexMessageAddContactAck>(), IsStatusZero);
  std::weak_ptr<XOBRA_CIM> weak = weak_from_this();
  packet->SetSuccessCallback([weak, message, chatLogin, title] {
    std::shared_ptr<XOBRA_CIM> owner = weak.lock();
    if (!owner) return;
    auto& session = static_cast<XOBRA_CVelkinIM&>(*owner);
    const std::shared_ptr<XOBRA_CCLGroup> group = session.EnsureMultichatGroup();
    // Several messages can come from the chat before the first answer, each with its own add
    // request. The first success makes the contact and the later ones find it here: two texts give
    // one contact and two deliveries.
    std::shared_ptr<XOBRA_CCLContact> chat = session.m_contactList.FindContactByLogin(chatLogin);
    if (!chat) {
      chat = session.MakeMultichatContact(chatLogin, title);
      session.m_contactList.AddContact(chat, group);
    }
    session.ReportContactAdded(chat, group->GetLogin());
    session.DeliverMessage(message);
  });
  // The server did not add the chat: its message is still shown, from a
  // temporary contact, instead of being lost after its receipt.
  auto keep = [weak, message, chatLogin, title] {
    std::shared_ptr<XOBRA_CIM> owner = weak.lock();
    if (!owner) return;
    auto& session = static_cast<XOBRA_CVelkinIM&>(*owner);
    // Another message's answer may have made the contact already; then it is left as it is and
    // only the message is delivered.
    if (!session.m_contactList.FindContactByLogin(chatLogin)) {
      session.AddNotInListContact(chatLogin, title);
      if (auto chat = session.m_contactList.FindContactByLogin(chatLogin)) chat->SetMultichat(true);
    }
    session.DeliverMessage(message);
  };
  packet->SetFailureCallback(keep);
  packet->SetTimeoutCallback(keep);
  SendRequest(packet);
}
