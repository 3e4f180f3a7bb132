/*
 * Serialises the header that every history record starts with, supplies the base-class defaults,
 * builds the right record class for a stored type code, and turns a batch of records into GUI
 * containers. Reading goes in a fixed order: Header::Read first, then Create with the type code it
 * found, then the new record's own Read for the body. Equality and size checks have no
 * field-by-field logic; they write both sides into scratch buffers and compare those. They
 * therefore follow the stored layout automatically when Write changes.
 */
#include "core/model/history/history_message.h"

#include <cstring>

#include "core/model/history/history_fields.h"
#include "core/model/history/history_file_messages.h"
#include "core/model/history/history_messages.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "platform/core/box.h"

// --- header ---

XOBRA_CHistoryMessage::Header::Header() = default;
XOBRA_CHistoryMessage::Header::Header(const Header&) = default;
XOBRA_CHistoryMessage::Header& XOBRA_CHistoryMessage::Header::operator=(const Header&) = default;
XOBRA_CHistoryMessage::Header::~Header() = default;

void XOBRA_CHistoryMessage::Header::WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const {
  if (!container) return;
  container->SetValue(u"version", platform::box(static_cast<std::int32_t>(m_version)));
  container->SetValue(u"time", platform::box(m_time));
  container->SetValue(u"from", xobra_history::BoxText(m_from));
  container->SetValue(u"type", platform::box(m_type));
  container->SetValue(u"direction", platform::box(m_direction));
  container->SetValue(u"simple_text", xobra_history::BoxText(m_simpleText));
  // The id goes only to the GUI; Write leaves it out, so a header just read keeps whatever id it
  // had until someone sets it.
  container->SetValue(u"message_id", platform::box(m_messageId));
}

void XOBRA_CHistoryMessage::Header::Write(XOBRA_CReaderWriter& stream) const {
  stream.WriteInt16(m_version);
  stream.WriteInt64(m_time);
  xobra_history::WriteText(stream, m_from);
  stream.WriteInt32(m_type);
  // Only the low byte survives: 257 is stored as 1, and -1 comes back from Read as 255.
  stream.WriteByte(static_cast<std::uint8_t>(m_direction & 0xFF));
  xobra_history::WriteText(stream, m_simpleText);
}

bool XOBRA_CHistoryMessage::Header::Read(XOBRA_CReaderWriter& stream) {
  // Everything is read into locals and copied over only once the last text has been read, so a
  // failed read leaves the header as it was. The field order must match Write exactly, because
  // nothing in the stream marks where a field begins.
  std::int16_t version = 0;
  std::int64_t time = 0;
  XOBRA_CString from;
  std::int32_t type = 0;
  std::uint8_t direction = 0;
  XOBRA_CString simpleText;
  if (!xobra_history::ReadInt16(stream, version) || !xobra_history::ReadInt64(stream, time) ||
      !xobra_history::ReadText(stream, from) || !xobra_history::ReadInt32(stream, type) ||
      !xobra_history::ReadUInt8(stream, direction) || !xobra_history::ReadText(stream, simpleText)) {
    return false;
  }
  m_version = version;
  m_time = time;
  m_from = from;
  m_type = type;
  m_direction = direction;
  m_simpleText = simpleText;
  return true;
}

// Compares what Write would store, so account, contact and message id do not count, and directions
// 1 and 257 are equal.
bool XOBRA_CHistoryMessage::Header::IsEqual(const Header& other) const {
  XOBRA_CReaderWriter mine;
  XOBRA_CReaderWriter theirs;
  Write(mine);
  other.Write(theirs);
  const int size = mine.GetWritePosition();
  if (size != theirs.GetWritePosition()) return false;
  return size == 0 || std::memcmp(mine.DataAt(0), theirs.DataAt(0), static_cast<std::size_t>(size)) == 0;
}

// --- record base ---

XOBRA_CHistoryMessage::XOBRA_CHistoryMessage() = default;
XOBRA_CHistoryMessage::~XOBRA_CHistoryMessage() = default;

// Equal length says nothing about equal content: bodies "ab" and "cd" match here. The virtual
// Write runs in full for both records, and for upload, download and transfer records that includes
// saving the preview image.
bool XOBRA_CHistoryMessage::HasSameSize(const std::shared_ptr<XOBRA_CHistoryMessage>& other) const {
  if (!other) return false;
  XOBRA_CReaderWriter mine;
  XOBRA_CReaderWriter theirs;
  Write(mine);
  other->Write(theirs);
  return mine.GetWritePosition() == theirs.GetWritePosition();
}

platform::Guid XOBRA_CHistoryMessage::GetOperationGuid() const { return XOBRA_EmptyGuid(); }

bool XOBRA_CHistoryMessage::SetState(std::int32_t) { return false; }

bool XOBRA_CHistoryMessage::UpdateFromContainer(const platform::Ref<GUI::CValueContainer>&) { return false; }

void XOBRA_CHistoryMessage::WriteHeaderToContainer(const platform::Ref<GUI::CValueContainer>& container) const {
  if (!container) return;
  // The nested container keeps header keys apart from body keys; a call record also sets "time" in
  // the outer container, which would otherwise replace the header's.
  auto header = platform::make<GUI::CValueContainer>();
  m_header.WriteToContainer(header);
  container->SetValue(u"history_message_header", platform::Ref<platform::Object>(header));
}

// The new record carries its constructor's header, not the one read from the stream. For type 1
// that header says 0 until the caller assigns the stored one.
std::shared_ptr<XOBRA_CHistoryMessage> XOBRA_CHistoryMessage::Create(std::int32_t type) {
  switch (type) {
    case XOBRA_HistoryMessageTypeRtf:
    case XOBRA_HistoryMessageTypeAuth:
      return std::make_shared<XOBRA_CHistoryMessageRtf>();
    case XOBRA_HistoryMessageTypeSms:
      return std::make_shared<XOBRA_CHistoryMessageSms>();
    case XOBRA_HistoryMessageTypeFile:
      return std::make_shared<XOBRA_CHistoryMessageFile>();
    case XOBRA_HistoryMessageTypeCDR:
      return std::make_shared<XOBRA_CHistoryMessageCDR>();
    case XOBRA_HistoryMessageTypeFileUpload:
      return std::make_shared<XOBRA_CHistoryMessageFileUpload>();
    case XOBRA_HistoryMessageTypeFileDownload:
      return std::make_shared<XOBRA_CHistoryMessageFileDownload>();
    case XOBRA_HistoryMessageTypeMultichatSystem:
      return std::make_shared<XOBRA_CHistoryMessageMultichatSystem>();
    case XOBRA_HistoryMessageTypeFileTransfer:
      return std::make_shared<XOBRA_CHistoryMessageFileTransfer>();
    default:
      // An unknown code such as 9 gives an empty pointer, which callers must check before reading
      // a body.
      return nullptr;
  }
}

// --- list ---

XOBRA_CHistoryMessagesList::XOBRA_CHistoryMessagesList() = default;
XOBRA_CHistoryMessagesList::~XOBRA_CHistoryMessagesList() = default;

void XOBRA_CHistoryMessagesList::WriteToList(const platform::Ref<GUI::CObjectsCustomList>& list) const {
  if (!list) return;
  for (const auto& record : *this) {
    auto container = platform::make<GUI::CValueContainer>();
    // An empty pointer still adds an empty container, so positions in the GUI list match positions
    // in this list.
    if (record) record->WriteToContainer(container);
    list->Add(platform::Ref<platform::Object>(container));
  }
}
