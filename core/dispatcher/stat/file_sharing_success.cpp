/*
 * Converts file-transfer records to TLV and to report XML, and reads the TLV form back. Writing
 * goes from the list to one child record per entry and then to its fields. Reading takes the
 * group's payload as bytes and walks it with one TlvFieldReader for the records and another inside
 * each record. The byte-level readers do the parsing, and the CTLV_Object versions only extract
 * the payload for them. State and type numbers outside the text tables are kept as they are in TLV
 * and become empty texts only in the XML.
 */
#include "core/dispatcher/stat/file_sharing_success.h"

#include <array>

#include "core/dispatcher/stat/stat_tags.h"
#include "core/runtime/helpers/date_time.h"
#include "core/runtime/containers/tlv_object.h"

namespace IMStat {

namespace {

// Report texts of the states 0 to 10 (0-2 and 4-6 share their texts).
constexpr std::array<const char16_t*, 11> kStateTexts = {
    u"started", u"resumed", u"completed", u"url_received", u"started",          u"resumed",
    u"completed", u"canceled", u"error", u"url_info_error", u"url_info_started",
};

// Indexed by Type, so 0 gives "video" and 2 gives "file". Saved records hold the index, so
// reordering the texts would relabel old records.
constexpr std::array<const char16_t*, 3> kTypeTexts = {u"video", u"photo", u"file"};

// The number is read as signed and cast back with its bits unchanged: -1 becomes 4294967295.
void ReadUInt32Field(ByteView value, std::uint32_t& field) {
  std::int32_t number = 0;
  if (ReadTlvInt32(value, number)) field = static_cast<std::uint32_t>(number);
}

// Values of 2^63 and above are negative in the signed temporary, and the cast restores them.
void ReadUInt64Field(ByteView value, std::uint64_t& field) {
  std::int64_t number = 0;
  if (ReadTlvInt64(value, number)) field = static_cast<std::uint64_t>(number);
}

}  // namespace

XOBRA_CString FileSharingSuccess::StateText(std::uint32_t state) {
  // The index is unsigned, so this one comparison covers every bad value: 10 still gives
  // "url_info_started", 11 gives the empty text.
  if (state >= kStateTexts.size()) return XOBRA_CString();
  return XOBRA_CString(kStateTexts[state]);
}

XOBRA_CString FileSharingSuccess::TypeText(std::uint32_t type) {
  if (type >= kTypeTexts.size()) return XOBRA_CString();
  return XOBRA_CString(kTypeTexts[type]);
}

void FileSharingSuccess::WriteTlv(const std::shared_ptr<CTLV_Object>& target) const {
  if (!target) return;
  target->WriteString(Tag::kFsId, Id);
  target->WriteUInt64(Tag::kFsTime, Time);
  target->WriteUInt32(Tag::kFsDirection, Direction);
  target->WriteString(Tag::kFsFrom, From);
  target->WriteString(Tag::kFsTo, To);
  target->WriteUInt32(Tag::kFsState, State);
  target->WriteUInt32(Tag::kFsType, Type);
  target->WriteUInt64(Tag::kFsFileSize, FileSize);
}

bool FileSharingSuccess::ReadTlv(const std::shared_ptr<CTLV_Object>& source) {
  // The payload needs a named local because ReadTlvBytes works on a view of these bytes.
  const std::vector<std::uint8_t> payload = TakeTlvPayload(source);
  return ReadTlvBytes(payload);
}

bool FileSharingSuccess::ReadTlvBytes(ByteView payload) {
  TlvFieldReader fields(payload);
  TlvFieldReader::Field field;
  while (fields.Next(field)) {
    switch (field.tag) {
      // When a tag occurs twice, the later text replaces the earlier one.
      case Tag::kFsId: Id = ReadTlvText(field.value); break;
      case Tag::kFsType: ReadUInt32Field(field.value, Type); break;
      case Tag::kFsFrom: From = ReadTlvText(field.value); break;
      case Tag::kFsTo: To = ReadTlvText(field.value); break;
      case Tag::kFsDirection: ReadUInt32Field(field.value, Direction); break;
      case Tag::kFsState: ReadUInt32Field(field.value, State); break;
      case Tag::kFsTime: ReadUInt64Field(field.value, Time); break;
      case Tag::kFsFileSize: ReadUInt64Field(field.value, FileSize); break;
      default: break;
    }
  }
  // Known only after the loop has stopped. Fields read before the cut keep their new values even
  // when this returns false, so callers should drop the object then.
  return !fields.Cut();
}

void FileSharingSuccess::WriteXml(const XmlNodeRef& element) const {
  if (!Id.IsEmpty()) AppendValueElement(element, XOBRA_CString(u"Id"), Id);
  XOBRA_CString date;
  XOBRA_FileTimeToHttpDate(date, Time);
  AppendValueElement(element, XOBRA_CString(u"Time"), date);
  // Any direction other than kIncoming is reported as outgoing.
  AppendValueElement(element, XOBRA_CString(u"Direction"),
                     XOBRA_CString(Direction == kIncoming ? u"incoming" : u"outgoing"));
  AppendValueElement(element, XOBRA_CString(u"From"), From);
  AppendValueElement(element, XOBRA_CString(u"To"), To);
  AppendValueElement(element, XOBRA_CString(u"State"), StateText(State));
  AppendValueElement(element, XOBRA_CString(u"Type"), TypeText(Type));
  AppendValueElement(element, XOBRA_CString(u"FileSize"), DecimalTextUnsigned(FileSize));
}

void WriteFileSharingList(const FileSharingList& list, const std::shared_ptr<CTLV_Object>& group) {
  if (!group) return;
  for (const std::shared_ptr<FileSharingSuccess>& entry : list) {
    auto record = std::make_shared<CTLV_Object>(Tag::kFileSharing);
    // Entries are used without a null test, so the list must not hold empty pointers;
    // Stat::AddFileSharing turns those away.
    entry->WriteTlv(record);
    group->AddChild(record);
  }
}

void ReadFileSharingList(FileSharingList& list, const std::shared_ptr<CTLV_Object>& group) {
  const std::vector<std::uint8_t> payload = TakeTlvPayload(group);
  ReadFileSharingListBytes(list, payload);
}

void ReadFileSharingListBytes(FileSharingList& list, ByteView payload) {
  TlvFieldReader records(payload);
  TlvFieldReader::Field record;
  while (records.Next(record)) {
    if (record.tag != Tag::kFileSharing) continue;
    auto entry = std::make_shared<FileSharingSuccess>();
    // A record that is cut inside is dropped, and the loop goes on with the next one. Entries
    // already in the list stay, so reading the same payload twice adds its records twice.
    if (entry->ReadTlvBytes(record.value)) list.push_back(entry);
  }
}

bool WriteFileSharingXml(const FileSharingList& list, const XmlNodeRef& parent) {
  platform::Ref<platform::data::XmlDocument> document = OwnerDocumentOf(parent);
  // Elements can only be created through the parent's document; without one nothing is appended,
  // and the result is still true.
  if (!document) return true;
  for (const std::shared_ptr<FileSharingSuccess>& entry : list) {
    XmlElementRef g = CreateIdElement(document, u"g", XOBRA_CString(u"FileSharing"));
    entry->WriteXml(g);
    parent->AppendChild(g);
  }
  return true;
}

}  // namespace IMStat
