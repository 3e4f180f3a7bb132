#include "core/tazu/requests/qaro_buddy_list_requests.h"

#include <exception>
#include <utility>

// ---- common execution

CQaroBuddyListRequestBase::CQaroBuddyListRequestBase(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                                     CQaroStartSessionResult* session, const char* path,
                                                     int busyCode)
    : CQaroBaseRequest(std::move(stopEvent), std::move(login)), m_session(session), m_path(path), m_busyCode(busyCode) {}

std::string CQaroBuddyListRequestBase::Encoded(const XOBRA_CString& text) { return PercentEncodeUtf8(QaroUtf8(text)); }

QaroParams CQaroBuddyListRequestBase::BuildParams() const {
  QaroParams params = QaroSessionParams(m_session);
  AddParams(params);
  return params;
}

int CQaroBuddyListRequestBase::Execute() {
  // Without a running session nothing is sent.
  if (m_session == nullptr) return QaroResult::kStopped;
  auto loader = MakeLoader(QaroApiPath(m_path), XOBRA_CHttpDataLoader::kPost, BuildParams());
  return Run(*loader, false, 0);
}

int CQaroBuddyListRequestBase::ParseResponse(const XOBRA_CString& body) {
  try {
    return ParseEnvelope(body, false, {{401, QaroResult::kSessionInvalid}, {462, m_busyCode}}, m_busyCode + 1,
                         nullptr);
  } catch (const std::exception&) {
    return QaroResult::kStopped;
  }
}

// ---- the seven requests

CQaroAddBuddy::CQaroAddBuddy(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                             CQaroStartSessionResult* session, const XOBRA_CString& buddy, const XOBRA_CString& group,
                             const XOBRA_CString& authorizationMessage)
    : CQaroBuddyListRequestBase(std::move(stopEvent), std::move(login), session, kPath, 18),
      m_buddy(buddy),
      m_group(group),
      m_message(authorizationMessage) {}

void CQaroAddBuddy::AddParams(QaroParams& params) const {
  params.emplace_back("buddy", Encoded(m_buddy));
  params.emplace_back("group", Encoded(m_group));
  if (!m_message.IsEmpty()) params.emplace_back("authorizationMsg", Encoded(m_message));
  params.emplace_back("preAuthorized", "1");
}

CQaroRemoveBuddy::CQaroRemoveBuddy(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                   CQaroStartSessionResult* session, const XOBRA_CString& buddy)
    : CQaroBuddyListRequestBase(std::move(stopEvent), std::move(login), session, kPath, 20), m_buddy(buddy) {}

void CQaroRemoveBuddy::AddParams(QaroParams& params) const {
  params.emplace_back("buddy", Encoded(m_buddy));
  params.emplace_back("allGroups", "1");
}

CQaroMoveBuddy::CQaroMoveBuddy(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                               CQaroStartSessionResult* session, const XOBRA_CString& buddy,
                               const XOBRA_CString& group, const XOBRA_CString& newGroup)
    : CQaroBuddyListRequestBase(std::move(stopEvent), std::move(login), session, kPath, 40),
      m_buddy(buddy),
      m_group(group),
      m_newGroup(newGroup) {}

void CQaroMoveBuddy::AddParams(QaroParams& params) const {
  params.emplace_back("buddy", Encoded(m_buddy));
  params.emplace_back("group", Encoded(m_group));
  params.emplace_back("newGroup", Encoded(m_newGroup));
}

namespace {

// Phone kinds and the parameter each travels in.
struct PhoneParamRow {
  std::int32_t kind;
  const char* name;
};
constexpr PhoneParamRow kPhoneParams[] = {
    {0, "smsNumber"}, {1, "workNumber"}, {2, "otherNumber"}, {3, "phoneNumber"}, {4, "otherNumber"},
};

}  // namespace

CQaroSetBuddyAttribute::CQaroSetBuddyAttribute(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                               CQaroStartSessionResult* session, const XOBRA_CString& buddy,
                                               const XOBRA_CString& displayName, PhoneList phones)
    : CQaroBuddyListRequestBase(std::move(stopEvent), std::move(login), session, kPath, 42),
      m_buddy(buddy),
      m_displayName(displayName),
      m_phones(std::move(phones)) {}

const char* CQaroSetBuddyAttribute::PhoneParam(std::int32_t kind) {
  for (const PhoneParamRow& row : kPhoneParams)
    if (row.kind == kind) return row.name;
  return nullptr;
}

void CQaroSetBuddyAttribute::AddParams(QaroParams& params) const {
  params.emplace_back("buddy", Encoded(m_buddy));
  if (!m_displayName.IsEmpty()) {
    params.emplace_back("friendly", Encoded(m_displayName));
    return;
  }
  for (const auto& [kind, number] : m_phones) {
    if (const char* name = PhoneParam(kind)) params.emplace_back(name, Encoded(number));
  }
}

CQaroAddGroup::CQaroAddGroup(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                             CQaroStartSessionResult* session, const XOBRA_CString& group)
    : CQaroBuddyListRequestBase(std::move(stopEvent), std::move(login), session, kPath, 58), m_group(group) {}

void CQaroAddGroup::AddParams(QaroParams& params) const { params.emplace_back("group", Encoded(m_group)); }

CQaroRemoveGroup::CQaroRemoveGroup(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                   CQaroStartSessionResult* session, const XOBRA_CString& group)
    : CQaroBuddyListRequestBase(std::move(stopEvent), std::move(login), session, kPath, 60), m_group(group) {}

void CQaroRemoveGroup::AddParams(QaroParams& params) const { params.emplace_back("group", Encoded(m_group)); }

CQaroRenameGroup::CQaroRenameGroup(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                   CQaroStartSessionResult* session, const XOBRA_CString& newGroup,
                                   const XOBRA_CString& oldGroup)
    : CQaroBuddyListRequestBase(std::move(stopEvent), std::move(login), session, kPath, 62),
      m_oldGroup(oldGroup),
      m_newGroup(newGroup) {}

void CQaroRenameGroup::AddParams(QaroParams& params) const {
  params.emplace_back("oldGroup", Encoded(m_oldGroup));
  params.emplace_back("newGroup", Encoded(m_newGroup));
}
