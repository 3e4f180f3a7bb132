// A root dispatcher that takes every report and answers 0. Test fakes derive
// from it and override only the reports their test looks at.
#pragma once

#include <cstdint>
#include <memory>

#include "core/dispatcher/im_root_dispatcher.h"

namespace velkin_test {

// Lets code under test report on sessions, contacts, messages and calls with nobody listening.
// Each override ignores its arguments and returns 0 at once, so no report leads to another, no
// state builds up and the calls may come in any order. The XOBRA_CIM pointer is never dereferenced
// here, so a null one passes as well. Since none of these bodies calls another, a derived fake can
// replace a single report without changing how the rest behave.
class NullRootDispatcher : public IIMRootDispatcher {
 public:
  std::int32_t Reserved0(XOBRA_CIM*, XOBRA_CONNECTION_STATE) override { return 0; }
  std::int32_t OnContactListReceived(XOBRA_CIM*, const Container&) override { return 0; }
  std::int32_t OnRequestResult(XOBRA_CIM*, const Container&) override { return 0; }
  std::int32_t OnLoginRequest(const Container&) override { return 0; }
  std::int32_t AddLogin(const Container&) override { return 0; }
  std::int32_t UpdateLoginData(const std::shared_ptr<XOBRA_CIMLoginData>&) override { return 0; }
  std::int32_t OnIncomingMessage(const Container&) override { return 0; }
  std::int32_t OnIncomingFileSharing(const Container&) override { return 0; }
  std::int32_t OnAuthorizationRequest(const Container&) override { return 0; }
  std::int32_t OnContactUpdate(XOBRA_CIM*, const Container&) override { return 0; }
  std::int32_t OnContactsStatuses(XOBRA_CIM*, const Container&) override { return 0; }
  std::int32_t OnSelfInfo(XOBRA_CIM*, const Container&) override { return 0; }
  std::int32_t OnSelfMicroblog(XOBRA_CIM*, const Container&) override { return 0; }
  std::int32_t OnSelfStatus(XOBRA_CIM*, const Container&) override { return 0; }
  // The message comes by const reference and is not copied, so the call adds no owner; an override
  // that wants it after returning has to copy the shared_ptr.
  std::int32_t InvokeCallback(XOBRA_CIM*, const std::shared_ptr<XOBRA_CBaseIMMessage>&) override { return 0; }
  std::int32_t OnLoggedOut(XOBRA_CIM*, const Container&) override { return 0; }
  std::int32_t OnContactHistoryLoaded(const Container&) override { return 0; }
  std::int32_t OnRecentCalls(const Container&) override { return 0; }
  std::int32_t OnIMCreated(XOBRA_CIM*, const Container&) override { return 0; }
  std::int32_t OnTyping(XOBRA_CIM*, const Container&) override { return 0; }
  std::int32_t OnIncomingCall(const Container&) override { return 0; }
  std::int32_t OnCallSignalling(const std::shared_ptr<p2p::SignallingMessage>&, const std::shared_ptr<XOBRA_CCLContact>&) override {
    return 0;
  }
  // The invite arrives as a plain reference, not a shared_ptr, so an override that checks it later
  // must copy the record itself.
  std::int32_t OnCallMessage(const p2p::InviteRecord&, const std::shared_ptr<XOBRA_CCLContact>&) override {
    return 0;
  }
  std::int32_t OnCallState(const Container&) override { return 0; }
  std::int32_t OnCallAux(const Container&) override { return 0; }
  std::int32_t OnVideoState(const Container&) override { return 0; }
  std::int32_t OnCallControl(const Container&) override { return 0; }
  // Does not forward to OnRequestResult, so a fake that overrides only one of the two does not see
  // what is reported through the other.
  std::int32_t OnRequestResultEx(XOBRA_CIM*, const Container&) override { return 0; }
  std::int32_t OnOperation(const Container&) override { return 0; }
  std::int32_t OnFileTransferEvent(const std::shared_ptr<XOBRA_CCLContact>&,
                                   const std::shared_ptr<XOBRA_CFtTransferData>&) override {
    return 0;
  }
  std::int32_t OnMultichatContacts(const Container&) override { return 0; }
  std::int32_t OnMultichatSystemMessage(const Container&) override { return 0; }
  std::int32_t OnFileTransfer(const Container&) override { return 0; }
  std::int32_t OnNewMail(const Container&) override { return 0; }
};

}  // namespace velkin_test
