// Contact operations of the Velkin session: remove, move and rename
// contacts, change their phone numbers and the user's permission lists,
// add, remove and rename groups, add contacts, ask for and grant
// authorization, and complain about a message as spam.
//
// Every operation on the server's list is a request whose answer decides:
// the trees change and the GUI request ends done only once the server has
// accepted; a refusal, a Failure answer or no answer within the time-out
// end it failed and change nothing. A contact or group that cannot be found
// sends nothing; the GUI request is then reported failed rather than left
// open. A group index that would not fit in its byte is refused.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/dispatcher/requests/group_operation_data.h"
#include "core/dispatcher/requests/report_data.h"
#include "core/dwex/contact_list_packets.h"
#include "core/dwex/contact_packets.h"
#include "core/velkin/velkin_im.h"

namespace {

bool IsModifySuccess(DwexMessage& answer) {
  auto* ack = dynamic_cast<DwexMessageModifyContactAck*>(&answer);
  return ack != nullptr && ack->IsSuccess();
}

bool IsAddSuccess(DwexMessage& answer) {
  auto* ack = dynamic_cast<DwexMessageAddContactAck*>(&answer);
  return ack != nullptr && ack->IsSuccess();
}

bool IsMessageStatusSuccess(DwexMessage& answer) {
  auto* status = dynamic_cast<DwexMessageMessageStatus*>(&answer);
  return status != nullptr && status->GetStatus() == 0;
}

// Fills the shared fields of a 0x101B request from a stored contact.
void FillFromContact(DwexMessageModifyContact& request, const XOBRA_CCLContact& contact) {
  request.m_login = contact.GetLogin();
  request.m_nickname = contact.GetNick();
  request.m_phones = contact.GetPhonesText();
  request.m_flags = contact.GetServerFlags();
  request.m_group = static_cast<std::uint32_t>(contact.GetGroupId());
  request.m_contactId = static_cast<std::uint32_t>(contact.GetServerId());
}

}  // namespace

// ---- helpers ----

XOBRA_CString XOBRA_CVelkinIM::SenderNickname() const {
  if (m_userInfo && !m_userInfo->GetNick().IsEmpty()) return m_userInfo->GetNick();
  return m_login ? m_login->GetLogin() : XOBRA_CString();
}

XOBRA_CString XOBRA_CVelkinIM::PhoneListText(const std::shared_ptr<XOBRA_CContactOperationData>& data) {
  std::u16string text;
  if (!data) return XOBRA_CString();
  // The map is ordered by kind: sms, work, other, home.
  for (const auto& [kind, number] : data->GetPhones()) {
    (void)kind;
    if (number.IsEmpty()) continue;
    const XOBRA_CString digits = ExtractPhoneDigits(number);
    if (digits.IsEmpty()) continue;
    if (!text.empty()) text.push_back(u',');
    text.append(digits.View());
  }
  return XOBRA_CString(std::u16string_view(text));
}

bool XOBRA_CVelkinIM::RunModifyExchange(const std::shared_ptr<DwexMessageModifyContact>& request,
                                        const std::shared_ptr<XOBRA_CBaseOperationData>& data,
                                        std::function<void(XOBRA_CVelkinIM&)> onSuccess) {
  AttachStatusAnswer(request, std::make_shared<DwexMessageModifyContactAck>(), IsModifySuccess);
  SetResultCallbacks(request, data, std::move(onSuccess));
  SendRequest(request);
  return true;
}

bool XOBRA_CVelkinIM::RunListRequest(const std::shared_ptr<DwexMessageModifyContact>& request,
                                     const std::shared_ptr<XOBRA_CCLContact>& contact,
                                     const std::shared_ptr<XOBRA_CContactOperationData>& data) {
  if (!contact) {
    ReportResult(data, -1);
    return false;
  }
  FillFromContact(*request, *contact);
  // The new flags reach the trees with the next contact list.
  return RunModifyExchange(request, data);
}

// ---- contacts ----

