// The account's side of the authorization exchange between users:
//  - CQaroRequestAuthorization asks another user for authorization
//    ("/buddylist/requestAuthorization": t, authorizationMsg, the message
//    sent also when empty). Codes 22 (status 462) and 23 (other status).
//  - CQaroAuthorizeUser answers another user's request
//    ("/buddylist/authorizeUser": t, authorized "1" to grant, "0" to
//    refuse). Codes 24 and 25.
// Built like the buddy-list requests (qaro_buddy_list_requests.h): session
// id only, no signature, the same status reading and shared codes, every
// value percent-encoded (the target login too). One thread; the
// session-start result must outlive Execute.
#pragma once

#include "core/tazu/requests/qaro_buddy_list_requests.h"

class CQaroRequestAuthorization : public CQaroBuddyListRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/requestAuthorization";
  CQaroRequestAuthorization(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                            CQaroStartSessionResult* session, const XOBRA_CString& target,
                            const XOBRA_CString& message);
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroRequestAuthorization"); }

 protected:
  void AddParams(QaroParams& params) const override;

 private:
  XOBRA_CString m_target;
  XOBRA_CString m_message;
};

class CQaroAuthorizeUser : public CQaroBuddyListRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/authorizeUser";
  CQaroAuthorizeUser(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                     CQaroStartSessionResult* session, const XOBRA_CString& target, bool authorized);
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroAuthorizeUser"); }

 protected:
  void AddParams(QaroParams& params) const override;

 private:
  XOBRA_CString m_target;
  bool m_authorized;
};
