// CQaroGetSuggestedContacts: people the user may know. Asks the suggestion
// service for `nToGet` suggestions ("/friender/getSuggestedFriends", POST,
// JSON answer), keeps them as a map from login to the number of friends in
// common, then fetches the directory profiles of all suggested logins in one
// member-directory request (reading mode 3) so that the session can show
// names and pictures.
//
// The service wants the request signed as the web API's requests are, with
// the verb "GET&" at the head of the signature base although the request
// travels as a POST; the body carries a, f, k, nToGet, ts, then sig_sha256.
// The service's base address is the setting "tazu_suggestions_url"
// (default HTTPS: the request carries the long-term token).
//
// Result codes: 0 suggestions read and the directory fetch run (its failure
// goes into the operation record, not into this code); -1 a stop before or
// right after sending, an empty body, a JSON error, a failed directory fetch
// without an operation record; 1 transport failure; 2 HTTP status other
// than "200"; 32 any other "statusCode"; 33 "statusCode" 467. With any code
// but 0 from the suggestion answer the directory fetch is not run and the
// operation record is not touched. No error record is kept.
//
// One thread (the connection thread); the session-start result is owned by
// the caller and must outlive Execute. The map and the records are shared
// with the caller, who reads them after Execute.
#pragma once

#include <cstdint>
#include <memory>

#include "core/dispatcher/requests/suggest_operation_data.h"
#include "core/dispatcher/requests/user_match_criteria.h"
#include "core/tazu/requests/qaro_member_dir.h"

namespace QaroSettingsKeys {
// The suggestion service's base address (scheme, host, optional port).
inline constexpr const char16_t* kSuggestionsUrl = u"tazu_suggestions_url";
inline constexpr const char16_t* kSuggestionsUrlDefault = u"https://friends.tazu.net";
}  // namespace QaroSettingsKeys

// The setting's text without a trailing "/", or its default.
XOBRA_CString QaroSuggestionsUrl();

class CQaroGetSuggestedContacts : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/friender/getSuggestedFriends";
  static constexpr int kOtherStatus = 32;
  static constexpr int kNotAvailable = 33;  // "statusCode" 467

  using SuggestionMap = XOBRA_CSuggestOperationData::LoginIndex;

  CQaroGetSuggestedContacts(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                            CQaroStartSessionResult* session, std::shared_ptr<XOBRA_CSuggestOperationData> record,
                            std::int32_t nToGet);
  ~CQaroGetSuggestedContacts() override;

  // Never called: the answer is JSON (ParseJsonResponse).
  int ParseResponse(const XOBRA_CString& body) override;
  int Execute() override;
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroGetSuggestedContacts"); }
  // Reads the suggestion answer into the map; the code (see above).
  virtual int ParseJsonResponse(const XOBRA_CString& body);

  // The body as it travels: a, f, k, nToGet, ts, sig_sha256.
  QaroParams BuildSignedParams() const;
  static XOBRA_CString Url();

  const std::shared_ptr<SuggestionMap>& GetSuggestions() const { return m_suggestions; }
  // The logins the directory fetch asked for, in the order asked.
  const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& GetCriteria() const { return m_criteria; }
  // The directory answer (may be empty).
  std::shared_ptr<qarotype::MemberDirSearchResults> GetResults() const;
  const std::shared_ptr<XOBRA_CSuggestOperationData>& GetRecord() const { return m_record; }

 private:
  std::shared_ptr<SuggestionMap> m_suggestions;
  std::shared_ptr<XOBRA_CSuggestOperationData> m_record;
  std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> m_criteria;
  std::unique_ptr<CQaroSearchMemberDir> m_directory;
  std::int32_t m_nToGet;
};
