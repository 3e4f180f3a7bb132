// What the background tasks of this library share: the count of live
// objects that decides whether the library may be unloaded, the cancel
// event of the cancellable tasks, and the session step that builds the IM
// container from the stored logins and finds the active session.
#pragma once

#include <atomic>
#include <memory>

#include "core/runtime/concurrency/wait_helpers.h"
#include "platform/background/background_task_host.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

class XOBRA_CIM;
class XOBRA_CIMContainer;

namespace Umbrel {

// Live objects of the library (activation factories and tasks).
std::int64_t LiveObjectCount();

// Counts itself among the library's live objects for as long as it lives.
class CModuleObject {
 public:
  CModuleObject();
  ~CModuleObject();
  CModuleObject(const CModuleObject&) = delete;
  CModuleObject& operator=(const CModuleObject&) = delete;
};

// A task class: Run of the host's task interface, and the class's own Cancel
// (sender and reason, unused).
class CTask : public platform::background::IBackgroundTask, private CModuleObject {
 public:
  virtual void Cancel(const platform::Ref<platform::Object>& sender, std::int32_t reason) = 0;
};

// A task that owns a cancel event: made manual-reset and not set by the
// constructor, set by Cancel (and never reset), closed with the object. The
// event is the stop event of the network wait inside the session's call.
class CCancellableTask : public CTask {
 public:
  CCancellableTask();
  ~CCancellableTask() override;
  void Cancel(const platform::Ref<platform::Object>& sender, std::int32_t reason) override;
  // The event, or null when it could not be made.
  const XOBRA_EVENT& CancelEvent() const { return cancelEvent; }

 protected:
  // The event for a run; a run whose event could not be made fails at once
  // (E_OUTOFMEMORY) rather than start a wait that nothing can stop.
  const XOBRA_EVENT& RunEvent() const;

 private:
  XOBRA_EVENT cancelEvent;
};

// The session step's result: the IM container that owns the active session
// and a reference to that session. Releasing it drops the session reference
// first, then destroys the container (which destroys its sessions).
class CActiveSession {
 public:
  CActiveSession();
  CActiveSession(std::unique_ptr<XOBRA_CIMContainer> container, std::shared_ptr<XOBRA_CIM> session);
  CActiveSession(CActiveSession&& other) noexcept;
  CActiveSession& operator=(CActiveSession&&) = delete;
  ~CActiveSession();

  explicit operator bool() const { return m_session != nullptr; }
  XOBRA_CIM* operator->() const { return m_session.get(); }
  const std::shared_ptr<XOBRA_CIM>& Session() const { return m_session; }

 private:
  std::unique_ptr<XOBRA_CIMContainer> m_container;
  std::shared_ptr<XOBRA_CIM> m_session;
};

// The session step: a container with no root queue and no root dispatcher
// (nothing is reported and no core thread starts), its stored root logins
// (Init), the sessions of the active root login (CreateIMs) and the active
// session (GetActiveIM). Without stored logins, or with none marked active,
// it ends without a session and has already released what it built. The
// sessions are never connected.
CActiveSession OpenActiveSession();

// Prepares the core for a run in this process (once): the network
// sessions' factories and the network layer's trust setting.
void PrepareCore();

}  // namespace Umbrel
