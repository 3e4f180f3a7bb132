// The account's permit and deny lists on the server:
//  - CQaroGetPermitDeny reads every list at once ("/preference/getPermitDeny")
//    into a qarotype::PDResultsGet, kept only for an answer with status 200
//    and a "data" element. Codes: 6 for status 401, 49 for 462, 50 for any
//    other non-200 status.
//  - CQaroSetPermitDeny puts one contact on one list or takes it off
//    ("/preference/setPermitDeny", pdMode "permitSome" and one list
//    parameter chosen by the change kind, 4 to 9: pdIgnore, pdIgnoreRemove,
//    pdBlock, pdBlockRemove, pdAllow, pdAllowRemove). Another kind answers
//    -1 and sends nothing. Codes: 6 for 401, 52 for 462, 53 for any other
//    non-200 status.
// Both carry only the session id (no signature, no error records) and the
// shared codes (-1 stopped, 1 transport, 2 HTTP status, 3 unreadable).
// Every value travels percent-encoded: a login holding "&", "+", "%" or a
// blank reaches the server unchanged. One thread; the session-start result
// is owned by the caller and must outlive Execute.
#pragma once

#include <memory>

#include "core/tazu/qarotype/permit_deny.h"
#include "core/tazu/requests/qaro_session_upkeep.h"

class CQaroGetPermitDeny : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/preference/getPermitDeny";

  CQaroGetPermitDeny(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session);
  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;
  // The lists; empty unless Execute answered 0.
  std::shared_ptr<qarotype::PDResultsGet> GetResults() const { return m_results; }

 private:
  CQaroStartSessionResult* m_session;
  std::shared_ptr<qarotype::PDResultsGet> m_results;
};

class CQaroSetPermitDeny : public CQaroBaseRequest {
 public:
  static constexpr const char* kPath = "/preference/setPermitDeny";

  // Change kinds (as the contact operation record numbers them).
  enum Kind : int {
    kAddIgnore = 4,
    kRemoveIgnore = 5,
    kAddInvisible = 6,
    kRemoveInvisible = 7,
    kAddVisible = 8,
    kRemoveVisible = 9,
  };

  CQaroSetPermitDeny(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                     const XOBRA_CString& contact, int kind);
  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;
  // The list parameter of a change kind, or null for a kind that is none.
  static const char* ListParam(int kind);
  QaroParams BuildParams() const;

 private:
  CQaroStartSessionResult* m_session;
  XOBRA_CString m_contact;
  int m_kind;
};
