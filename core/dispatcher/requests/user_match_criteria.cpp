/*
 * Collects the filters of a user search from a GUI container, offers some of them as text, and
 * writes back only the request id and an error name. The base class holds the user ids, and the
 * search class adds the remaining filters. ReadControl overwrites just the fields whose keys are
 * present, so the members' initial values act as the defaults of a request.
 */
#include "core/dispatcher/requests/user_match_criteria.h"

#include "core/dispatcher/requests/request_values.h"

// --- XOBRA_CUserMatchCriteria ---

XOBRA_CUserMatchCriteria::XOBRA_CUserMatchCriteria(const platform::Guid& requestId)
    : XOBRA_CBaseOperationData(requestId) {}

XOBRA_CUserMatchCriteria::~XOBRA_CUserMatchCriteria() = default;

// The single id is the latest one while the list keeps them all, duplicates included: after "a"
// and then "b" the id is "b" and the list holds both.
void XOBRA_CUserMatchCriteria::AddUserId(const XOBRA_CString& id) {
  m_userId = id;
  m_userIds.push_back(id);
}

// --- XOBRA_CUserMatchCriteriaSearch ---

XOBRA_CUserMatchCriteriaSearch::XOBRA_CUserMatchCriteriaSearch(const platform::Guid& requestId)
    : XOBRA_CUserMatchCriteria(requestId) {}

XOBRA_CUserMatchCriteriaSearch::~XOBRA_CUserMatchCriteriaSearch() = default;

void XOBRA_CUserMatchCriteriaSearch::ReadControl(const ContainerRef& container) {
  using xobra_requests::ReadText;
  using xobra_requests::ReadValue;
  XOBRA_CString id;
  // Goes through AddUserId so that the single id and the list stay in step; reading the same
  // record twice appends the id twice.
  if (ReadText(container, u"usersearch_id", id)) AddUserId(id);
  ReadText(container, u"usersearch_country", m_country);
  ReadValue(container, u"usersearch_age_max", m_maxAge);
  ReadValue(container, u"usersearch_age_min", m_minAge);
  ReadValue(container, u"usersearch_gender", m_gender);
  ReadValue(container, u"usersearch_position", m_position);
  // The flag starts as true, so a request without this key looks for online users only.
  ReadValue(container, u"usersearch_online", m_onlineOnly);
  ReadText(container, u"usersearch_nick", m_nick);
  ReadText(container, u"usersearch_name", m_firstName);
  ReadText(container, u"usersearch_family", m_lastName);
}

void XOBRA_CUserMatchCriteriaSearch::WriteToContainer(const ContainerRef& container) const {
  if (!container) return;
  container->SetValue(u"gui_request_id", platform::box(m_requestId));
  if (m_errorCode == 0) return;
  // The generic name stands unless the switch finds a closer one: 48 becomes not found, while 5
  // stays generic.
  const char16_t* type = u"usersearch_error_generic";
  switch (m_errorCode) {
    case kErrorNotFound:
    case kErrorNotFound2: type = u"usersearch_error_not_found"; break;
    case kErrorWrongRequest: type = u"usersearch_error_wrong_request"; break;
    default: break;
  }
  container->SetValue(u"usersearch_error_type", platform::box(type));
}

platform::Guid XOBRA_CUserMatchCriteriaSearch::GetSearchId() const { return m_requestId; }

XOBRA_CString XOBRA_CUserMatchCriteriaSearch::GetAgeRangeText() const {
  XOBRA_CString text;
  // Ages start at 0, which means not given: 18 and 30 yield "18-30", 18 and 0 yield the empty
  // text.
  if (m_minAge >= 1 && m_maxAge >= 1) text.Format(u"%d-%d", m_minAge, m_maxAge);
  return text;
}

XOBRA_CString XOBRA_CUserMatchCriteriaSearch::GetOnlineText() const {
  return XOBRA_CString(m_onlineOnly ? u"1" : u"0");
}

XOBRA_CString XOBRA_CUserMatchCriteriaSearch::GetPositionText() const {
  XOBRA_CString text;
  text.Format(u"%d", m_position);
  return text;
}
