/*
 * Converts single statistics events, failed web requests and finished talks, to and from their
 * file records and into report elements. Each event class handles its own fields, and the list
 * functions wrap these in one record or element per event. On reading, each nested record fills a
 * fresh object, which joins the list only if it was whole. Errors enter through PushError, which
 * bounds their list, while talks are appended without limit. The lists hold shared pointers that
 * the write functions use without a null test.
 */
#include "core/dispatcher/stat/stat_records.h"

#include <new>

#include "core/dispatcher/stat/stat_tags.h"
#include "core/runtime/helpers/date_time.h"
#include "core/runtime/containers/tlv_object.h"
#include "core/runtime/containers/value_container.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"

namespace IMStat {

// ---- QaroError ----

void QaroError::ReadFromContainer(const platform::Ref<GUI::CValueContainer>& container) {
  if (!container) return;
  // Handlers are tried in order and bad_alloc derives from std::exception, so its handler must
  // stay first; the general one would otherwise swallow it.
  try {
    // A key holding null reads as absent; so does a value of another kind.
    platform::Ref<platform::Object> type = container->GetValue(platform::String(kTypeKey));
    platform::Ref<platform::Object> url = container->GetValue(platform::String(kUrlKey));
    platform::Ref<platform::Object> code = container->GetValue(platform::String(kCodeKey));
    // All three kinds are checked before the first assignment, so a container with one missing or
    // mistyped value changes no field.
    if (!platform::is_box_of<std::int32_t>(type) || !platform::is_box_of<platform::String>(url) ||
        !platform::is_box_of<platform::String>(code))
      return;
    // The time is the moment the report is read here, as none is taken from the container.
    Time = platform::Clock::NowTicks();
    Type = platform::unbox<std::int32_t>(type);
    Url = XOBRA_CString(platform::unbox<platform::String>(url).View());
    HttpError = XOBRA_CString(platform::unbox<platform::String>(code).View());
  } catch (const std::bad_alloc&) {
    throw;  // an allocation failure is never swallowed
  } catch (const std::exception&) {
    // A container that fails to answer leaves the record as it was.
  }
}

void QaroError::WriteTlv(const std::shared_ptr<CTLV_Object>& record) const {
  if (!record) return;
  // The cast keeps the bits and ReadTlvInt32 reverses it: -1 is stored as 0xFFFFFFFF and reads
  // back as -1.
  record->WriteUInt32(Tag::kErrorType, static_cast<std::uint32_t>(Type));
  record->WriteUInt64(Tag::kErrorTime, static_cast<std::uint64_t>(Time));
  record->WriteString(Tag::kErrorUrl, Url);
  record->WriteString(Tag::kHttpError, HttpError);
}

bool QaroError::ReadTlv(const std::shared_ptr<CTLV_Object>& record) {
  const std::vector<std::uint8_t> payload = TakeTlvPayload(record);
  return ReadTlvBytes(payload);
}

bool QaroError::ReadTlvBytes(ByteView payload) {
  TlvFieldReader fields(payload);
  TlvFieldReader::Field field;
  while (fields.Next(field)) {
    switch (field.tag) {
      // The result is dropped on purpose, because a short field is not an error. In a fresh record
      // a 2-byte type leaves Type at 0, which TypeText names "Http".
      case Tag::kErrorType: (void)ReadTlvInt32(field.value, Type); break;
      case Tag::kErrorTime: (void)ReadTlvInt64(field.value, Time); break;
      case Tag::kErrorUrl: Url = ReadTlvText(field.value); break;
      case Tag::kHttpError: HttpError = ReadTlvText(field.value); break;
      default: break;
    }
  }
  return !fields.Cut();
}

XOBRA_CString QaroError::TypeText(std::int32_t type) {
  switch (type) {
    case static_cast<std::int32_t>(QaroErrorType::Http): return XOBRA_CString(u"Http");
    case static_cast<std::int32_t>(QaroErrorType::Qaro): return XOBRA_CString(u"Qaro");
    case static_cast<std::int32_t>(QaroErrorType::Web): return XOBRA_CString(u"Web");
    default: return XOBRA_CString();
  }
}

void QaroError::WriteXml(const XmlNodeRef& g) const {
  XOBRA_CString date;
  // A negative time is no date; the formatter answers empty for it.
  XOBRA_FileTimeToHttpDate(date, static_cast<XOBRA_FILETIME>(Time));
  // An unknown type gives an empty text, yet the "Type" element is still written, so an error has
  // four elements in every case.
  AppendValueElement(g, XOBRA_CString(u"Type"), TypeText(Type));
  AppendValueElement(g, XOBRA_CString(u"Time"), date);
  AppendValueElement(g, XOBRA_CString(u"URL"), Url);
  AppendValueElement(g, XOBRA_CString(u"HttpError"), HttpError);
}

// ---- TalkSuccess ----

void TalkSuccess::WriteTlv(const std::shared_ptr<CTLV_Object>& record) const {
  if (!record) return;
  record->WriteUInt32(Tag::kTalkId, static_cast<std::uint32_t>(Id));
  record->WriteUInt32(Tag::kTalkFlags, Flags);
  record->WriteUInt64(Tag::kTalkDuration, static_cast<std::uint64_t>(Duration));
  record->WriteString(Tag::kTalkLogin, Login);
  record->WriteString(Tag::kTalkPeer, Peer);
  record->WriteString(Tag::kTalkSessionId, SessionId);
  record->WriteString(Tag::kTalkErrorText, ErrorText);
}

bool TalkSuccess::ReadTlv(const std::shared_ptr<CTLV_Object>& record) {
  const std::vector<std::uint8_t> payload = TakeTlvPayload(record);
  return ReadTlvBytes(payload);
}

bool TalkSuccess::ReadTlvBytes(ByteView payload) {
  TlvFieldReader fields(payload);
  TlvFieldReader::Field field;
  while (fields.Next(field)) {
    switch (field.tag) {
      case Tag::kTalkId: (void)ReadTlvInt32(field.value, Id); break;
      case Tag::kTalkFlags: {
        // ReadTlvInt32 needs a signed target, so the bits pass through a local and reach Flags
        // only on success. A short field therefore leaves Flags as it was, and a set top bit
        // survives the round trip.
        std::int32_t flags = 0;
        if (ReadTlvInt32(field.value, flags)) Flags = static_cast<std::uint32_t>(flags);
        break;
      }
      case Tag::kTalkDuration: (void)ReadTlvInt64(field.value, Duration); break;
      case Tag::kTalkLogin: Login = ReadTlvText(field.value); break;
      case Tag::kTalkPeer: Peer = ReadTlvText(field.value); break;
      case Tag::kTalkSessionId: SessionId = ReadTlvText(field.value); break;
      case Tag::kTalkErrorText: ErrorText = ReadTlvText(field.value); break;
      default: break;
    }
  }
  return !fields.Cut();
}

void TalkSuccess::WriteXml(const XmlNodeRef& g) const {
  AppendValueElement(g, XOBRA_CString(u"0"), DecimalText(Id));
  // The cast to 32 bits must come before DecimalText widens the value: Flags of 0xFFFFFFFF is
  // reported as -1, while without the cast it would be 4294967295.
  AppendValueElement(g, XOBRA_CString(u"1"), DecimalText(static_cast<std::int32_t>(Flags)));
  AppendValueElement(g, XOBRA_CString(u"2"), DecimalText(Duration));
  AppendValueElement(g, XOBRA_CString(u"3"), Login);
  AppendValueElement(g, XOBRA_CString(u"4"), Peer);
  AppendValueElement(g, XOBRA_CString(u"5"), SessionId);
  if (!ErrorText.IsEmpty()) AppendValueElement(g, XOBRA_CString(u"6"), ErrorText);
}

// ---- lists ----

void PushError(ErrorList& list, const std::shared_ptr<QaroError>& record) {
  if (!record) return;
  // The new record goes in before the trimming, so it is the oldest that gives way: with 20 in the
  // list, the size reaches 21 and the front one is dropped.
  list.push_back(record);
  while (list.size() > kMaxErrors) list.pop_front();
}

void WriteErrorsTlv(const ErrorList& list, const std::shared_ptr<CTLV_Object>& group) {
  if (!group) return;
  // Entries are used without a null test, which holds as long as the list is filled through
  // PushError.
  for (const std::shared_ptr<QaroError>& error : list) {
    auto record = std::make_shared<CTLV_Object>(Tag::kError);
    error->WriteTlv(record);
    group->AddChild(record);
  }
}

void ReadErrorsTlv(ErrorList& list, const std::shared_ptr<CTLV_Object>& group) {
  const std::vector<std::uint8_t> payload = TakeTlvPayload(group);
  ReadErrorsTlvBytes(list, payload);
}

void ReadErrorsTlvBytes(ErrorList& list, ByteView payload) {
  TlvFieldReader records(payload);
  TlvFieldReader::Field record;
  while (records.Next(record)) {
    if (record.tag != Tag::kError) continue;
    auto error = std::make_shared<QaroError>();
    // A damaged error is dropped alone, since the outer length still shows where the next record
    // starts. Loaded errors count as newer than those in the list: with 5 in memory and 18 in the
    // file, the total of 23 loses the three oldest from memory.
    if (error->ReadTlvBytes(record.value)) PushError(list, error);
  }
}

void WriteErrorsXml(const ErrorList& list, const XmlNodeRef& parent) {
  platform::Ref<platform::data::XmlDocument> document = OwnerDocumentOf(parent);
  if (!document) return;
  for (const std::shared_ptr<QaroError>& error : list) {
    // The element belongs to the document from its creation, so WriteXml can add children to it
    // before it is attached to the parent.
    XmlElementRef g = CreateIdElement(document, u"g", XOBRA_CString(u"Error"));
    error->WriteXml(g);
    parent->AppendChild(g);
  }
}

void WriteTalksTlv(const TalkList& list, const std::shared_ptr<CTLV_Object>& group) {
  if (!group) return;
  for (const std::shared_ptr<TalkSuccess>& talk : list) {
    auto record = std::make_shared<CTLV_Object>(Tag::kTalk);
    talk->WriteTlv(record);
    group->AddChild(record);
  }
}

void ReadTalksTlv(TalkList& list, const std::shared_ptr<CTLV_Object>& group) {
  const std::vector<std::uint8_t> payload = TakeTlvPayload(group);
  // The payload vector stays alive until the call returns, which the views taken from it need. The
  // group itself is left without its content.
  ReadTalksTlvBytes(list, payload);
}

void ReadTalksTlvBytes(TalkList& list, ByteView payload) {
  TlvFieldReader records(payload);
  TlvFieldReader::Field record;
  while (records.Next(record)) {
    if (record.tag != Tag::kTalk) continue;
    auto talk = std::make_shared<TalkSuccess>();
    // Talks are added to those already in the list with no check for duplicates, so reading the
    // same bytes twice doubles them.
    if (talk->ReadTlvBytes(record.value)) list.push_back(talk);
  }
}

void WriteTalksXml(const TalkList& list, const XmlNodeRef& parent) {
  platform::Ref<platform::data::XmlDocument> document = OwnerDocumentOf(parent);
  if (!document) return;
  for (const std::shared_ptr<TalkSuccess>& talk : list) {
    // The wrapper is created inside the loop, so two talks give two "l" elements with the same id
    // and one "g" in each.
    XmlElementRef l = CreateIdElement(document, u"l", XOBRA_CString(u"0"));
    parent->AppendChild(l);
    XmlElementRef g = document->CreateElement(platform::String(u"g"));
    l->AppendChild(g);
    talk->WriteXml(g);
  }
}

}  // namespace IMStat
