// Messages of the Velkin session: texts, SMS and typing notices going out,
// and the incoming texts and authorization requests that the message
// packets' dispatch hands over (the receipts and the deletion of stored
// offline messages are the packets' own, after the handler has run).
//
// Every received message is kept: a sender outside the contact list, an SMS
// from a number no contact has and a group chat the server will not add
// all become temporary contacts, so a message the server is told was
// received is always shown.
#include "core/dispatcher/requests/text_message_data.h"
#include "core/dwex/contact_packets.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/model/messages/base_im_message.h"
#include "core/model/messages/im_text_message.h"
#include "core/runtime/containers/value_container.h"
#include "core/velkin/velkin_im.h"
#include "platform/clock/clock.h"

namespace {

namespace Flag = DwexMessageFlag;

// The usage-statistics counter of received authorization requests.
constexpr const char16_t* kAuthorizationRequestCounter = u"55";

}  // namespace

// ---- sending ----

bool XOBRA_CVelkinIM::SendIMMessage(const std::shared_ptr<XOBRA_CBaseIMMessage>& message) {
  if (!message) return false;
  return message->Send(this) != 0;
}

bool XOBRA_CVelkinIM::SendMessage(const std::shared_ptr<XOBRA_CTextMessageData>& data) {
  if (!data) return false;
  if (data->IsSms()) return SendSms(data);
  // Flags, rich text and colour stay empty: flags 0, recipient, text, an
  // empty rich-text field. The packet's own answer handling ends the record
  // (status 0 done; another status, a Failure answer or the time-out
  // failed) and reports it.
  auto packet = std::make_shared<DwexMessageMessageRtf>(data, m_rootDispatcher);
  packet->SetText(data->GetText());
  packet->SetTo(data->GetLogin());
  SendRequest(packet);
  return true;
}

bool XOBRA_CVelkinIM::SendSms(const std::shared_ptr<XOBRA_CTextMessageData>& data) {
  if (!data) return false;
  auto sms = std::make_shared<DwexMessageSMS>();
  sms->SetText(data->GetText());
  sms->SetPhone(ExtractPhoneDigits(data->GetLogin()));
  AttachStatusAnswer(sms, std::make_shared<DwexMessageSMSAck>(), [](DwexMessage& answer) {
    auto* ack = dynamic_cast<DwexMessageSMSAck*>(&answer);
    return ack != nullptr && ack->IsAccepted();
  });
  SetResultCallbacks(sms, data);
  SendRequest(sms);
  return true;
}

bool XOBRA_CVelkinIM::SendTyping(const XOBRA_CString& login, std::int32_t /*state*/) {
  auto notice = std::make_shared<DwexMessageMessageRtf>(nullptr, nullptr);
  notice->SetTo(login);
  notice->SetFlags(Flag::kTypingNotice);
  PostToConnection(notice);
  return true;
}

// ---- receiving ----

void XOBRA_CVelkinIM::DeliverMessage(const std::shared_ptr<XOBRA_CBaseIMMessage>& message) {
  if (!message || !m_rootDispatcher) return;
  m_rootDispatcher->InvokeCallback(this, message);
}

void XOBRA_CVelkinIM::OnIncomingMessage(DwexMessageMessageAck& packet) {
  const std::uint32_t flags = packet.GetFlags();
  const XOBRA_CString sender = packet.GetFrom();

  auto message = std::make_shared<XOBRA_CIMTextMessage>(XOBRA_IMMessageIncoming);
  // The author shown: in a group chat the member who wrote; a plain
  // message (no flags) names its sender.
  message->SetSender(flags != 0 ? packet.GetMultichatAuthor() : sender);
  message->SetContactLogin(sender);
  message->SetText(packet.GetText());
  message->SetRtf(packet.GetRtf());
  message->SetTime(packet.GetTime());
  message->SetFlags(static_cast<std::int32_t>(flags));
  auto container = platform::make<GUI::CValueContainer>();
  WriteLoginData(container);
  message->SetContainer(container);

  std::shared_ptr<XOBRA_CCLContact> contact;
  if (flags & (Flag::kShow | Flag::kSms)) {
    // Relayed SMS and messages shown by number: the sender is a phone
    // number, and the contact is the one that has it.
    contact = m_contactList.FindContactByPhone(sender);
    if (!contact && !sender.IsEmpty()) {
      // Nobody has the number: the number itself becomes a temporary
      // contact rather than the message being lost.
      AddNotInListContact(sender, packet.GetNickname());
      contact = m_contactList.FindContactByLogin(sender);
      if (contact && contact->GetPhones().empty()) contact->AddPhone(XOBRA_CCLContact::kPhoneSms, sender);
    }
    if (contact) message->SetContactLogin(contact->GetLogin());
  } else {
    contact = m_contactList.FindContactByLogin(sender);
    if (!contact && (flags & Flag::kMultichat)) {
      AddMultichatToList(message, sender, packet.GetMultichatTitle());
      return;
    }
    if (!contact && !sender.IsEmpty()) {
      AddNotInListContact(sender, packet.GetNickname());
      contact = m_contactList.FindContactByLogin(sender);
    }
  }
  if (!contact) return;
  DeliverMessage(message);
}

void XOBRA_CVelkinIM::OnAuthorizationRequest(DwexMessageMessageAck& packet) {
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) {
    settings->IncrementStatCounter(this, XOBRA_CString(kAuthorizationRequestCounter));
  }
  const XOBRA_CString sender = packet.GetFrom();
  const std::shared_ptr<XOBRA_CCLContact> contact = m_contactList.FindContactByLogin(sender);
  const StatusPtr status = contact ? contact->GetStatus() : nullptr;
  if (contact && !contact->IsTemporary() && status && status->GetCode() != XOBRA_CIMUserStatus::kGray) {
    // A known contact asks again: granted without asking the user.
    PostToConnection(std::make_shared<DwexMessageAuthorize>(sender));
    return;
  }
  if (sender.IsEmpty()) return;
  auto message = std::make_shared<XOBRA_CIMAuthMessage>(XOBRA_IMMessageIncoming);
  if (!contact) AddNotInListContact(sender, XOBRA_CString());
  message->SetContactLogin(sender);
  message->SetSender(sender);
  message->SetHtml(packet.GetText());
  message->SetTime(platform::Clock::NowTicks());
  auto container = platform::make<GUI::CValueContainer>();
  WriteLoginData(container);
  message->SetContainer(container);
  DeliverMessage(message);
}
