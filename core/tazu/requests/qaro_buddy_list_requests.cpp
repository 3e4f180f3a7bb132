/*
 * Builds and runs the POST requests that edit the buddy list. Each request's Params runs during
 * construction and yields encoded name and value pairs, which the base stores. Execute puts the
 * session parameters in front of them, creates the loader and passes it to Run; ParseResponse
 * turns the answer's status into a result code using the two codes of the request's kind.
 */
#include "core/tazu/requests/qaro_buddy_list_requests.h"

#include <exception>
#include <new>
#include <utility>

// ---- common execution

CQaroBuddyListRequestBase::CQaroBuddyListRequestBase(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                                     CQaroStartSessionResult* session,
                                                     const QaroBuddyListRequestKind& kind, QaroParams params)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)),
      m_session(session),
      m_kind(kind),
      m_params(std::move(params)) {}

std::string CQaroBuddyListRequestBase::Encoded(const XOBRA_CString& text) { return PercentEncodeUtf8(QaroUtf8(text)); }

QaroParams CQaroBuddyListRequestBase::BuildParams() const {
  QaroParams params = QaroSessionParams(m_session);
  // Copies the stored pairs instead of moving them, so repeated calls still find them in place.
  params.insert(params.end(), m_params.begin(), m_params.end());
  return params;
}

int CQaroBuddyListRequestBase::Execute() {
  // Without a running session nothing is sent.
  if (m_session == nullptr) return QaroResult::kStopped;
  auto loader = MakeLoader(QaroApiPath(m_kind.path), XOBRA_CHttpDataLoader::kPost, BuildParams());
  return Run(*loader, false, 0);
}

int CQaroBuddyListRequestBase::ParseResponse(const XOBRA_CString& body) {
  try {
    // With busyCode 18, status 462 gives 18 and the fallback is 19. Each kind therefore occupies
    // two consecutive codes, and a new kind must leave room for both.
    return ParseEnvelope(body, false, {{401, QaroResult::kSessionInvalid}, {462, m_kind.busyCode}}, m_kind.busyCode + 1,
                         nullptr);
  } catch (const std::bad_alloc&) {
    // This handler has to precede the general one: bad_alloc derives from std::exception and would
    // otherwise be reported as a stopped request instead of reaching the caller.
    throw;
  } catch (const std::exception&) {
    return QaroResult::kStopped;
  }
}

// ---- the seven requests

template <>
QaroParams CQaroAddBuddy::Params(const XOBRA_CString& buddy, const XOBRA_CString& group,
                                 const XOBRA_CString& authorizationMessage) {
  QaroParams params{{"buddy", Encoded(buddy)}, {"group", Encoded(group)}};
  // An empty message is left out entirely, while an empty group would still be sent as a parameter
  // without a value.
  if (!authorizationMessage.IsEmpty()) params.emplace_back("authorizationMsg", Encoded(authorizationMessage));
  params.emplace_back("preAuthorized", "1");
  return params;
}

template <>
QaroParams CQaroRemoveBuddy::Params(const XOBRA_CString& buddy) {
  return {{"buddy", Encoded(buddy)}, {"allGroups", "1"}};
}

template <>
QaroParams CQaroMoveBuddy::Params(const XOBRA_CString& buddy, const XOBRA_CString& group,
                                  const XOBRA_CString& newGroup) {
  return {{"buddy", Encoded(buddy)}, {"group", Encoded(group)}, {"newGroup", Encoded(newGroup)}};
}

template <>
QaroParams CQaroAddGroup::Params(const XOBRA_CString& group) {
  return {{"group", Encoded(group)}};
}

template <>
QaroParams CQaroRemoveGroup::Params(const XOBRA_CString& group) {
  return {{"group", Encoded(group)}};
}

// The old name goes first, although the constructor takes the new one first.
template <>
QaroParams CQaroRenameGroup::Params(const XOBRA_CString& newGroup, const XOBRA_CString& oldGroup) {
  return {{"oldGroup", Encoded(oldGroup)}, {"newGroup", Encoded(newGroup)}};
}

namespace {

// Phone kinds and the parameter each travels in.
struct PhoneParamRow {
  std::int32_t kind;
  const char* name;
};
// Kinds 2 and 4 share a name, so a kind cannot be recovered from its parameter.
constexpr PhoneParamRow kPhoneParams[] = {
    {0, "smsNumber"}, {1, "workNumber"}, {2, "otherNumber"}, {3, "phoneNumber"}, {4, "otherNumber"},
};

}  // namespace

// Params must be static, as it runs before the base it feeds is constructed.
CQaroSetBuddyAttribute::CQaroSetBuddyAttribute(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                               CQaroStartSessionResult* session, const XOBRA_CString& buddy,
                                               const XOBRA_CString& displayName, const PhoneList& phones)
    : CQaroBuddyListRequestBase(std::move(stopEvent), std::move(login), session, kQaroSetBuddyAttribute,
                                Params(buddy, displayName, phones)) {}

const char* CQaroSetBuddyAttribute::PhoneParam(std::int32_t kind) {
  for (const PhoneParamRow& row : kPhoneParams)
    if (row.kind == kind) return row.name;
  return nullptr;
}

QaroParams CQaroSetBuddyAttribute::Params(const XOBRA_CString& buddy, const XOBRA_CString& displayName,
                                          const PhoneList& phones) {
  QaroParams params{{"buddy", Encoded(buddy)}};
  // A display name ends the list here and the phones are ignored, so changing both takes two
  // requests. With no name and no phones, only buddy is sent.
  if (!displayName.IsEmpty()) {
    params.emplace_back("friendly", Encoded(displayName));
    return params;
  }
  for (const auto& [kind, number] : phones) {
    // Phones of kinds 1, 9 and 0 give workNumber, then smsNumber; kind 9 has no row, gets null and
    // is dropped without an error.
    if (const char* name = PhoneParam(kind)) params.emplace_back(name, Encoded(number));
  }
  return params;
}
