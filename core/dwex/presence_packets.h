// Presence and user-information packets: the own status change (0x1022) and
// status text (0x1064), the user search and the profile request (both
// 0x1029), a contact's status change (0x100F) and new status text (0x1063),
// the own account information after login (0x1015) and the server's table of
// user records that answers the two requests (0x1028).
//
// Encodings (little-endian): LPS-1251 = u32 byte count then 8-bit text in
// code page 1251; LPS-A = the same in the ANSI code page; LPSW = UTF-16LE,
// count in bytes.
//   ChangeStatus: u32 wire status, LPS-A wire name, LPSW title, LPSW "",
//     u32 0xFFF.
//   Microblog: u32 flags (kind 1 -> 0x01, 2 -> 0x14, 3 -> 0x02, else 0),
//     LPSW text, then the 8-byte reference id only when flags has 0x04.
//   UserSearch: (u32 field, value) pairs: 0 user part and 1 domain part of
//     the id (LPS-1251, each when not empty), 2 nick, 3 first name, 4 last
//     name (LPSW, when not empty), 5 "1" or "2" (LPS-8, when a gender is
//     given), 9 " " (always), 7 and 8 minimum and maximum age (LPS-1251
//     decimal, when not 0). Profile: fields 0 and 1 of its login.
//   UserStatus: u32 status*, LPS-1251 name, LPSW title, LPSW description,
//     LPS-1251 login, u32 features*, LPS-1251 client text.
//   UserBlogStatus: u32 flags*, LPS-1251 login, u64 post id*, u32 time*,
//     LPSW text. (* missing -> the packet is dropped.)
//   UserInfo: up to 100 (LPS-1251 key, value) pairs; never fails.
//   ProfileAck: u32 status (1: records follow), u32 column count C, u32 row
//     limit, u32 server time, C column names (LPS-1251), then rows of C
//     values each in its column's encoding. Read in one pass over the body:
//     the limits (C below 10000, names inside the body) are checked before
//     anything is made, and no value is looked up twice.
//
// The answers of the two requests come through the packet factory; the
// session's OnProfileAck finds the request by seq and runs its OnAnswer or
// OnAnswerFailed. Failure and time-out report the operation as failed
// through the request's result sink; a successful answer goes to the
// session's presence handler, which builds contacts and user information.
// Handlers run on the session's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/dwex/dwex_message.h"
#include "core/runtime/text/xobra_string.h"

class IIMRootDispatcher;
class XOBRA_CIMUserStatus;
class XOBRA_CUserInfo;
struct XOBRA_CPhoneEntry;
class XOBRA_CMicroblog;
class XOBRA_CUserMatchCriteriaSearch;
class DwexMessageUserStatus;
class DwexMessageUserBlogStatus;
class DwexMessageUserInfo;
class DwexMessageProfileAck;
class DwexMessageUserSearch;
class DwexMessageProfile;

class IDwexPresenceHandler {
 public:
  virtual ~IDwexPresenceHandler() = default;
  virtual void OnUserStatus(DwexMessageUserStatus& packet) = 0;
  virtual void OnUserBlogStatus(DwexMessageUserBlogStatus& packet) = 0;
  virtual void OnUserInfo(DwexMessageUserInfo& packet) = 0;
  virtual void OnProfileAck(DwexMessageProfileAck& packet) = 0;
  // A successful answer of a search / profile request that holds its
  // operation record.
  virtual void OnUserSearchAnswer(DwexMessageUserSearch& request, DwexMessageProfileAck& answer) = 0;
  virtual void OnProfileAnswer(DwexMessageProfile& request, DwexMessageProfileAck& answer) = 0;
};

// Keeps, in order, Cyrillic letters U+0410 to U+044F, U+0401, U+0451,
// U+2116, any letter or decimal digit, and . * @ ! _ - space ( ) + ? #;
// drops every other character; then removes spaces at both ends.
XOBRA_CString SanitizeNickname(const XOBRA_CString& text);

