// IGuiDispatcher: the core's only way into the GUI. The GUI program
// implements it (CGUIDispatcher); the core never calls its event operations
// directly: it binds one operation with its container and hands the bound
// call to Execute, which runs it on the UI thread.
//
// Operations in slot order. All but OnCoreStarted, Execute and the
// destructor take one GUI::CValueContainer, which belongs to that one call:
// the core does not change it after handing it over.
#pragma once

#include <cstdint>
#include <functional>

#include "core/runtime/containers/value_container.h"
#include "platform/core/object.h"

// A call bound for the UI thread.
using XOBRA_GuiCall = std::function<void()>;

class IGuiDispatcher {
 public:
  using Container = platform::Ref<GUI::CValueContainer>;

  virtual std::int32_t OnCoreStarted() = 0;
  virtual std::int32_t OnLoginRequest(const Container& container) = 0;
  virtual std::int32_t OnContainerLogins(const Container& container) = 0;
  virtual std::int32_t OnIMCreated(const Container& container) = 0;
  virtual std::int32_t OnContactListReceived(const Container& container) = 0;
  virtual std::int32_t OnContactUpdateQueued(const Container& container) = 0;
  virtual std::int32_t OnContactsStatuses(const Container& container) = 0;
  virtual std::int32_t OnSelfInfo(const Container& container) = 0;
  virtual std::int32_t OnSelfStatus(const Container& container) = 0;
  virtual std::int32_t OnSelfMicroblog(const Container& container) = 0;
  virtual std::int32_t Reserved10(const Container& container) = 0;
  virtual std::int32_t OnIncomingMessage(const Container& container) = 0;
  virtual std::int32_t OnIncomingFileSharing(const Container& container) = 0;
  virtual std::int32_t OnFileTransfer(const Container& container) = 0;
  virtual std::int32_t OnAuthorizationRequest(const Container& container) = 0;
  virtual std::int32_t OnNewMail(const Container& container) = 0;
  virtual std::int32_t OnTyping(const Container& container) = 0;
  virtual std::int32_t OnContactHistoryLoaded(const Container& container) = 0;
  virtual std::int32_t OnRequestResult(const Container& container) = 0;
  virtual std::int32_t OnSettingsLoaded(const Container& container) = 0;
  virtual std::int32_t OnLoggedOut(const Container& container) = 0;
  virtual std::int32_t OnLogoutComplete(const Container& container) = 0;
  virtual std::int32_t OnOperation(const Container& container) = 0;
  virtual std::int32_t OnRecentCalls(const Container& container) = 0;
  virtual std::int32_t OnCallControl(const Container& container) = 0;
  virtual std::int32_t OnCallState(const Container& container) = 0;
  virtual std::int32_t OnVideoState(const Container& container) = 0;
  virtual std::int32_t OnCallAux(const Container& container) = 0;
  virtual std::int32_t OnIncomingCall(const Container& container) = 0;
  virtual std::int32_t OnUpdateNotice(const Container& container) = 0;
  virtual std::int32_t OnMultichatContacts(const Container& container) = 0;
  virtual std::int32_t OnMultichatSystemMessage(const Container& container) = 0;
  virtual std::int32_t OnOperationSilent(const Container& container) = 0;
  // Queues `call` to run on the UI thread at low priority and returns at
  // once; any thread may call it.
  virtual void Execute(XOBRA_GuiCall call) = 0;
  virtual ~IGuiDispatcher() = default;
};

// One of the operations above that take a container.
using XOBRA_GuiOperation = std::int32_t (IGuiDispatcher::*)(const IGuiDispatcher::Container&);
