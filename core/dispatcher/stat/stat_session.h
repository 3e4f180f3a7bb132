// What the statistics need to know of a session: its account key (login,
// "###", protocol) and its login record, from which an account's record
// takes its login, protocol and network identifier.
//
// The session base answers both itself (GetStorageKey, GetLoginData); where
// the session class does not offer them, a resolver installed here answers
// instead. An installed resolver takes precedence, so tests and tools can
// give their own sessions an identity.
#pragma once

#include <functional>

#include "core/dispatcher/logins/im_login_data.h"
#include "core/runtime/text/xobra_string.h"

class XOBRA_CIM;

namespace IMStat {

struct SessionIdentity {
  // The account key; empty when the session has no login record.
  XOBRA_CString storageKey;
  // The session's login record; empty when it has none.
  XOBRA_CIMLoginDataPtr loginData;
};

using SessionIdentityResolver = std::function<SessionIdentity(XOBRA_CIM* session)>;

// Installs the resolver (an empty function removes it).
void SetSessionIdentityResolver(SessionIdentityResolver resolver);

// The account key of a login record: login + "###" + protocol; empty for an
// empty pointer.
XOBRA_CString StorageKeyOf(const XOBRA_CIMLoginDataPtr& loginData);

// The identity of `session` (empty for a null session): from the installed
// resolver, else from the session's own GetStorageKey and GetLoginData.
SessionIdentity GetSessionIdentity(XOBRA_CIM* session);

}  // namespace IMStat
