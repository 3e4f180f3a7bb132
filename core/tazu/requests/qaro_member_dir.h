// Requests of the member directory, identified by the session's "aimsid"
// (encoded; no signature, no error records), POST over the session web API:
//  - CQaroSearchMemberDir serves the user search. When the criteria's first
//    login is all digits it fetches the profiles of the logins
//    ("/memberDir/get", one "t" per login); otherwise it runs a criteria
//    search ("/memberDir/search", 20 entries from the criteria's position,
//    20 s transfer time-outs) with a match text built from the criteria.
//    Any failure is stored in the criteria record (SetResult) together with
//    empty results, and Execute answers 0 (-1 only without criteria).
//  - CQaroProfileMemberDir always fetches profiles and answers the code.
// Both read the answer's "data" into a qarotype::MemberDirSearchResults by
// the reading mode: 1 or 3 read "data" itself, 2 its "results" child, 0 is
// unreadable (3). A profile fetch sets a mode still 0 to 1 for one login
// and 2 for several; the search always reads mode 2; the suggestions
// request builds its fetch with mode 3.
//
// Codes: the shared ones (-1 stopped or missing precondition, 1 transport,
// 2 HTTP status, 3 unreadable), 6 for status 401, 14 for 462, 38 for 500,
// 17 for 601 or an answer without entries, 15 for any other status.
//
// Every value is percent-encoded on the wire, the logins of a profile fetch
// included. Inside the match text each value has "%", "," and "=" written
// as "%25", "%2C" and "%3D" before the whole text is encoded, so a keyword
// or country can never add or change a criterion.
//
// One thread (the connection thread); the session-start result is owned by
// the caller and must outlive Execute. The criteria and results records are
// shared: the request finishes writing them before Execute returns.
#pragma once

#include <memory>
#include <string>

#include "core/dispatcher/requests/user_match_criteria.h"
#include "core/tazu/qarotype/member_dir.h"
#include "core/tazu/requests/qaro_session_upkeep.h"

// Carries a failed directory request back (never reads an answer).
class CQaroSearchMemberDirResult : public CQaroBaseRequestResult {
 public:
  CQaroSearchMemberDirResult(void* creator, bool numericLogin,
                             std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria);
  int ParseData(XMLTag* data) override;

  bool IsNumericLogin() const { return m_numericLogin; }
  const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& GetCriteria() const { return m_criteria; }

 private:
  bool m_numericLogin;
  std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> m_criteria;
};

class CQaroSearchMemberDir : public CQaroBaseRequest {
 public:
  static constexpr const char* kSearchPath = "/memberDir/search";
  static constexpr const char* kGetPath = "/memberDir/get";
  static constexpr const char* kToGet = "20";
  static constexpr const char* kInfoLevel = "full";
  static constexpr const char* kLocale = "ru-RU";
  static constexpr int kSearchTimeoutMs = 20000;

  // Reading modes of the answer's "data".
  enum ReadingMode : int { kModeUnset = 0, kModeData = 1, kModeResults = 2, kModeSuggestions = 3 };

  CQaroSearchMemberDir(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                       CQaroStartSessionResult* session, std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria,
                       int readingMode = kModeUnset);
  ~CQaroSearchMemberDir() override;

  int ParseResponse(const XOBRA_CString& body) override;
  int Execute() override;
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroSearchMemberDir"); }
  virtual int ParseData(XMLTag* data);

  // The answer; may be empty. After a failed search: an empty record.
  const std::shared_ptr<qarotype::MemberDirSearchResults>& GetResults() const { return m_results; }
  int GetReadingMode() const { return m_readingMode; }
  // The failure carried back after a failed search; null otherwise.
  const CQaroBaseRequestResult* GetFailure() const { return m_failure.get(); }

  // The parameters of the two wire forms, in order.
  QaroParams BuildSearchParams() const;
  QaroParams BuildGetParams() const;
  // The match text before encoding: "keyword", then (unless the keyword is
  // an e-mail address or all digits) "age", "online", "gender" and
  // "homeAddress.country"; pairs with an empty value are left out.
  static XOBRA_CString BuildMatch(const XOBRA_CUserMatchCriteriaSearch& criteria);
  // A value inside the match text: "%", "," and "=" written as "%25",
  // "%2C" and "%3D".
  static XOBRA_CString EscapeMatchValue(const XOBRA_CString& value);

 protected:
  // The two exchanges; each answers its code.
  int RunProfileFetch();
  int RunCriteriaSearch();
  XOBRA_CString FirstLogin() const;

  CQaroStartSessionResult* m_session;
  std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> m_criteria;
  std::unique_ptr<CQaroBaseRequestResult> m_failure;
  int m_readingMode;
  int m_modeOnAnswer = kModeUnset;  // the mode an answer of the running exchange sets
  std::shared_ptr<qarotype::MemberDirSearchResults> m_results;
};

class CQaroProfileMemberDir : public CQaroSearchMemberDir {
 public:
  CQaroProfileMemberDir(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                        CQaroStartSessionResult* session, std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria);
  ~CQaroProfileMemberDir() override;
  // The profile fetch's code, unchanged; the criteria record is not failed.
  int Execute() override;
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroProfileMemberDir"); }
};
