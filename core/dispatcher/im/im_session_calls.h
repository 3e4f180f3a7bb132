// XOBRA_IIMSessionCalls: the operations of a session that the IM message
// objects and the operation records call while a message is stored,
// reported or fetched: the account key that names the account in the
// history, the login record, the login data written into a report, and the
// fetch of a shared file.
//
// The session base XOBRA_CIM implements this interface, and the message
// objects reach it from the session pointer they are given
// (XOBRA_GetSessionCalls).
#pragma once

#include <memory>

#include "core/runtime/containers/value_container.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/object.h"

class XOBRA_CIM;
class XOBRA_CIMLoginData;
class XOBRA_CIMDownloadFileMessage;

class XOBRA_IIMSessionCalls {
 public:
  virtual ~XOBRA_IIMSessionCalls() = default;

  // The account key: login + "###" + protocol of the session's login record;
  // empty when the session has none.
  virtual XOBRA_CString GetStorageKey() = 0;
  // The session's login record, or empty.
  virtual std::shared_ptr<XOBRA_CIMLoginData> GetLoginData() = 0;
  // Puts the login record's container form under "im_login_data"; writes
  // nothing when the session has no login record.
  virtual void WriteLoginData(const platform::Ref<GUI::CValueContainer>& container) = 0;
  // Starts fetching a shared file through the session's file transfer.
  virtual bool SendFile(const std::shared_ptr<XOBRA_CIMDownloadFileMessage>& message) = 0;
};

// XOBRA_GetSessionCalls(XOBRA_CIM*), the session's calls (null for a null
// session), is declared with the session base, which implements them.
#include "core/dispatcher/im/xobra_im.h"