// A phone text of the user records and the contact list: the pieces between
// "," that are not empty, in order, each as "+" and its digits (the walk
// keeps digits, skips - + : space . # * ^ ' ( ) and letters, and stops at
// any other character; a piece without digits is kept as "+" when it is
// exactly "+", else as an empty number). The kind of the n-th phone is n for
// the first five, 0 from the sixth on.
std::vector<XOBRA_CPhoneEntry> DwexParsePhoneList(const XOBRA_CString& text);

class DwexMessageChangeStatus : public DwexMessage {
 public:
  // The record is copied; a null one writes an empty body.
  explicit DwexMessageChangeStatus(const std::shared_ptr<XOBRA_CIMUserStatus>& status);
  void WriteBody(XOBRA_COutputStream& out) override;
  const std::shared_ptr<XOBRA_CIMUserStatus>& GetStatus() const { return status_; }

 private:
  std::shared_ptr<XOBRA_CIMUserStatus> status_;
};

class DwexMessageMicroblog : public DwexMessage {
 public:
  // A null post writes flags 0 and an empty text.
  explicit DwexMessageMicroblog(std::shared_ptr<XOBRA_CMicroblog> post);
  void WriteBody(XOBRA_COutputStream& out) override;
  // The flags word for a post kind.
  static std::uint32_t FlagsForKind(std::int32_t kind);

 private:
  std::shared_ptr<XOBRA_CMicroblog> post_;
};

// The request record's criteria as the search sends them (a private copy:
// later changes to the record do not reach the packet).
struct DwexSearchCriteria {
  XOBRA_CString userId;
  XOBRA_CString nick;
  XOBRA_CString firstName;
  XOBRA_CString lastName;
  std::int32_t gender = -1;
  std::int32_t ageMin = 0;
  std::int32_t ageMax = 0;
};

// Writes the search's field pairs; used by both requests.
void DwexWriteSearchFields(XOBRA_COutputStream& out, const DwexSearchCriteria& criteria);

class DwexMessageUserSearch : public DwexMessage {
 public:
  // The record becomes the operation data; `sink` is the session's root
  // dispatcher (not owned).
  DwexMessageUserSearch(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& request, IIMRootDispatcher* sink);
  void WriteBody(XOBRA_COutputStream& out) override;
  void OnAnswer(XOBRA_CIM* session, DwexMessage& answer) override;
  // Both: the operation fails (-1); the GUI gets its record and
  // "search_results_total_count" = 0.
  void OnAnswerFailed(XOBRA_CIM* session, DwexMessage& answer) override;
  void OnTimeout(XOBRA_CIM* session) override;

  const DwexSearchCriteria& GetCriteria() const { return criteria_; }
  IIMRootDispatcher* GetResultSink() const { return sink_; }

 private:
  void ReportFailure(XOBRA_CIM* session);

  DwexSearchCriteria criteria_;
  IIMRootDispatcher* sink_;
};

class DwexMessageProfile : public DwexMessage {
 public:
  DwexMessageProfile(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& request, IIMRootDispatcher* sink);
  void WriteBody(XOBRA_COutputStream& out) override;
  void OnAnswer(XOBRA_CIM* session, DwexMessage& answer) override;
  void OnAnswerFailed(XOBRA_CIM* session, DwexMessage& answer) override;
  void OnTimeout(XOBRA_CIM* session) override;

  // The wanted user's address ("usersearch_id"; empty when none).
  const XOBRA_CString& GetLogin() const { return login_; }
  IIMRootDispatcher* GetResultSink() const { return sink_; }

 private:
  void ReportFailure(XOBRA_CIM* session);

  XOBRA_CString login_;
  IIMRootDispatcher* sink_;
};

class DwexMessageUserStatus : public DwexMessage {
 public:
  explicit DwexMessageUserStatus(HeaderPtr header);
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  const XOBRA_CString& GetLogin() const { return login_; }
  std::uint32_t GetStatus() const { return status_; }
  const XOBRA_CString& GetStatusName() const { return status_name_; }
  const XOBRA_CString& GetTitle() const { return title_; }
  const XOBRA_CString& GetDescription() const { return description_; }
  std::uint32_t GetFeatures() const { return features_; }
  const XOBRA_CString& GetClientText() const { return client_; }

