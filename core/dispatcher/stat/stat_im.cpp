/*
 * Keeps usage statistics per account and moves them between memory, the statistics file and the
 * XML report. GetStatIM finds or creates an account's record in the map, and the Add methods then
 * fill its lists. The write functions walk the map and let each StatIM write its own texts before
 * handing its groups to the value, talk, error and file-sharing code; reading takes the same path
 * back from bytes. Records are shared pointers, so a caller's pointer and the map entry refer to
 * the same statistics.
 */
#include "core/dispatcher/stat/stat_im.h"

#include "core/dispatcher/stat/stat_tags.h"
#include "core/runtime/containers/tlv_object.h"

namespace IMStat {

namespace {
constexpr const char16_t* kTazu = u"tazu";
constexpr const char16_t* kVelkin = u"velkin";
}  // namespace

// The list gets its own copy, so a later change to the caller's talk does not reach it.
void StatIM::AddTalk(const TalkSuccess& talk) { Talks.push_back(std::make_shared<TalkSuccess>(talk)); }

void StatIM::AddError(const std::shared_ptr<QaroError>& error) {
  if (error) PushError(Errors, error);
}

void StatIM::AddFileSharing(const std::shared_ptr<FileSharingSuccess>& record) {
  if (record) FileSharings.push_back(record);
}

void StatIM::ResetAfterReport() {
  Values.ResetCounters();
  Talks.clear();
  FileSharings.clear();
  Errors.clear();
}

void StatIM::WriteTlv(const std::shared_ptr<CTLV_Object>& record) const {
  if (!record) return;
  record->WriteString(Tag::kAccountKey, Key);
  record->WriteString(Tag::kAccountLogin, Login);
  record->WriteString(Tag::kProtocol, Protocol);
  record->WriteString(Tag::kProtocolUid, ProtocolUid);

  // The four groups are added without testing for content, so an account with no talks still gets
  // an empty talks group.
  auto values = std::make_shared<CTLV_Object>(Tag::kValues);
  Values.WriteTlv(values);
  record->AddChild(values);

  auto talks = std::make_shared<CTLV_Object>(Tag::kTalks);
  WriteTalksTlv(Talks, talks);
  record->AddChild(talks);

  auto errors = std::make_shared<CTLV_Object>(Tag::kErrors);
  WriteErrorsTlv(Errors, errors);
  record->AddChild(errors);

  auto sharings = std::make_shared<CTLV_Object>(Tag::kFileSharings);
  WriteFileSharingList(FileSharings, sharings);
  record->AddChild(sharings);
}

bool StatIM::ReadTlv(const std::shared_ptr<CTLV_Object>& record) {
  // The bytes are moved out, so a second ReadTlv on the same record finds an empty payload,
  // changes nothing and returns true. The vector must outlive the read, because the field values
  // are views into it.
  const std::vector<std::uint8_t> payload = TakeTlvPayload(record);
  return ReadTlvBytes(payload);
}

bool StatIM::ReadTlvBytes(ByteView payload) {
  TlvFieldReader items(payload);
  TlvFieldReader::Field item;
  // Fields are set as they are met, so a cut record keeps what came before the cut; the caller has
  // to discard the object on false. A repeated text tag overwrites the earlier text, while
  // repeated talk or error groups add to their lists.
  while (items.Next(item)) {
    switch (item.tag) {
      case Tag::kAccountKey: Key = ReadTlvText(item.value); break;
      case Tag::kAccountLogin: Login = ReadTlvText(item.value); break;
      case Tag::kProtocolUid: ProtocolUid = ReadTlvText(item.value); break;
      case Tag::kProtocol: Protocol = ReadTlvText(item.value); break;
      case Tag::kValues: Values.ReadTlvBytes(item.value); break;
      case Tag::kTalks: ReadTalksTlvBytes(Talks, item.value); break;
      case Tag::kErrors: ReadErrorsTlvBytes(Errors, item.value); break;
      case Tag::kFileSharings: ReadFileSharingListBytes(FileSharings, item.value); break;
      default: break;
    }
  }
  // Only a cut at this level counts. If the last talk inside an otherwise whole talks group is
  // cut, the earlier talks are kept and the account still reads as true.
  return !items.Cut();
}

void StatIM::WriteXml(const XmlElementRef& a) const {
  if (!a) return;
  a->SetAttribute(platform::String(u"login"), Login.ToPlatformString());
  a->SetAttribute(platform::String(u"protocol_uid"), ProtocolUid.ToPlatformString());
  a->SetAttribute(platform::String(u"main"), platform::String(u"1"));
  if (Protocol == kTazu) {
    a->SetAttribute(platform::String(u"server"), platform::String(u"Vezo"));
    a->SetAttribute(platform::String(u"account_type"), platform::String(u"Tazu"));
  } else if (Protocol == kVelkin) {
    a->SetAttribute(platform::String(u"server"), platform::String(u"dwex"));
    a->SetAttribute(platform::String(u"account_type"), platform::String(u"dwex"));
  }
  Values.WriteXml(a);
  WriteTalksXml(Talks, a);
  WriteErrorsXml(Errors, a);
  WriteFileSharingXml(FileSharings, a);
}

std::shared_ptr<StatIM> GetStatIM(StatIMMap& map, XOBRA_CIM* session) {
  if (session == nullptr) return nullptr;
  return GetStatIM(map, GetSessionIdentity(session));
}

std::shared_ptr<StatIM> GetStatIM(StatIMMap& map, const SessionIdentity& identity) {
  // Without a key the account could never be told apart nor read back.
  if (identity.storageKey.IsEmpty()) return nullptr;
  // A known key returns its record unchanged, whatever login data the identity carries now. A
  // changed network identifier is taken over by UpdateProtocolUid instead.
  auto it = map.find(identity.storageKey);
  if (it != map.end()) return it->second;
  auto record = std::make_shared<StatIM>();
  record->Key = identity.storageKey;
  // Without login data the record is still created under its key, with the other texts empty.
  // UpdateProtocolUid can fill in ProtocolUid later.
  if (identity.loginData) {
    record->Login = identity.loginData->GetLogin();
    record->ProtocolUid = identity.loginData->GetInternalLogin();
    record->Protocol = identity.loginData->GetProtocol();
  }
  map.emplace(identity.storageKey, record);
  return record;
}

bool UpdateProtocolUid(StatIMMap& map, XOBRA_CIM* session) {
  if (session == nullptr) return false;
  return UpdateProtocolUid(map, GetSessionIdentity(session));
}

bool UpdateProtocolUid(StatIMMap& map, const SessionIdentity& identity) {
  // This may add a record to the map even when the result is false. A record created here has just
  // taken its identifier from the same login data, so the comparison below normally finds no
  // difference.
  std::shared_ptr<StatIM> record = GetStatIM(map, identity);
  if (!record || !identity.loginData) return false;
  const XOBRA_CString uid = identity.loginData->GetInternalLogin();
  // An empty identifier must not wipe out one already known.
  if (uid.IsEmpty() || uid == record->ProtocolUid) return false;
  record->ProtocolUid = uid;
  return true;
}

void WriteStatIMsTlv(const StatIMMap& map, const std::shared_ptr<CTLV_Object>& group) {
  if (!group) return;
  // The map is unordered, so the order of accounts in the file is unspecified and nothing may
  // depend on it.
  for (const auto& entry : map) {
    auto record = std::make_shared<CTLV_Object>(Tag::kAccount);
    entry.second->WriteTlv(record);
    group->AddChild(record);
  }
}

void ReadStatIMsTlv(StatIMMap& map, const std::shared_ptr<CTLV_Object>& group) {
  const std::vector<std::uint8_t> payload = TakeTlvPayload(group);
  ReadStatIMsTlvBytes(map, payload);
}

void ReadStatIMsTlvBytes(StatIMMap& map, ByteView payload) {
  TlvFieldReader records(payload);
  TlvFieldReader::Field record;
  while (records.Next(record)) {
    if (record.tag != Tag::kAccount) continue;
    auto account = std::make_shared<StatIM>();
    // The account is read into a fresh object first, so a damaged or keyless one is dropped whole
    // and an entry already in the map stays as it was.
    if (!account->ReadTlvBytes(record.value) || account->Key.IsEmpty()) continue;
    // The pointer is replaced, not merged into. Whoever still holds the old record from GetStatIM
    // then updates an object the map no longer knows.
    map[account->Key] = account;
  }
}

void WriteStatIMsXml(const StatIMMap& map, const XmlNodeRef& parent) {
  platform::Ref<platform::data::XmlDocument> document = OwnerDocumentOf(parent);
  if (!document) return;
  for (const auto& entry : map) {
    XmlElementRef a = document->CreateElement(platform::String(u"a"));
    entry.second->WriteXml(a);
    parent->AppendChild(a);
  }
}

void ResetStatIMs(StatIMMap& map) {
  // Entries stay in the map, so pointers obtained from GetStatIM remain attached to it across a
  // report.
  for (auto& entry : map) entry.second->ResetAfterReport();
}

}  // namespace IMStat

