/*
 * Finds the account key and login record of a session. GetSessionIdentity asks the installed
 * resolver first and falls back to what the session class itself offers. The resolver sits in one
 * process-wide slot behind a mutex, so it can be replaced while other threads look sessions up.
 */
#include "core/dispatcher/stat/stat_session.h"

#include <mutex>

#include "core/dispatcher/im/xobra_im.h"

namespace IMStat {

namespace {

struct ResolverSlot {
  std::mutex lock;
  SessionIdentityResolver resolver;
};

ResolverSlot& GetResolverSlot() {
  static ResolverSlot slot;
  return slot;
}

// The session's own answers, as far as its class offers them.
template <class Session>
SessionIdentity IdentityFromSession(Session* session) {
  SessionIdentity identity;
  // Decided at compile time, so a session class without GetLoginData still builds and gives an
  // empty identity.
  if constexpr (requires(Session& s) { s.GetLoginData(); }) {
    identity.loginData = session->GetLoginData();
    if constexpr (requires(Session& s) { s.GetStorageKey(); }) {
      identity.storageKey = session->GetStorageKey();
    } else {
      identity.storageKey = StorageKeyOf(identity.loginData);
    }
  }
  return identity;
}

}  // namespace

void SetSessionIdentityResolver(SessionIdentityResolver resolver) {
  ResolverSlot& slot = GetResolverSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.resolver = std::move(resolver);
}

XOBRA_CString StorageKeyOf(const XOBRA_CIMLoginDataPtr& loginData) {
  if (!loginData) return XOBRA_CString();
  return loginData->GetLogin() + u"###" + loginData->GetProtocol();
}

SessionIdentity GetSessionIdentity(XOBRA_CIM* session) {
  if (session == nullptr) return {};
  SessionIdentityResolver resolver;
  {
    ResolverSlot& slot = GetResolverSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    // Copied so that the call below runs without the lock: a resolver that installs another one
    // would otherwise lock the same mutex twice.
    resolver = slot.resolver;
  }
  if (resolver) return resolver(session);
  return IdentityFromSession(session);
}

}  // namespace IMStat