 private:
  XOBRA_CString login_;
  XOBRA_CString status_name_;
  XOBRA_CString title_;
  XOBRA_CString description_;
  XOBRA_CString client_;
  std::uint32_t status_ = 0;
  std::uint32_t features_ = 0;
};

class DwexMessageUserBlogStatus : public DwexMessage {
 public:
  explicit DwexMessageUserBlogStatus(HeaderPtr header);
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  std::uint32_t GetFlags() const { return flags_; }
  const XOBRA_CString& GetLogin() const { return login_; }
  std::uint32_t GetTime() const { return time_; }
  const XOBRA_CString& GetText() const { return text_; }

 private:
  std::uint32_t flags_ = 0;
  XOBRA_CString login_;
  std::uint32_t time_ = 0;
  XOBRA_CString text_;
};

class DwexMessageUserInfo : public DwexMessage {
 public:
  static constexpr int kMaxPairs = 100;

  explicit DwexMessageUserInfo(HeaderPtr header);
  // Always true.
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  const std::optional<std::int32_t>& GetUnreadMailCount() const { return unread_; }
  const std::optional<std::int32_t>& GetTotalMailCount() const { return total_; }
  const std::optional<XOBRA_CString>& GetNickname() const { return nickname_; }
  // Empty unless a "micblog.status." key arrived.
  const std::shared_ptr<XOBRA_CMicroblog>& GetPost() const { return post_; }

 private:
  std::optional<std::int32_t> unread_;
  std::optional<std::int32_t> total_;
  std::optional<XOBRA_CString> nickname_;
  std::shared_ptr<XOBRA_CMicroblog> post_;
};

// The columns of one user record that the client keeps.
struct DwexProfileRecord {
  XOBRA_CString dwexStatus;  // "dwex_status": wire status number, decimal
  XOBRA_CString statusUri;   // "status_uri": wire status name
  XOBRA_CString statusDesc;  // "status_desc"
  XOBRA_CString username;    // "Username"
  XOBRA_CString domain;      // "Domain"
  XOBRA_CString nickname;    // "Nickname", cleaned by SanitizeNickname
  XOBRA_CString firstName;   // "FirstName"
  XOBRA_CString lastName;    // "LastName"
  XOBRA_CString sex;         // "Sex": "1" for the first gender
  XOBRA_CString birthday;    // "Birthday": year-month-day
  XOBRA_CString location;    // "Location"
  XOBRA_CString phone;       // "Phone": numbers separated by ","
};

class DwexMessageProfileAck : public DwexMessage {
 public:
  static constexpr std::uint32_t kStatusRecords = 1;
  static constexpr std::uint32_t kMaxColumns = 10000;
  static constexpr std::size_t kMaxBodyLength = 700000000;

  explicit DwexMessageProfileAck(HeaderPtr header);
  // ParseRecords. A body shorter than its status word is dropped (false).
  bool ReadBody(DwexInputStream& in) override;
  void Dispatch(XOBRA_CIM* session) override;

  std::uint32_t GetStatus() const { return status_; }
  const std::vector<std::shared_ptr<DwexProfileRecord>>& GetRecords() const { return records_; }

  // The user information of one record: login Username@Domain (also the
  // e-mail), the cleaned nickname, first and last name, the birth date in
  // seconds (0 without one), the big avatar address of the session
  // (GetAvatarUrl(login, true); empty without a session) as "info_imgurl",
  // the phone list (DwexParsePhoneList), the status number from the wire
  // status and name, the home city (Location) and the gender (1 exactly when
  // Sex is "1").
  static std::shared_ptr<XOBRA_CUserInfo> ToUserInfo(const DwexProfileRecord& record, XOBRA_CIM* session);
  // The first record's user information; empty when there is no record.
  std::shared_ptr<XOBRA_CUserInfo> GetUserInfo(XOBRA_CIM* session) const;
  // Every record's, in order.
  std::vector<std::shared_ptr<XOBRA_CUserInfo>> GetUserInfoList(XOBRA_CIM* session) const;

 private:
  bool ParseRecords(DwexInputStream& in);

  std::uint32_t status_ = 0;
  std::vector<std::shared_ptr<DwexProfileRecord>> records_;
};
