// IIMRootDispatcher: the sessions' way up into the core, implemented by
// CRootDispatcher. Sessions, the IM container and the login records call it
// on the root thread; most operations hand their container on to the
// matching IGuiDispatcher operation, some also update the IM container's
// view of the logins or reach the call and file-transfer engines.
// Operations in slot order; each answers a 32-bit integer (0 unless stated).
// The three reports of incoming messages come from the data model's
// XOBRA_IIMMessageSink, which the messages are handed.
#pragma once

#include <cstdint>
#include <memory>

#include "core/model/message_sink.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/object.h"

class XOBRA_CIM;
class XOBRA_CIMLoginData;
class XOBRA_CBaseIMMessage;
class XOBRA_CCLContact;
class XOBRA_CFtTransferData;
namespace p2p {
struct SignallingMessage;
struct InviteRecord;
}

// A session's connection state, as sessions report it with Reserved0. The
// root dispatcher does not read it.
enum class XOBRA_CONNECTION_STATE : std::int32_t {};

class IIMRootDispatcher : public XOBRA_IIMMessageSink {
 public:
  using Container = platform::Ref<GUI::CValueContainer>;

  // Does nothing.
  virtual std::int32_t Reserved0(XOBRA_CIM* session, XOBRA_CONNECTION_STATE state) = 0;
  virtual std::int32_t OnContactListReceived(XOBRA_CIM* session, const Container& container) = 0;
  virtual std::int32_t OnRequestResult(XOBRA_CIM* session, const Container& container) = 0;
  virtual std::int32_t OnLoginRequest(const Container& container) = 0;
  // Creates the sessions of the stored logins anew (the container is not read).
  virtual std::int32_t AddLogin(const Container& container) = 0;
  virtual std::int32_t UpdateLoginData(const std::shared_ptr<XOBRA_CIMLoginData>& login) = 0;
  std::int32_t OnIncomingMessage(const Container& container) override = 0;
  std::int32_t OnIncomingFileSharing(const Container& container) override = 0;
  std::int32_t OnAuthorizationRequest(const Container& container) override = 0;
  virtual std::int32_t OnContactUpdate(XOBRA_CIM* session, const Container& container) = 0;
  virtual std::int32_t OnContactsStatuses(XOBRA_CIM* session, const Container& container) = 0;
  virtual std::int32_t OnSelfInfo(XOBRA_CIM* session, const Container& container) = 0;
  virtual std::int32_t OnSelfMicroblog(XOBRA_CIM* session, const Container& container) = 0;
  virtual std::int32_t OnSelfStatus(XOBRA_CIM* session, const Container& container) = 0;
  // Delivers an incoming message object: its delivery runs at once, on the
  // calling thread, with this dispatcher and the session.
  virtual std::int32_t InvokeCallback(XOBRA_CIM* session, const std::shared_ptr<XOBRA_CBaseIMMessage>& message) = 0;
  virtual std::int32_t OnLoggedOut(XOBRA_CIM* session, const Container& container) = 0;
  virtual std::int32_t OnContactHistoryLoaded(const Container& container) = 0;
  virtual std::int32_t OnRecentCalls(const Container& container) = 0;
  virtual std::int32_t OnIMCreated(XOBRA_CIM* session, const Container& container) = 0;
  virtual std::int32_t OnTyping(XOBRA_CIM* session, const Container& container) = 0;
  virtual std::int32_t OnIncomingCall(const Container& container) = 0;
  // A signalling message from `contact` (whose session received it) for the
  // call engine, on the caller's thread.
  virtual std::int32_t OnCallSignalling(const std::shared_ptr<p2p::SignallingMessage>& message,
                                        const std::shared_ptr<XOBRA_CCLContact>& contact) = 0;
  // Answers the call engine's result for the incoming invite.
  virtual std::int32_t OnCallMessage(const p2p::InviteRecord& invite,
                                     const std::shared_ptr<XOBRA_CCLContact>& contact) = 0;
  virtual std::int32_t OnCallState(const Container& container) = 0;
  virtual std::int32_t OnCallAux(const Container& container) = 0;
  virtual std::int32_t OnVideoState(const Container& container) = 0;
  virtual std::int32_t OnCallControl(const Container& container) = 0;
  virtual std::int32_t OnRequestResultEx(XOBRA_CIM* session, const Container& container) = 0;
  virtual std::int32_t OnOperation(const Container& container) = 0;
  // Hands a transfer record of a session, with its contact, to the
  // file-transfer engine.
  virtual std::int32_t OnFileTransferEvent(const std::shared_ptr<XOBRA_CCLContact>& contact,
                                           const std::shared_ptr<XOBRA_CFtTransferData>& record) = 0;
  virtual std::int32_t OnMultichatContacts(const Container& container) = 0;
  std::int32_t OnMultichatSystemMessage(const Container& container) override = 0;
  virtual std::int32_t OnFileTransfer(const Container& container) = 0;
  virtual std::int32_t OnNewMail(const Container& container) = 0;

  ~IIMRootDispatcher() override = default;
};
