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

inline constexpr QaroBuddyListRequestKind kQaroRequestAuthorization{u"CQaroRequestAuthorization",
                                                                    "/buddylist/requestAuthorization", 22};
inline constexpr QaroBuddyListRequestKind kQaroAuthorizeUser{u"CQaroAuthorizeUser", "/buddylist/authorizeUser", 24};

// (target, message)
using CQaroRequestAuthorization =
    CQaroBuddyListRequest<kQaroRequestAuthorization, XOBRA_CString, XOBRA_CString>;
// (target, authorized)
using CQaroAuthorizeUser = CQaroBuddyListRequest<kQaroAuthorizeUser, XOBRA_CString, bool>;

template <>
QaroParams CQaroRequestAuthorization::Params(const XOBRA_CString& target, const XOBRA_CString& message);
template <>
QaroParams CQaroAuthorizeUser::Params(const XOBRA_CString& target, const bool& authorized);
