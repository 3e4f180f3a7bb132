/*
 * Converts text, authorization, SMS, call and group-chat records to and from their stored bodies
 * and into GUI containers. Each constructor stamps its type code into the header, and that code
 * later selects the class that reads the body back. Write emits the header and then the body,
 * while Read starts at the body because the header has already been consumed. The field order in
 * each Write and Read pair must therefore change together. The container form is output only, and
 * a null container is ignored.
 */
#include "core/model/history/history_messages.h"

#include "core/model/history/history_fields.h"
#include "platform/core/box.h"

using xobra_history::BoxText;

// --- text ---

XOBRA_CHistoryMessageRtf::XOBRA_CHistoryMessageRtf() { m_header.m_type = XOBRA_HistoryMessageTypeRtf; }
XOBRA_CHistoryMessageRtf::~XOBRA_CHistoryMessageRtf() = default;

void XOBRA_CHistoryMessageRtf::WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const {
  if (!container) return;
  WriteHeaderToContainer(container);
  container->SetValue(u"rtf", BoxText(m_rtf));
}

void XOBRA_CHistoryMessageRtf::Write(XOBRA_CReaderWriter& stream) const {
  m_header.Write(stream);
  xobra_history::WriteText(stream, m_rtf);
}

bool XOBRA_CHistoryMessageRtf::Read(XOBRA_CReaderWriter& stream) { return xobra_history::ReadText(stream, m_rtf); }

// --- authorization ---

XOBRA_CHistoryMessageAuth::XOBRA_CHistoryMessageAuth() { m_header.m_type = XOBRA_HistoryMessageTypeAuth; }
XOBRA_CHistoryMessageAuth::~XOBRA_CHistoryMessageAuth() = default;

// Only the container form differs from the text record; Write and Read are inherited, so the
// stored bodies are identical. The base version is not called, which keeps an "rtf" key from
// appearing beside "auth".
void XOBRA_CHistoryMessageAuth::WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const {
  if (!container) return;
  WriteHeaderToContainer(container);
  container->SetValue(u"auth", BoxText(m_rtf));
}

// --- SMS ---

XOBRA_CHistoryMessageSms::XOBRA_CHistoryMessageSms() { m_header.m_type = XOBRA_HistoryMessageTypeSms; }
XOBRA_CHistoryMessageSms::~XOBRA_CHistoryMessageSms() = default;

void XOBRA_CHistoryMessageSms::WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const {
  if (!container) return;
  WriteHeaderToContainer(container);
  container->SetValue(u"phone", BoxText(m_phone));
  container->SetValue(u"rtf", BoxText(m_rtf));
}

void XOBRA_CHistoryMessageSms::Write(XOBRA_CReaderWriter& stream) const {
  m_header.Write(stream);
  // The stored order is text, then phone, the reverse of the container calls above; Read depends
  // on this order.
  xobra_history::WriteText(stream, m_rtf);
  xobra_history::WriteText(stream, m_phone);
}

bool XOBRA_CHistoryMessageSms::Read(XOBRA_CReaderWriter& stream) {
  // The fields are filled directly, so when the phone cannot be read m_rtf may already hold the
  // new text. Do not rely on the record's contents after a false result.
  return xobra_history::ReadText(stream, m_rtf) && xobra_history::ReadText(stream, m_phone);
}

// --- call record ---

XOBRA_CHistoryMessageCDR::XOBRA_CHistoryMessageCDR() { m_header.m_type = XOBRA_HistoryMessageTypeCDR; }
XOBRA_CHistoryMessageCDR::~XOBRA_CHistoryMessageCDR() = default;

void XOBRA_CHistoryMessageCDR::WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const {
  if (!container) return;
  WriteHeaderToContainer(container);
  // The login comes from the header's m_contact, which is not part of the stored form. After a
  // read it is empty unless the loader has filled it in.
  container->SetValue(u"contact_login", BoxText(m_header.m_contact));
  container->SetValue(u"call_id", platform::box(m_callId));
  container->SetValue(u"call_state", platform::box(m_callState));
  container->SetValue(u"call_type", platform::box(m_callType));
  container->SetValue(u"call_end_reason", platform::box(m_callEndReason));
  container->SetValue(u"call_initiator", platform::box(platform::String(m_callInitiator ? u"true" : u"false")));
  // This is the call record's own time; the header's time travels separately inside the nested
  // header container.
  container->SetValue(u"time", platform::box(m_time));
  container->SetValue(u"call_duration", platform::box(m_callDuration));
}

