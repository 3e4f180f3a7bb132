// XOBRA_IIMSessionCalls: what the data model needs of an account's session:
// the account key that names the account in the history, the account's
// login and network, the login data written into a report, the fetch of a
// shared file, and the factories of the session's contacts and statuses.
//
// The session base XOBRA_CIM (dispatcher) implements this interface; the
// model's messages, operation records and contact trees are handed the
// session as this interface and never see the dispatcher. XOBRA_CIM itself
// stays an opaque handle here (GetSessionObject), passed back up where a
// higher layer keys something by session. Called on the thread that owns
// the session (the root thread); implementations take no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/containers/value_container.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/object.h"

class XOBRA_CIM;
class XOBRA_CIMLoginData;
class XOBRA_CIMDownloadFileMessage;
class XOBRA_CCLContact;
class XOBRA_CIMUserStatus;

class XOBRA_IIMSessionCalls {
 public:
  // The networks' names, as login records and history keys carry them.
  static constexpr const char16_t* kVelkinProtocol = u"velkin";
  static constexpr const char16_t* kTazuProtocol = u"tazu";

  virtual ~XOBRA_IIMSessionCalls() = default;

  // The session object behind these calls, for the layers that key records
  // by session.
  virtual XOBRA_CIM* GetSessionObject() = 0;
  // The account key: login + "###" + protocol of the session's login record;
  // empty when the session has none.
  virtual XOBRA_CString GetStorageKey() = 0;
  // The session's login record, or empty.
  virtual std::shared_ptr<XOBRA_CIMLoginData> GetLoginData() = 0;
  // The login and the network name of the session's login record; empty
  // when the session has none.
  virtual XOBRA_CString GetAccountLogin() = 0;
  virtual XOBRA_CString GetAccountProtocol() = 0;
  // Puts the login record's container form under "im_login_data"; writes
  // nothing when the session has no login record.
  virtual void WriteLoginData(const platform::Ref<GUI::CValueContainer>& container) = 0;
  // Starts fetching a shared file through the session's file transfer.
  virtual bool SendFile(const std::shared_ptr<XOBRA_CIMDownloadFileMessage>& message) = 0;
  // A new contact of the session's network, owned by the session, holding
  // `status` as its presence.
  virtual std::shared_ptr<XOBRA_CCLContact> CreateContact(std::shared_ptr<XOBRA_CIMUserStatus> status) = 0;
  // A new status record with `code` and empty name and title.
  virtual std::shared_ptr<XOBRA_CIMUserStatus> CreateUserStatus(std::int32_t code) = 0;
};
