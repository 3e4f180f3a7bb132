#include "core/tazu/requests/qaro_authorization.h"

#include <utility>

CQaroRequestAuthorization::CQaroRequestAuthorization(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                                     CQaroStartSessionResult* session, const XOBRA_CString& target,
                                                     const XOBRA_CString& message)
    : CQaroBuddyListRequestBase(std::move(stopEvent), std::move(login), session, kPath, 22),
      m_target(target),
      m_message(message) {}

void CQaroRequestAuthorization::AddParams(QaroParams& params) const {
  params.emplace_back("t", Encoded(m_target));
  params.emplace_back("authorizationMsg", Encoded(m_message));
}

CQaroAuthorizeUser::CQaroAuthorizeUser(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                                       CQaroStartSessionResult* session, const XOBRA_CString& target,
                                       bool authorized)
    : CQaroBuddyListRequestBase(std::move(stopEvent), std::move(login), session, kPath, 24),
      m_target(target),
      m_authorized(authorized) {}

void CQaroAuthorizeUser::AddParams(QaroParams& params) const {
  params.emplace_back("t", Encoded(m_target));
  params.emplace_back("authorized", m_authorized ? "1" : "0");
}
