/*
 * Turns a shared criteria record into one of two directory queries and reads the answer. Execute
 * starts an exchange, which builds its parameters, notes in m_modeOnAnswer how an answer is to be
 * read and calls Run. ParseResponse moves that note into m_readingMode before ParseEnvelope hands
 * the data to ParseData, which fills a new results record. The search turns a failed exchange into
 * a normal completion with a failure object; the profile request passes the code on.
 */
#include "core/tazu/requests/qaro_member_dir.h"

#include <exception>
#include <new>
#include <utility>

#include "core/runtime/text/text_functions.h"

namespace {

// An empty login is not numeric, so criteria without a login lead to the criteria search.
bool IsNumericLogin(const XOBRA_CString& login) { return !login.IsEmpty() && XOBRA_IsDigits(login); }

}  // namespace

// ---- failure carrier

CQaroSearchMemberDirResult::CQaroSearchMemberDirResult(void* creator, bool numericLogin,
                                                       std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria)
    : CQaroBaseRequestResult(creator), m_numericLogin(numericLogin), m_criteria(std::move(criteria)) {}

int CQaroSearchMemberDirResult::ParseData(XMLTag*) { return QaroResult::kOk; }

// ---- search

CQaroSearchMemberDir::CQaroSearchMemberDir(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                           CQaroStartSessionResult* session,
                                           std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria, int readingMode)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)),
      m_session(session),
      m_criteria(std::move(criteria)),
      m_readingMode(readingMode) {}

CQaroSearchMemberDir::~CQaroSearchMemberDir() = default;

XOBRA_CString CQaroSearchMemberDir::FirstLogin() const {
  if (!m_criteria || m_criteria->GetUserIds().empty()) return XOBRA_CString();
  return m_criteria->GetUserIds().front();
}

// Works in a single pass, so the percent signs it writes are not escaped again: "50%,a=b" becomes
// "50%25%2Ca%3Db".
XOBRA_CString CQaroSearchMemberDir::EscapeMatchValue(const XOBRA_CString& value) {
  const std::u16string_view in = value.View();
  if (in.find_first_of(u"%,=") == std::u16string_view::npos) return value;
  std::u16string out;
  out.reserve(in.size() + 8);
  for (const char16_t c : in) {
    switch (c) {
      case u'%': out += u"%25"; break;
      case u',': out += u"%2C"; break;
      case u'=': out += u"%3D"; break;
      default: out += c; break;
    }
  }
  return XOBRA_CString(std::u16string_view(out));
}

// Keyword "anna", ages 20 to 30 and online only give "keyword=anna,age=20-30,online=1" when gender
// is neither 0 nor 1 and country is empty. An e-mail address or a number as keyword drops the
// other filters even when the criteria hold them.
XOBRA_CString CQaroSearchMemberDir::BuildMatch(const XOBRA_CUserMatchCriteriaSearch& criteria) {
  const XOBRA_CString first = criteria.GetUserIds().empty() ? XOBRA_CString() : criteria.GetUserIds().front();
  std::vector<std::pair<const char16_t*, XOBRA_CString>> pairs;
  if (!first.IsEmpty()) pairs.emplace_back(u"keyword", first);
  const bool email = !first.IsEmpty() && XOBRA_IsValidEmail(first);
  if (!email && !IsNumericLogin(first)) {
    // An age range with just one end set is left out completely.
    if (criteria.GetMinAge() >= 1 && criteria.GetMaxAge() >= 1) {
      XOBRA_CString age;
      age.Format(u"%d-%d", criteria.GetMinAge(), criteria.GetMaxAge());
      pairs.emplace_back(u"age", age);
    }
    if (criteria.IsOnlineOnly()) pairs.emplace_back(u"online", XOBRA_CString(u"1"));
    if (criteria.GetGender() == 0) pairs.emplace_back(u"gender", XOBRA_CString(u"female"));
    if (criteria.GetGender() == 1) pairs.emplace_back(u"gender", XOBRA_CString(u"male"));
    if (!criteria.GetCountry().IsEmpty()) pairs.emplace_back(u"homeAddress.country", criteria.GetCountry());
  }
  XOBRA_CString match;
  for (const auto& [name, value] : pairs) {
    if (value.IsEmpty()) continue;
    match += name;
    match += u"=";
    match += EscapeMatchValue(value);
    match += u",";
  }
  // Each pair ends with a comma, so the last one is cut off; the length test avoids Left(-1) when
  // no pair was written.
  if (match.GetLength() > 0) match = match.Left(match.GetLength() - 1);
  return match;
}