void XOBRA_CHistoryMessageCDR::Write(XOBRA_CReaderWriter& stream) const {
  m_header.Write(stream);
  const auto bytes = m_callId.ToBytes();
  // The GUID is preceded by its length, which Read insists is 16. The whole body is then always 45
  // bytes: 4 + 16 for the GUID, 12 for the three numbers, 1 for the flag, 8 for the time and 4 for
  // the duration.
  stream.WriteUInt32(static_cast<std::uint32_t>(bytes.size()));
  stream.Write(bytes.data(), static_cast<int>(bytes.size()));
  stream.WriteUInt32(m_callType);
  stream.WriteUInt32(m_callState);
  stream.WriteUInt32(m_callEndReason);
  stream.WriteByte(m_callInitiator ? 1 : 0);
  stream.WriteInt64(m_time);
  stream.WriteUInt32(m_callDuration);
}

bool XOBRA_CHistoryMessageCDR::Read(XOBRA_CReaderWriter& stream) {
  std::uint32_t length = 0;
  // Both checks come before the copy: the length has to fit the 16-byte buffer below, and the
  // bytes must really be there, since a partly read GUID would identify a different call.
  if (!xobra_history::ReadUInt32(stream, length) || length != 16 || stream.GetAvailable() < 16) return false;
  std::uint8_t bytes[16];
  stream.Read(bytes, 16);
  m_callId = platform::Guid::FromBytes(bytes);
  // The rest is taken as read: a record that ends early leaves zeros.
  m_callType = stream.ReadUInt32();
  m_callState = stream.ReadUInt32();
  m_callEndReason = stream.ReadUInt32();
  // Any non-zero byte counts as true, although Write stores only 0 or 1.
  m_callInitiator = stream.XOBRA_CBufferInputStream::ReadByte() != 0;
  m_time = stream.XOBRA_CBufferInputStream::ReadInt64();
  m_callDuration = stream.ReadUInt32();
  return true;
}

// --- group-chat notice ---

XOBRA_CHistoryMessageMultichatSystem::XOBRA_CHistoryMessageMultichatSystem() {
  m_header.m_type = XOBRA_HistoryMessageTypeMultichatSystem;
}
XOBRA_CHistoryMessageMultichatSystem::~XOBRA_CHistoryMessageMultichatSystem() = default;

void XOBRA_CHistoryMessageMultichatSystem::WriteToContainer(
    const platform::Ref<GUI::CValueContainer>& container) const {
  if (!container) return;
  WriteHeaderToContainer(container);
  container->SetValue(u"multichat_message_type", platform::box(m_multichatMessageType));
  container->SetValue(u"multichat_author", BoxText(m_multichatAuthor));
  auto contacts = platform::make<GUI::CObjectsCustomList>();
  for (const auto& contact : m_multichatContacts) contacts->Add(BoxText(contact));
  // The key is set even when there are no contacts, so the GUI then receives an empty list rather
  // than a missing value.
  container->SetValue(u"multichat_contacts", platform::Ref<platform::Object>(contacts));
}

void XOBRA_CHistoryMessageMultichatSystem::Write(XOBRA_CReaderWriter& stream) const {
  m_header.Write(stream);
  stream.WriteInt32(m_multichatMessageType);
  xobra_history::WriteText(stream, m_multichatAuthor);
  stream.WriteUInt32(static_cast<std::uint32_t>(m_multichatContacts.size()));
  for (const auto& contact : m_multichatContacts) xobra_history::WriteText(stream, contact);
}

bool XOBRA_CHistoryMessageMultichatSystem::Read(XOBRA_CReaderWriter& stream) {
  // Unlike the SMS and call readers, this one collects everything in locals first. A failure at
  // any point, even in the last contact, leaves the notice unchanged.
  std::int32_t type = 0;
  XOBRA_CString author;
  std::uint32_t count = 0;
  if (!xobra_history::ReadInt32(stream, type) || !xobra_history::ReadText(stream, author) ||
      !xobra_history::ReadUInt32(stream, count)) {
    return false;
  }
  // Each contact takes at least its 4-byte count: a larger number cannot be
  // in the record.
  if (count > static_cast<std::uint32_t>(stream.GetAvailable()) / 4) return false;
  // With 12 bytes left the check above admits at most 3 contacts, so a damaged count is refused
  // before reserve could turn it into a huge allocation.
  std::vector<XOBRA_CString> contacts;
  contacts.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    XOBRA_CString contact;
    if (!xobra_history::ReadText(stream, contact)) return false;
    contacts.push_back(contact);
  }
  m_multichatMessageType = type;
  m_multichatAuthor = author;
  m_multichatContacts = std::move(contacts);
  return true;
}