bool XOBRA_CVelkinIM::RemoveContact(const std::shared_ptr<XOBRA_CContactOperationData>& data) {
  if (!data) return false;
  const XOBRA_CString target = data->GetLogin();
  if (target.IsEmpty()) {
    // Nothing named: a failure, not a removal that "succeeded".
    ReportResult(data, -1);
    return false;
  }
  std::shared_ptr<XOBRA_CCLContact> contact = FindContact(target);
  bool inServiceTree = false;
  if (!contact) {
    // Ignored and removed contacts live in the service tree: the server
    // still holds them, so they are removed there too.
    contact = m_serviceList.FindContactByLogin(target);
    inServiceTree = contact != nullptr;
  }
  if (!contact) {
    // Neither list has it: nothing is left to remove.
    ReportResult(data, 0);
    return true;
  }
  // The modify answer reaches the exchange's callbacks; a status answer
  // (0x1012) with the request's number reaches the packet's own answer
  // handling, which reports the record through the dispatcher.
  auto request = std::make_shared<DwexMessageRemoveContact>(data, GetRootDispatcher());
  request->m_login = contact->GetLogin();
  request->m_nickname = contact->GetNick();
  request->m_contactId = static_cast<std::uint32_t>(contact->GetServerId());
  request->m_group = static_cast<std::uint32_t>(contact->GetGroupId());
  request->m_flags = (contact->GetServerFlags() | DwexContactFlags::kRemoved) & ~std::uint32_t{0x20};
  const XOBRA_CString login = contact->GetLogin();
  return RunModifyExchange(request, data, [login, inServiceTree](XOBRA_CVelkinIM& session) {
    if (inServiceTree) {
      session.m_serviceList.RemoveContact(login);
    } else {
      session.m_contactList.RemoveContact(login);
    }
    session.SaveContactList(1);
  });
}

bool XOBRA_CVelkinIM::MoveContact(const std::shared_ptr<XOBRA_CContactOperationData>& data) {
  if (!data) return false;
  const std::shared_ptr<XOBRA_CCLContact> contact = m_contactList.FindContactByLogin(data->GetLogin());
  const std::shared_ptr<XOBRA_CCLGroup> group = m_contactList.FindGroup(data->GetDestinationGroup());
  if (!contact || !group) {
    ReportResult(data, -1);
    return false;
  }
  auto request = std::make_shared<DwexMessageRenameContact>();
  FillFromContact(*request, *contact);
  request->m_group = static_cast<std::uint32_t>(group->GetServerId());
  return RunModifyExchange(request, data, [contact, group](XOBRA_CVelkinIM& session) {
    session.m_contactList.MoveContact(contact, group);
    session.SaveContactList(1);
  });
}

bool XOBRA_CVelkinIM::SetContactAttribute(const std::shared_ptr<XOBRA_CContactOperationData>& data) {
  if (!data) return false;
  const std::shared_ptr<XOBRA_CCLContact> contact = m_contactList.FindContactByLogin(data->GetLogin());
  // A record refused while it was read (a damaged phone list) is not half
  // carried out.
  if (!contact || data->IsFailed()) {
    ReportResult(data, -1);
    return false;
  }
  const XOBRA_CString name = data->GetFriendlyName();
  if (!name.IsEmpty()) {
    auto request = std::make_shared<DwexMessageRenameContact>();
    FillFromContact(*request, *contact);
    request->m_login = data->GetLogin();
    request->m_nickname = name;
    return RunModifyExchange(request, data, [contact, name](XOBRA_CVelkinIM&) { contact->SetNick(name); });
  }
  auto request = std::make_shared<DwexMessageSetContactPhones>();
  FillFromContact(*request, *contact);
  request->m_login = data->GetLogin();
  request->m_phones = PhoneListText(data);
  // The stored phones change with the next contact list.
  return RunModifyExchange(request, data);
}

bool XOBRA_CVelkinIM::ChangeContactPermissions(const std::shared_ptr<XOBRA_CContactOperationData>& data) {
  if (!data) return false;
  if (!data->RequirePermissionKind()) {
    // No known kind: refused and reported, nothing sent.
    ReportRequestResult(data);
    return true;
  }
  switch (data->GetPermissionKind()) {
    case XOBRA_CContactOperationData::kAddIgnore: return AddToIgnoreList(data);
    case XOBRA_CContactOperationData::kRemoveIgnore: return RemoveFromIgnoreList(data);
    case XOBRA_CContactOperationData::kAddInvisible: return SetInvisible(data, true);
    case XOBRA_CContactOperationData::kRemoveInvisible: return SetInvisible(data, false);
    case XOBRA_CContactOperationData::kAddVisible: return SetVisible(data, true);
    case XOBRA_CContactOperationData::kRemoveVisible: return SetVisible(data, false);
    default: return true;
  }
}

bool XOBRA_CVelkinIM::AddToIgnoreList(const std::shared_ptr<XOBRA_CContactOperationData>& data) {
  if (!data) return false;
  return RunListRequest(std::make_shared<DwexMessageIgnoreSet>(true), m_contactList.FindContactByLogin(data->GetLogin()),
                        data);
}

bool XOBRA_CVelkinIM::RemoveFromIgnoreList(const std::shared_ptr<XOBRA_CContactOperationData>& data) {
  if (!data) return false;
  return RunListRequest(std::make_shared<DwexMessageIgnoreSet>(false),
                        m_serviceList.FindContactByLogin(data->GetLogin()), data);
}

