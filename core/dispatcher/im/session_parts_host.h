// XOBRA_ISessionPartsHost: the interface through which the session's parts
// (the contact-list cache, the call notifications and the pending-operation
// store) reach the session that hosts them. Every session base XOBRA_CIM
// keeps an XOBRA_CSessionPartsOverIM that implements it; tests use fakes.
//
// The network-specific call operations (SendCallSignalling, SendCallFailure,
// AllocateVoIPSession) are here with the base behaviour: they send nothing
// and answer false; each network's session overrides them.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/containers/value_container.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/object.h"

class XOBRA_CIM;
class XOBRA_CCLContact;
class XOBRA_CContactsTree;
class IIMRootDispatcher;
class CIncompletedOperationStore;
namespace p2p {
struct CallInfo;
struct SignallingMessage;
}  // namespace p2p

class XOBRA_ISessionPartsHost {
 public:
  virtual ~XOBRA_ISessionPartsHost() = default;

  // The session itself: the contact and status factories of a loaded cache
  // and the session that reports name. Never null.
  virtual XOBRA_CIM* GetSessionObject() = 0;
  // The root dispatcher the session reports to; null when none is set.
  virtual IIMRootDispatcher* GetRootDispatcher() = 0;
  // login + "###" + protocol of the login record; empty without one.
  virtual XOBRA_CString GetStorageKey() = 0;
  // protocol + "/" + login of the login record: the account's folder under
  // the local data folder; empty without a login record.
  virtual XOBRA_CString GetAccountFolder() = 0;
  // Puts the login record's container form under "im_login_data".
  virtual void WriteLoginData(const platform::Ref<GUI::CValueContainer>& container) = 0;
  // The account's contact list and service list.
  virtual XOBRA_CContactsTree& GetContactListTree() = 0;
  virtual XOBRA_CContactsTree& GetServiceListTree() = 0;
  // The contact of a login or phone number in the contact list, or empty.
  virtual std::shared_ptr<XOBRA_CCLContact> FindCallContact(const XOBRA_CString& login) = 0;
  // The session's pending operations.
  virtual CIncompletedOperationStore& GetIncompletedOperations() = 0;

  // --- network-specific call operations; the base sends nothing ---
  virtual bool SendCallSignalling(const XOBRA_CString& /*login*/, const p2p::SignallingMessage& /*message*/) {
    return false;
  }
  virtual bool SendCallFailure(const p2p::CallInfo& /*info*/) { return false; }
  virtual bool AllocateVoIPSession(const XOBRA_CString& /*loginOrNumber*/, bool /*isPhone*/) {
    return false;
  }
};

