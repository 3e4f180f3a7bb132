// The requests that change the account's buddy list on the server. A buddy
// is known by its login, a group by its name (there are no numeric ids):
//  - CQaroAddBuddy      "/buddylist/addBuddy"      buddy, group,
//    [authorizationMsg when not empty], preAuthorized=1. Codes 18 / 19.
//  - CQaroRemoveBuddy   "/buddylist/removeBuddy"   buddy, allGroups=1. 20 / 21.
//  - CQaroMoveBuddy     "/buddylist/moveBuddy"     buddy, group, newGroup. 40 / 41.
//  - CQaroSetBuddyAttribute "/buddylist/setBuddyAttribute" buddy, then
//    either friendly (a display name wins) or one phone parameter per
//    entry of the phone list, in list order (kind 0 smsNumber, 1
//    workNumber, 2 otherNumber, 3 phoneNumber, 4 otherNumber; any other
//    kind is skipped). 42 / 43.
//  - CQaroAddGroup      "/buddylist/addGroup"      group. 58 / 59.
//  - CQaroRemoveGroup   "/buddylist/removeGroup"   group. 60 / 61.
//  - CQaroRenameGroup   "/buddylist/renameGroup"   oldGroup, newGroup (the
//    old name is sent first, although the constructor takes the new one
//    first). 62 / 63.
// Every body starts with f=xml and the session id; no signature, no error
// records. The two codes are the class's answer to status 462 and to any
// other status but 200 and 401; 401 gives 6, 200 with "data" 0, and the
// shared codes hold (-1 stopped or no session, 1 transport, 2 HTTP status,
// 3 unreadable). Every value travels percent-encoded (UTF-8), logins too, so
// "&", "+", "=" or a blank in a name can never add or change a parameter.
//
// A request is built, executed once and destroyed on one thread (the
// connection thread); the session-start result is the caller's and must
// outlive Execute.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/tazu/requests/qaro_session_upkeep.h"

// The common execution of the buddy-list and authorization requests: POST of
// the session parameters and BuildParams() to the class's path, the status
// reading with the class's two codes.
class CQaroBuddyListRequestBase : public CQaroBaseRequest {
 public:
  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;
  // The whole body's parameters in order (session parameters first).
  QaroParams BuildParams() const;

 protected:
  CQaroBuddyListRequestBase(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                            CQaroStartSessionResult* session, const char* path, int busyCode);
  // The parameters after f and aimsid.
  virtual void AddParams(QaroParams& params) const = 0;
  // UTF-8, percent-encoded.
  static std::string Encoded(const XOBRA_CString& text);

  CQaroStartSessionResult* m_session;

 private:
  const char* m_path;
  int m_busyCode;  // status 462; any other status gives m_busyCode + 1
};

class CQaroAddBuddy : public CQaroBuddyListRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/addBuddy";
  CQaroAddBuddy(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                const XOBRA_CString& buddy, const XOBRA_CString& group, const XOBRA_CString& authorizationMessage);
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroAddBuddy"); }

 protected:
  void AddParams(QaroParams& params) const override;

 private:
  XOBRA_CString m_buddy;
  XOBRA_CString m_group;
  XOBRA_CString m_message;
};

class CQaroRemoveBuddy : public CQaroBuddyListRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/removeBuddy";
  CQaroRemoveBuddy(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                   const XOBRA_CString& buddy);
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroRemoveBuddy"); }

 protected:
  void AddParams(QaroParams& params) const override;

 private:
  XOBRA_CString m_buddy;
};

class CQaroMoveBuddy : public CQaroBuddyListRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/moveBuddy";
  // `group` is the group the buddy is in now.
  CQaroMoveBuddy(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                 const XOBRA_CString& buddy, const XOBRA_CString& group, const XOBRA_CString& newGroup);
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroMoveBuddy"); }

 protected:
  void AddParams(QaroParams& params) const override;

 private:
  XOBRA_CString m_buddy;
  XOBRA_CString m_group;
  XOBRA_CString m_newGroup;
};

class CQaroSetBuddyAttribute : public CQaroBuddyListRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/setBuddyAttribute";
  // (phone kind, number), in the order they are sent.
  using PhoneList = std::vector<std::pair<std::int32_t, XOBRA_CString>>;

  CQaroSetBuddyAttribute(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                         CQaroStartSessionResult* session, const XOBRA_CString& buddy,
                         const XOBRA_CString& displayName, PhoneList phones);
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroSetBuddyAttribute"); }
  // The parameter name of a phone kind, or null for a kind that is skipped.
  static const char* PhoneParam(std::int32_t kind);

 protected:
  void AddParams(QaroParams& params) const override;

 private:
  XOBRA_CString m_buddy;
  XOBRA_CString m_displayName;
  PhoneList m_phones;
};

class CQaroAddGroup : public CQaroBuddyListRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/addGroup";
  CQaroAddGroup(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                const XOBRA_CString& group);
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroAddGroup"); }

 protected:
  void AddParams(QaroParams& params) const override;

 private:
  XOBRA_CString m_group;
};

class CQaroRemoveGroup : public CQaroBuddyListRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/removeGroup";
  CQaroRemoveGroup(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                   const XOBRA_CString& group);
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroRemoveGroup"); }

 protected:
  void AddParams(QaroParams& params) const override;

 private:
  XOBRA_CString m_group;
};

class CQaroRenameGroup : public CQaroBuddyListRequestBase {
 public:
  static constexpr const char* kPath = "/buddylist/renameGroup";
  CQaroRenameGroup(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login, CQaroStartSessionResult* session,
                   const XOBRA_CString& newGroup, const XOBRA_CString& oldGroup);
  XOBRA_CString GetName() const override { return XOBRA_CString(u"CQaroRenameGroup"); }

 protected:
  void AddParams(QaroParams& params) const override;

 private:
  XOBRA_CString m_oldGroup;
  XOBRA_CString m_newGroup;
};