bool XOBRA_CVelkinIM::SetVisible(const std::shared_ptr<XOBRA_CContactOperationData>& data, bool on) {
  if (!data) return false;
  return RunListRequest(std::make_shared<DwexMessageVisibleSet>(on), m_contactList.FindContactByLogin(data->GetLogin()),
                        data);
}

bool XOBRA_CVelkinIM::SetInvisible(const std::shared_ptr<XOBRA_CContactOperationData>& data, bool on) {
  if (!data) return false;
  return RunListRequest(std::make_shared<DwexMessageInvisibleSet>(on),
                        m_contactList.FindContactByLogin(data->GetLogin()), data);
}

// ---- groups ----

bool XOBRA_CVelkinIM::GroupOperation(const std::shared_ptr<XOBRA_CGroupOperationData>& data) {
  if (!data) return false;
  const XOBRA_CString destination = data->GetDestinationGroup();
  switch (data->GetKind()) {
    case XOBRA_CGroupOperationData::kAdd: {
      if (destination.IsEmpty() || m_contactList.FindGroup(destination)) {
        ReportResult(data, -1);
        return false;
      }
      std::uint64_t largest = 0;
      for (const auto& entry : m_contactList.GetGroups()) {
        if (entry.second) largest = std::max<std::uint64_t>(largest, static_cast<std::uint32_t>(entry.second->GetServerId()));
      }
      const std::uint64_t index = largest + 1;
      if (index > kMaxGroupIndex) {
        // The index travels in the top byte of the flags word: a larger one
        // would name another group.
        ReportResult(data, -1);
        return false;
      }
      auto request = std::make_shared<DwexMessageAddGroup>(destination, static_cast<std::uint32_t>(index));
      AttachStatusAnswer(request, std::make_shared<DwexMessageAddContactAck>(), IsAddSuccess);
      SetResultCallbacks(request, data, [destination, index](XOBRA_CVelkinIM& session) {
        auto group = std::make_shared<XOBRA_CCLGroup>();
        group->SetNick(destination);
        group->SetLogin(destination);
        group->SetServerId(static_cast<std::int32_t>(index));
        group->SetService(XOBRA_CCLContact::kServiceVelkin);
        session.m_contactList.InsertItem(group);
        session.SaveContactList(1);
      });
      SendRequest(request);
      return true;
    }
    case XOBRA_CGroupOperationData::kRemove: {
      const std::shared_ptr<XOBRA_CCLGroup> group = m_contactList.FindGroup(destination);
      if (!group) {
        ReportResult(data, -1);
        return false;
      }
      auto request =
          std::make_shared<DwexMessageRemoveGroup>(destination, static_cast<std::uint32_t>(group->GetServerId()));
      AttachStatusAnswer(request, std::make_shared<DwexMessageModifyContactAck>(), IsModifySuccess);
      SetResultCallbacks(request, data, [destination](XOBRA_CVelkinIM& session) {
        session.m_contactList.RemoveGroup(destination);
        session.SaveContactList(1);
      });
      SendRequest(request);
      return true;
    }
    case XOBRA_CGroupOperationData::kRename: {
      const std::shared_ptr<XOBRA_CCLGroup> group = m_contactList.FindGroup(data->GetSourceGroup());
      const std::shared_ptr<XOBRA_CCLGroup> taken = m_contactList.FindGroup(destination);
      if (!group || destination.IsEmpty() || (taken && taken != group)) {
        ReportResult(data, -1);
        return false;
      }
      auto request = std::make_shared<DwexMessageRenameGroup>(
          destination, static_cast<std::uint32_t>(group->GetServerId()), group->GetServerFlags());
      AttachStatusAnswer(request, std::make_shared<DwexMessageModifyContactAck>(), IsModifySuccess);
      const XOBRA_CString source = data->GetSourceGroup();
      SetResultCallbacks(request, data, [group, source, destination](XOBRA_CVelkinIM& session) {
        // The tree is keyed by name: the group moves to its new key.
        if (session.m_contactList.FindGroup(source) != group ||
            !session.m_contactList.RenameGroup(source, destination)) {
          group->SetNick(destination);
          group->SetLogin(destination);
        }
        session.SaveContactList(1);
      });
      SendRequest(request);
      return true;
    }
    default:
      ReportResult(data, -1);
      return false;
  }
}

// ---- authorization ----

bool XOBRA_CVelkinIM::RequestAuthorization(const XOBRA_CString& target, const XOBRA_CString& text) {
  PostToConnection(std::make_shared<DwexMessageReAuth>(target, SenderNickname(), text));
  return true;
}

