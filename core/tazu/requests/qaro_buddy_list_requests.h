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

// What tells the buddy-list and authorization requests apart: the name
// GetName answers, the path, and the code of status 462 (any other status
// but 200 and 401 gives busyCode + 1).
struct QaroBuddyListRequestKind {
  const char16_t* name;
  const char* path;
  int busyCode;
};

// The common execution of the buddy-list and authorization requests: POST of
// the session parameters and the request's own parameters (made when it is
// built) to the kind's path, the status reading with the kind's two codes.
class CQaroBuddyListRequestBase : public CQaroBaseRequest {
 public:
  int Execute() override;
  int ParseResponse(const XOBRA_CString& body) override;
  XOBRA_CString GetName() const override { return XOBRA_CString(m_kind.name); }
  // The whole body's parameters in order (session parameters first).
  QaroParams BuildParams() const;

 protected:
  // `params` are those after f and aimsid, values already encoded.
  CQaroBuddyListRequestBase(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                            CQaroStartSessionResult* session, const QaroBuddyListRequestKind& kind, QaroParams params);
  // UTF-8, percent-encoded.
  static std::string Encoded(const XOBRA_CString& text);

  CQaroStartSessionResult* m_session;

 private:
  const QaroBuddyListRequestKind& m_kind;
  QaroParams m_params;
};

// A request of `Kind` built from `Values` (the constructor's values after
// the session); Params, defined once per request, turns them into the
// parameters after f and aimsid.
template <const QaroBuddyListRequestKind& Kind, class... Values>
class CQaroBuddyListRequest : public CQaroBuddyListRequestBase {
 public:
  static constexpr const char* kPath = Kind.path;
  CQaroBuddyListRequest(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                        CQaroStartSessionResult* session, const Values&... values)
      : CQaroBuddyListRequestBase(std::move(stopEvent), std::move(login), session, Kind, Params(values...)) {}
  static QaroParams Params(const Values&... values);
};

inline constexpr QaroBuddyListRequestKind kQaroAddBuddy{u"CQaroAddBuddy", "/buddylist/addBuddy", 18};
inline constexpr QaroBuddyListRequestKind kQaroRemoveBuddy{u"CQaroRemoveBuddy", "/buddylist/removeBuddy", 20};
inline constexpr QaroBuddyListRequestKind kQaroMoveBuddy{u"CQaroMoveBuddy", "/buddylist/moveBuddy", 40};
inline constexpr QaroBuddyListRequestKind kQaroSetBuddyAttribute{u"CQaroSetBuddyAttribute",
                                                                 "/buddylist/setBuddyAttribute", 42};
inline constexpr QaroBuddyListRequestKind kQaroAddGroup{u"CQaroAddGroup", "/buddylist/addGroup", 58};
inline constexpr QaroBuddyListRequestKind kQaroRemoveGroup{u"CQaroRemoveGroup", "/buddylist/removeGroup", 60};
inline constexpr QaroBuddyListRequestKind kQaroRenameGroup{u"CQaroRenameGroup", "/buddylist/renameGroup", 62};

// (buddy, group, authorizationMessage)
using CQaroAddBuddy = CQaroBuddyListRequest<kQaroAddBuddy, XOBRA_CString, XOBRA_CString, XOBRA_CString>;
// (buddy)
using CQaroRemoveBuddy = CQaroBuddyListRequest<kQaroRemoveBuddy, XOBRA_CString>;
// (buddy, group the buddy is in now, newGroup)
using CQaroMoveBuddy = CQaroBuddyListRequest<kQaroMoveBuddy, XOBRA_CString, XOBRA_CString, XOBRA_CString>;
// (group)
using CQaroAddGroup = CQaroBuddyListRequest<kQaroAddGroup, XOBRA_CString>;
// (group)
using CQaroRemoveGroup = CQaroBuddyListRequest<kQaroRemoveGroup, XOBRA_CString>;
// (newGroup, oldGroup)
using CQaroRenameGroup = CQaroBuddyListRequest<kQaroRenameGroup, XOBRA_CString, XOBRA_CString>;

template <>
QaroParams CQaroAddBuddy::Params(const XOBRA_CString& buddy, const XOBRA_CString& group,
                                 const XOBRA_CString& authorizationMessage);
template <>
QaroParams CQaroRemoveBuddy::Params(const XOBRA_CString& buddy);
template <>
QaroParams CQaroMoveBuddy::Params(const XOBRA_CString& buddy, const XOBRA_CString& group,
                                  const XOBRA_CString& newGroup);
template <>
QaroParams CQaroAddGroup::Params(const XOBRA_CString& group);
template <>
QaroParams CQaroRemoveGroup::Params(const XOBRA_CString& group);
template <>
QaroParams CQaroRenameGroup::Params(const XOBRA_CString& newGroup, const XOBRA_CString& oldGroup);

class CQaroSetBuddyAttribute : public CQaroBuddyListRequestBase {
 public:
  static constexpr const char* kPath = kQaroSetBuddyAttribute.path;
  // (phone kind, number), in the order they are sent.
  using PhoneList = std::vector<std::pair<std::int32_t, XOBRA_CString>>;

  CQaroSetBuddyAttribute(XOBRA_EVENT stopEvent, std::shared_ptr<XOBRA_CTazuLogin> login,
                         CQaroStartSessionResult* session, const XOBRA_CString& buddy,
                         const XOBRA_CString& displayName, const PhoneList& phones);
  // The parameter name of a phone kind, or null for a kind that is skipped.
  static const char* PhoneParam(std::int32_t kind);

 private:
  static QaroParams Params(const XOBRA_CString& buddy, const XOBRA_CString& displayName, const PhoneList& phones);
};
