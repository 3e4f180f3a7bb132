// XOBRA_CSessionPartsOverIM: the implementation of the parts' host interface
// (XOBRA_ISessionPartsHost) over a session of the base XOBRA_CIM, with the
// session's pending-operation store. A session
// keeps one and forwards its cache, call and pending-operation operations
// to the functions of contact_list_cache.h and call_notifications.h with
// it; the network-specific call operations go back to the session's own
// virtual operations.
#pragma once

#include "core/dispatcher/im/incompleted_operation.h"
#include "core/dispatcher/im/session_parts_host.h"
#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/logins/im_login_data.h"
#include "platform/storage/safe_name.h"

class XOBRA_CSessionPartsOverIM : public XOBRA_ISessionPartsHost {
 public:
  explicit XOBRA_CSessionPartsOverIM(XOBRA_CIM& session) : m_session(session), m_store(this) {}
  XOBRA_CSessionPartsOverIM(const XOBRA_CSessionPartsOverIM&) = delete;
  XOBRA_CSessionPartsOverIM& operator=(const XOBRA_CSessionPartsOverIM&) = delete;

  XOBRA_CIM* GetSessionObject() override { return &m_session; }
  IIMRootDispatcher* GetRootDispatcher() override { return m_session.GetRootDispatcher(); }
  XOBRA_CString GetStorageKey() override { return m_session.GetStorageKey(); }
  // protocol + "/" + login. The login is escaped into one file-name
  // component, so that a login holding separators or "..", or characters a
  // file name cannot hold, neither leaves the account's folder nor meets
  // another account's; an ordinary login ("me@velkin.ua") stays as it is.
  XOBRA_CString GetAccountFolder() override {
    auto login = m_session.GetLoginData();
    if (!login) return XOBRA_CString();
    const XOBRA_CString name(platform::storage::EscapeFileName(login->GetLogin().View()));
    return login->GetProtocol() + u"/" + name;
  }
  void WriteLoginData(const platform::Ref<GUI::CValueContainer>& container) override {
    m_session.WriteLoginData(container);
  }
  XOBRA_CContactsTree& GetContactListTree() override { return m_session.GetContactList(); }
  XOBRA_CContactsTree& GetServiceListTree() override { return m_session.GetServiceList(); }
  std::shared_ptr<XOBRA_CCLContact> FindCallContact(const XOBRA_CString& login) override {
    return m_session.FindContact(login);
  }
  CIncompletedOperationStore& GetIncompletedOperations() override { return m_store; }

  bool SendCallSignalling(const XOBRA_CString& login, const p2p::SignallingMessage& message) override {
    return m_session.SendCallSignalling(login, message);
  }
  bool SendCallFailure(const p2p::CallInfo& info) override { return m_session.SendCallFailure(info); }
  bool AllocateVoIPSession(const XOBRA_CString& login, bool isPhone) override {
    return m_session.AllocateVoIPSession(login, isPhone);
  }

 private:
  XOBRA_CIM& m_session;
  CIncompletedOperationStore m_store;
};