bool XOBRA_CVelkinIM::ReplyAuthorization(const XOBRA_CString& target, bool accept) {
  if (accept) PostToConnection(std::make_shared<DwexMessageAuthorize>(target));
  return true;
}

// ---- adding a contact ----

bool XOBRA_CVelkinIM::AddContact(const XOBRA_CString& target, const XOBRA_CString& groupKey, const XOBRA_CString& text,
                                 const XOBRA_CString& friendlyName) {
  const std::shared_ptr<XOBRA_CCLGroup> group = m_contactList.FindGroup(groupKey);
  if (!group || target.IsEmpty()) return false;
  auto request = std::make_shared<DwexMessageAddContact>();
  request->m_flags = 0;
  request->m_group = static_cast<std::uint32_t>(group->GetServerId());
  request->m_login = target;
  request->m_nickname = friendlyName;
  request->m_senderNickname = SenderNickname();
  request->m_requestText = text;
  // The contact joins the list only when the server has added it, with the
  // id the server gave; a refusal leaves the list as it was.
  auto answer = std::make_shared<DwexMessageAddContactAck>();
  AttachStatusAnswer(request, answer, IsAddSuccess);
  std::weak_ptr<XOBRA_CIM> weak = weak_from_this();
  std::weak_ptr<DwexMessageAddContactAck> weakAnswer = answer;
  request->SetSuccessCallback([weak, weakAnswer, target, groupKey, friendlyName] {
    std::shared_ptr<XOBRA_CIM> owner = weak.lock();
    const std::shared_ptr<DwexMessageAddContactAck> ack = weakAnswer.lock();
    if (!owner || !ack) return;
    auto& session = static_cast<XOBRA_CVelkinIM&>(*owner);
    const std::shared_ptr<XOBRA_CCLGroup> destination = session.m_contactList.FindGroup(groupKey);
    std::shared_ptr<XOBRA_CCLContact> contact = session.m_contactList.FindContactByLogin(target);
    if (contact && !contact->IsTemporary()) {
      contact->SetServerId(static_cast<std::int32_t>(ack->GetContactId()));
      session.SaveContactList(1);
      return;
    }
    if (!destination) return;
    if (contact) {
      // A temporary contact (a stranger who wrote) becomes a real one.
      contact->SetTemporary(false);
      session.m_contactList.MoveContact(contact, destination);
    } else {
      contact = session.CreateContact(session.CreateUserStatus(XOBRA_CIMUserStatus::kGray));
      contact->SetService(session.ServiceOfLogin(target) == XOBRA_CCLContact::kServiceTazu
                              ? XOBRA_CCLContact::kServiceTazu
                              : XOBRA_CCLContact::kServiceVelkin);
      contact->SetLogin(target);
      contact->SetNick(friendlyName);
      contact->SetAvatarUrl(session.GetAvatarUrl(target, false));
      contact->SetBigAvatarUrl(session.GetAvatarUrl(target, true));
      session.m_contactList.AddContact(contact, destination);
    }
    contact->SetServerId(static_cast<std::int32_t>(ack->GetContactId()));
    session.SaveContactList(1);
    session.ReportContactAdded(contact, groupKey);
  });
  SendRequest(request);
  return true;
}

// ---- spam ----

bool XOBRA_CVelkinIM::SendSpamReport(const std::shared_ptr<XOBRA_CSpamReportData>& data) {
  if (!data) return false;
  // Without a root dispatcher the packet's own answer handling only sets
  // the result; the callbacks report what the server answered.
  auto complaint = std::make_shared<DwexMessageMessageRtf>(data, nullptr);
  complaint->SetTo(data->GetLogin());
  complaint->SetText(data->GetMessageText());
  complaint->SetFlags(DwexMessageFlag::kSpamComplaint);
  AttachStatusAnswer(complaint, std::make_shared<DwexMessageMessageStatus>(), IsMessageStatusSuccess);
  SetResultCallbacks(complaint, data);
  SendRequest(complaint);
  return true;
}

// ---- answers without their request ----

void XOBRA_CVelkinIM::OnModifyContactAck(DwexMessageModifyContactAck& packet) {
  const DwexMessagePtr request = FindPendingRequest(m_pending, packet.GetSeq());
  if (!request) return;
  if (packet.IsSuccess()) {
    request->OnAnswer(this, packet);
  } else {
    request->OnAnswerFailed(this, packet);
  }
}

void XOBRA_CVelkinIM::OnAuthorizeAck(DwexMessageAuthorizeAck& /*packet*/) {}
