// IMStat::StatIM: the statistics of one account (its values, talk records,
// recent web-request errors and file-sharing records), and the per-account
// map of the collector keyed by the account key (login, "###", protocol),
// with find-or-create by session, the refresh of the account's network
// identifier, the clearing after a report and the forms of every account in
// the statistics file (record 30 in group 29) and in the report ("a").
//
// No lock of its own: every operation runs under the collector's lock.
#pragma once

#include <memory>
#include <unordered_map>

#include "core/dispatcher/stat/file_sharing_success.h"
#include "core/dispatcher/stat/stat_format.h"
#include "core/dispatcher/stat/stat_records.h"
#include "core/dispatcher/stat/stat_session.h"
#include "core/dispatcher/stat/stat_values.h"
#include "core/runtime/text/xobra_string.h"

class CTLV_Object;
class XOBRA_CIM;

namespace IMStat {

class StatIM {
 public:
  // A copy of the talk record goes to the end of Talks.
  void AddTalk(const TalkSuccess& talk);
  // Through PushError (at most 20); an empty pointer is ignored.
  void AddError(const std::shared_ptr<QaroError>& error);
  // Appended; an empty pointer is ignored.
  void AddFileSharing(const std::shared_ptr<FileSharingSuccess>& record);
  // After a report: counters to 0, talk, file-sharing and error lists
  // emptied; the identity and the other values stay.
  void ResetAfterReport();

  // The eight items into `record` (a record 30): texts 31, 52, 54, 53, then
  // the groups 47, 34, 56 and 62, all always.
  void WriteTlv(const std::shared_ptr<CTLV_Object>& record) const;
  // The items of a record 30, in any order; unknown tags skipped. False when
  // the record's nested records are cut short.
  bool ReadTlv(const std::shared_ptr<CTLV_Object>& record);
  bool ReadTlvBytes(ByteView payload);
  // Attributes "login", "protocol_uid", "main" (and "server" and
  // "account_type" for the two known protocols), then the value lists, the
  // talk items, the error groups and the file-sharing groups, into `a`.
  void WriteXml(const XmlElementRef& a) const;

  XOBRA_CString Key;
  XOBRA_CString Login;
  XOBRA_CString ProtocolUid;
  XOBRA_CString Protocol;
  StatValues Values;
  TalkList Talks;
  ErrorList Errors;
  FileSharingList FileSharings;
};

using StatIMMap = std::unordered_map<XOBRA_CString, std::shared_ptr<StatIM>>;

// The account record of the session, created (from its login record) when
// missing. A session without an account key has no record: empty.
std::shared_ptr<StatIM> GetStatIM(StatIMMap& map, XOBRA_CIM* session);
std::shared_ptr<StatIM> GetStatIM(StatIMMap& map, const SessionIdentity& identity);
// Creates the record when missing, then takes the login record's internal
// login when it is not empty and differs from ProtocolUid; true when it did.
bool UpdateProtocolUid(StatIMMap& map, XOBRA_CIM* session);
bool UpdateProtocolUid(StatIMMap& map, const SessionIdentity& identity);

// One record 30 per account into `group`.
void WriteStatIMsTlv(const StatIMMap& map, const std::shared_ptr<CTLV_Object>& group);
// Every whole record 30 of `group` with a key, replacing an account of the
// same key; other records are skipped.
void ReadStatIMsTlv(StatIMMap& map, const std::shared_ptr<CTLV_Object>& group);
void ReadStatIMsTlvBytes(StatIMMap& map, ByteView payload);
// One "a" per account appended to `parent`.
void WriteStatIMsXml(const StatIMMap& map, const XmlNodeRef& parent);
// ResetAfterReport on every account.
void ResetStatIMs(StatIMMap& map);

}  // namespace IMStat
