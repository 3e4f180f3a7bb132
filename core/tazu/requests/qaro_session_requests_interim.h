// Interim buddy-list and authorization requests of the Tazu web API, the
// least the session's contact operations need: add, remove, move a buddy,
// set its name or phones, add, remove and rename a group, ask for and grant
// or refuse authorization. Each is a POST of "f=xml&aimsid=..." and its own
// parameters over the session web API (no signature); group names, messages,
// the display name, the logins and the session id percent-encoded (a
// login holding "&" or "+" cannot change the request). The answer's
// envelope gives 0 (200 with "data"), 3 (unreadable, "data" missing), 6
// (401), A (462) or A+1 (other) with A per request; the shared codes -1, 1
// and 2 as for every request. No error record is kept.
//
// To be folded into the full buddy-list and authorization request classes.
// One thread; the session-start result must outlive Execute.
#pragma once

#include <string>

#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/tazu/requests/qaro_session_upkeep.h"

class CQaroBuddyRequestBase : public CQaroBaseRequest {
 public:
  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;
  // The parameters as they travel (after f and aimsid).
  const QaroParams& GetParams() const { return m_params; }
  const char* GetPath() const { return m_path; }

 protected:
  CQaroBuddyRequestBase(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                        CQaroStartSessionResult* session, const char* path, int codeA);
  static std::string Enc(const XOBRA_CString& text) { return PercentEncodeUtf8(QaroUtf8(text)); }

  CQaroStartSessionResult* m_session;
  const char* m_path;
  int m_codeA;
  QaroParams m_params;
};

class CQaroAddBuddy final : public CQaroBuddyRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/addBuddy";
  CQaroAddBuddy(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                const XOBRA_CString& buddy, const XOBRA_CString& group, const XOBRA_CString& message);
};

class CQaroRemoveBuddy final : public CQaroBuddyRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/removeBuddy";
  CQaroRemoveBuddy(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                   const XOBRA_CString& buddy);
};

class CQaroMoveBuddy final : public CQaroBuddyRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/moveBuddy";
  CQaroMoveBuddy(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                 const XOBRA_CString& buddy, const XOBRA_CString& group, const XOBRA_CString& newGroup);
};

class CQaroSetBuddyAttribute final : public CQaroBuddyRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/setBuddyAttribute";
  // The display name when not empty, else one parameter per phone (kind 0
  // smsNumber, 1 workNumber, 2 and 4 otherNumber, 3 phoneNumber; others
  // skipped).
  CQaroSetBuddyAttribute(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                         CQaroStartSessionResult* session, const XOBRA_CString& buddy,
                         const XOBRA_CString& displayName, const XOBRA_CContactOperationData::PhoneMap& phones);
};

class CQaroAddGroup final : public CQaroBuddyRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/addGroup";
  CQaroAddGroup(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                const XOBRA_CString& group);
};

class CQaroRemoveGroup final : public CQaroBuddyRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/removeGroup";
  CQaroRemoveGroup(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                   const XOBRA_CString& group);
};

class CQaroRenameGroup final : public CQaroBuddyRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/renameGroup";
  // The new name first; "oldGroup" travels before "newGroup".
  CQaroRenameGroup(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                   const XOBRA_CString& newName, const XOBRA_CString& oldName);
};

class CQaroRequestAuthorization final : public CQaroBuddyRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/requestAuthorization";
  CQaroRequestAuthorization(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                            CQaroStartSessionResult* session, const XOBRA_CString& target,
                            const XOBRA_CString& message);
};

class CQaroAuthorizeUser final : public CQaroBuddyRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/authorizeUser";
  CQaroAuthorizeUser(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                     const XOBRA_CString& target, bool authorized);
};