QaroParams CQaroSearchMemberDir::BuildSearchParams() const {
  QaroParams params = QaroSessionParams(m_session);
  params.emplace_back("nToGet", kToGet);
  params.emplace_back("nToSkip", m_criteria ? std::to_string(m_criteria->GetPosition()) : std::string("0"));
  params.emplace_back("infoLevel", kInfoLevel);
  params.emplace_back("locale", kLocale);
  // Encoding the whole text again keeps separators and values apart: a comma between pairs travels
  // as "%2C", a comma inside a value as "%252C".
  params.emplace_back("match", m_criteria ? PercentEncodeUtf8(QaroUtf8(BuildMatch(*m_criteria))) : std::string());
  return params;
}

QaroParams CQaroSearchMemberDir::BuildGetParams() const {
  QaroParams params = QaroSessionParams(m_session);
  params.emplace_back("infoLevel", kInfoLevel);
  params.emplace_back("locale", kLocale);
  if (m_criteria) {
    for (const XOBRA_CString& login : m_criteria->GetUserIds())
      params.emplace_back("t", PercentEncodeUtf8(QaroUtf8(login)));
  }
  return params;
}

int CQaroSearchMemberDir::RunCriteriaSearch() {
  if (m_session == nullptr || !m_criteria) return QaroResult::kStopped;
  auto loader = MakeLoader(QaroApiPath(kSearchPath), XOBRA_CHttpDataLoader::kPost, BuildSearchParams());
  // Set before Run because ParseResponse consumes it during the call, and cleared afterwards so
  // that an exchange without an answer leaves no mode behind for the next one.
  m_modeOnAnswer = kModeResults;
  const int code = Run(*loader, false, kSearchTimeoutMs);
  m_modeOnAnswer = kModeUnset;
  return code;
}

int CQaroSearchMemberDir::RunProfileFetch() {
  if (m_session == nullptr || !m_criteria) return QaroResult::kStopped;
  auto loader = MakeLoader(QaroApiPath(kGetPath), XOBRA_CHttpDataLoader::kPost, BuildGetParams());
  // A mode given at construction or fixed by an earlier answer is kept. Otherwise one login reads
  // "data" itself; several logins, or none, read its "results" child.
  if (m_readingMode == kModeUnset) m_modeOnAnswer = m_criteria->GetUserIds().size() == 1 ? kModeData : kModeResults;
  const int code = Run(*loader, false, 0);
  m_modeOnAnswer = kModeUnset;
  return code;
}

int CQaroSearchMemberDir::Execute() {
  if (!m_criteria) return QaroResult::kStopped;
  const bool numeric = IsNumericLogin(FirstLogin());
  const int code = numeric ? RunProfileFetch() : RunCriteriaSearch();
  if (code == QaroResult::kOk) return QaroResult::kOk;
  // A missing session also arrives here, as kStopped from the exchange, hence the null test for
  // the creator. As the return value is kOk even now, callers tell a failure by GetFailure or the
  // criteria's result.
  m_failure = std::make_unique<CQaroSearchMemberDirResult>(m_session ? m_session->GetCreator() : nullptr, numeric,
                                                           m_criteria);
  m_results = std::make_shared<qarotype::MemberDirSearchResults>();
  m_criteria->SetResult(code);
  return QaroResult::kOk;
}

int CQaroSearchMemberDir::ParseResponse(const XOBRA_CString& body) {
  // An answer with HTTP status 200 fixes the reading mode of its exchange.
  if (m_modeOnAnswer != kModeUnset) {
    m_readingMode = m_modeOnAnswer;
    m_modeOnAnswer = kModeUnset;
  }
  try {
    return ParseEnvelope(body, false, {{401, 6}, {462, 14}, {500, 38}, {601, 17}}, 15,
                         [this](XMLTag* data) { return ParseData(data); });
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so it must be caught first to reach the caller
    // instead of becoming kUnreadable.
    throw;
  } catch (const std::exception&) {
    return QaroResult::kUnreadable;
  }
}

int CQaroSearchMemberDir::ParseData(XMLTag* data) {
  if (data == nullptr) return QaroResult::kStopped;
  XMLTag* chosen = nullptr;
  switch (m_readingMode) {
    case kModeData:
    case kModeSuggestions: chosen = data; break;
    case kModeResults: chosen = QaroFind(data, u"results"); break;
    default: return QaroResult::kUnreadable;
  }
  auto results = std::make_shared<qarotype::MemberDirSearchResults>();
  // Stored before parsing, so a failed Parse leaves its record in GetResults; the search's Execute
  // then replaces it, the profile request keeps it.
  m_results = results;
  return results->Parse(chosen);
}

// ---- profile

CQaroProfileMemberDir::CQaroProfileMemberDir(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                             CQaroStartSessionResult* session,
                                             std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria)
    : CQaroSearchMemberDir(std::move(stopEvent), std::move(login), session, std::move(criteria)) {}

CQaroProfileMemberDir::~CQaroProfileMemberDir() = default;

int CQaroProfileMemberDir::Execute() {
  if (!m_criteria) return QaroResult::kStopped;
  return RunProfileFetch();
}
