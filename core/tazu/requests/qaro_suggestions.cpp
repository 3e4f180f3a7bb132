/*
 * Gets suggested contacts in two stages: a signed POST returns JSON with logins and their
 * mutual-friend counts, then a directory request fetches the profiles of those logins. Both stages
 * share one criteria object: the constructor gives it to the nested request, and Execute fills it
 * between parsing the first answer and running that request. The profiles stay in the nested
 * request, where GetResults picks them up. A failed profile fetch goes into the operation record,
 * if there is one, instead of the return code.
 */
#include "core/tazu/requests/qaro_suggestions.h"

#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "core/net/net_settings.h"
#include "core/tazu/qaro/qaro_settings.h"
#include "platform/data/json.h"

namespace {

using platform::Ref;
using platform::data::JsonArray;
using platform::data::JsonObject;

// A JSON number as the service's integer: truncated, saturating (NaN 0).
std::int32_t ToInt32(double value) {
  // NaN must go first: every ordered comparison with it is false, so it would fall through to the
  // cast.
  if (std::isnan(value)) return 0;
  // Casting a double outside the target's range is undefined behaviour in C++, so both ends are
  // cut off before the cast: 3000000000 gives 2147483647. Inside the range the fraction is
  // dropped, 2.9 to 2 and -2.9 to -2.
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// The profiles of the suggested logins: always a profile fetch (the logins
// are known), read in mode 3 ("data" itself). The general search would
// fetch profiles only when the first login is all digits and otherwise run
// a keyword search for the first login alone.
class CSuggestedProfilesFetch final : public CQaroSearchMemberDir {
 public:
  CSuggestedProfilesFetch(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                          CQaroStartSessionResult* session, std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria)
      : CQaroSearchMemberDir(std::move(stopEvent), std::move(login), session, std::move(criteria), kModeSuggestions) {}
  // The criteria are still empty when this object is built; the outer request adds the logins
  // before it calls this.
  int Execute() override {
    if (!m_criteria) return QaroResult::kStopped;
    return RunProfileFetch();
  }
};

}  // namespace

XOBRA_CString QaroSuggestionsUrl() {
  XOBRA_CString url =
      XOBRA_GetNetSetting(QaroSettingsKeys::kSuggestionsUrl, QaroSettingsKeys::kSuggestionsUrlDefault);
  // An empty setting falls back to the default. The loop then removes every trailing slash, so a
  // base ending in "//" is returned without any.
  if (url.IsEmpty()) url = XOBRA_CString(QaroSettingsKeys::kSuggestionsUrlDefault);
  while (url.GetLength() > 0 && url.GetAt(url.GetLength() - 1) == u'/') url = url.Left(url.GetLength() - 1);
  return url;
}

// The stop event and the login are copied to the base, not moved, because the body needs both
// again. The record parameter has been moved from by the time the criteria are made, so its
// request id is read through m_record; that member must stay declared before m_criteria, as
// members are initialised in order of declaration. Without a record a default Guid is used.
CQaroGetSuggestedContacts::CQaroGetSuggestedContacts(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                                     CQaroStartSessionResult* session,
                                                     std::shared_ptr<XOBRA_CSuggestOperationData> record,
                                                     std::int32_t nToGet)
    : CQaroBaseRequest(stopEvent, login),
      m_suggestions(std::make_shared<SuggestionMap>()),
      m_record(std::move(record)),
      m_criteria(std::make_shared<XOBRA_CUserMatchCriteriaSearch>(
          m_record ? m_record->GetRequestId() : platform::Guid())),
      m_nToGet(nToGet) {
  // The nested request works on a login record object of its own, while the session pointer is
  // shared and must stay valid until Execute has finished.
  std::shared_ptr<XOBRA_CTazuLogin> copy = login ? std::make_shared<XOBRA_CTazuLogin>(*login) : nullptr;
  m_directory = std::make_unique<CSuggestedProfilesFetch>(stopEvent, std::move(copy), session, m_criteria);
}

CQaroGetSuggestedContacts::~CQaroGetSuggestedContacts() = default;

// The answer here is JSON and goes through ParseJsonResponse instead, so this entry gives kStopped
// for any body.
int CQaroGetSuggestedContacts::ParseResponse(const XOBRA_CString&) { return QaroResult::kStopped; }

XOBRA_CString CQaroGetSuggestedContacts::Url() {
  XOBRA_CString url = QaroSuggestionsUrl();
  url += XOBRA_CString(kPath);
  return url;
}

std::shared_ptr<qarotype::MemberDirSearchResults> CQaroGetSuggestedContacts::GetResults() const {
  return m_directory ? m_directory->GetResults() : nullptr;
}

QaroParams CQaroGetSuggestedContacts::BuildSignedParams() const {
  XOBRA_CString ts;
  if (m_login) m_login->GetServerTimeText(ts);
  QaroParams params;
  params.emplace_back("a", m_login ? QaroUtf8(m_login->GetToken()) : std::string());
  params.emplace_back("f", "json");
  params.emplace_back("k", QaroUtf8(QaroDeveloperKey()));
  params.emplace_back("nToGet", std::to_string(m_nToGet));
  params.emplace_back("ts", QaroUtf8(ts));
  // The signature depends on the order of the parameters; sorting here keeps it independent of the
  // order in which they are added above.
  QaroSortParams(params);
  const std::string key = m_login ? QaroUtf8(m_login->GetSessionKey()) : std::string();
  // The service checks a signature made with "GET&", whatever the verb.
  params.emplace_back("sig_sha256", QaroSignRequest(QaroUtf8(Url()), QaroJoinParams(params), key, false));
  return params;
}

int CQaroGetSuggestedContacts::Execute() {
  auto loader = MakeLoader(Url(), XOBRA_CHttpDataLoader::kPost, BuildSignedParams());
  if (IsStopped()) return QaroResult::kStopped;
  // The loader's non-zero result does not say why it ended, so the stop state decides between
  // kStopped and kTransport.
  if (loader->Execute(m_stopEvent) != 0) return IsStopped() ? QaroResult::kStopped : QaroResult::kTransport;
  // A stop that came while the answer was arriving discards it, before a second request is
  // started.
  if (IsStopped()) return QaroResult::kStopped;
  if (!(loader->GetResponseCode() == u"200")) return QaroResult::kHttpStatus;
  const int parsed = ParseJsonResponse(loader->GetResponseString());
  if (parsed != 0) return parsed;

  // The suggestions are a map keyed by login, so a login named twice in the answer is added once.
  for (const auto& entry : *m_suggestions) m_criteria->AddUserId(entry.first);
  // No suggestion: nothing to fetch, and nothing failed.
  if (m_criteria->GetUserIds().empty()) return QaroResult::kOk;
  const int fetched = m_directory->Execute();
  if (fetched == 0) return QaroResult::kOk;
  if (!m_record) return QaroResult::kStopped;
  // The suggestions themselves did arrive, so the call still succeeds: with a fetch result of 1
  // the record holds 1 and the caller gets 0. A caller that needs the profiles must look at the
  // record too.
  m_record->SetResult(fetched);
  return QaroResult::kOk;
}

int CQaroGetSuggestedContacts::ParseJsonResponse(const XOBRA_CString& body) {
  if (body.IsEmpty()) return QaroResult::kStopped;
  try {
    Ref<JsonObject> response = JsonObject::Parse(body.ToPlatformString())->GetNamedObject(u"response");
    // This status lies inside the JSON and is separate from the HTTP status that Execute has
    // checked: 467 gives kNotAvailable, 200 goes on, and 500 gives kOtherStatus.
    const std::int32_t status = ToInt32(response->GetNamedNumber(u"statusCode"));
    if (status == 467) return kNotAvailable;
    if (status != 200) return kOtherStatus;
    Ref<JsonArray> suggestions = response->GetNamedObject(u"data")->GetNamedArray(u"suggestions");
    const std::uint32_t count = suggestions->Size();
    for (std::uint32_t i = 0; i < count; ++i) {
      // An entry without "sn" or "mutualFriends" ends the whole parse with kStopped. Entries read
      // before it stay in the map, but Execute returns before using them.
      Ref<JsonObject> item = suggestions->GetObjectAt(i);
      const XOBRA_CString login(item->GetNamedString(u"sn").View());
      const std::int32_t mutual = ToInt32(item->GetNamedNumber(u"mutualFriends"));
      // The first entry of a login wins.
      m_suggestions->emplace(login, mutual);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return QaroResult::kStopped;
  }
  return QaroResult::kOk;
}
