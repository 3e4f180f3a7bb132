/*
 * Holds what the tasks share: the count of live module objects, the cancel event and the opening
 * of the active login's session. OpenActiveSession prepares the core, fills a container and
 * returns it together with the session, or returns an empty result. Cancel only sets the event;
 * the call that was given it has to react.
 */
#include "Umbrel/task_frame.h"

#include <mutex>

#include "core/dispatcher/im/im_container.h"
#include "core/dispatcher/im/xobra_im.h"
#include "core/net/net_settings.h"
#include "platform/core/exception.h"

void XOBRA_RegisterVelkinSessionFactory();
void XOBRA_RegisterTazuSessionFactory();

namespace Umbrel {

namespace {

std::atomic<std::int64_t> g_liveObjects{0};

}  // namespace

std::int64_t LiveObjectCount() { return g_liveObjects.load(); }

CModuleObject::CModuleObject() { g_liveObjects.fetch_add(1); }
CModuleObject::~CModuleObject() { g_liveObjects.fetch_sub(1); }

CCancellableTask::CCancellableTask() {
  try {
    cancelEvent = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  } catch (const std::exception&) {
    cancelEvent = nullptr;  // the run reports it (RunEvent)
  }
}

CCancellableTask::~CCancellableTask() { cancelEvent.reset(); }

// Does nothing when the event could not be made.
void CCancellableTask::Cancel(const platform::Ref<platform::Object>&, std::int32_t) {
  if (cancelEvent) cancelEvent->Set();
}

const XOBRA_EVENT& CCancellableTask::RunEvent() const {
  if (!cancelEvent) throw platform::OutOfMemoryException("the task's cancel event could not be made");
  return cancelEvent;
}

CActiveSession::CActiveSession() = default;

CActiveSession::CActiveSession(std::unique_ptr<XOBRA_CIMContainer> container, std::shared_ptr<XOBRA_CIM> session)
    : m_container(std::move(container)), m_session(std::move(session)) {}

CActiveSession::CActiveSession(CActiveSession&& other) noexcept
    : m_container(std::move(other.m_container)), m_session(std::move(other.m_session)) {}

CActiveSession::~CActiveSession() {
  // The session is released before the container it was found in.
  m_session.reset();
  m_container.reset();
}

CActiveSession OpenActiveSession() {
  // Must come first, so that the session factories are registered before CreateIMs runs.
  PrepareCore();
  auto container = std::make_unique<XOBRA_CIMContainer>(nullptr, nullptr);
  container->Init();
  if (!container->CreateIMs()) return CActiveSession();
  std::shared_ptr<XOBRA_CIM> session = container->FindIMForActiveLogin();
  if (!session) return CActiveSession();  // the container goes with the local
  return CActiveSession(std::move(container), std::move(session));
}

void PrepareCore() {
  static std::once_flag once;
  // Later calls skip the block; if it throws, the flag stays unset and the next call repeats it
  // from the first registration.
  std::call_once(once, [] {
    XOBRA_RegisterVelkinSessionFactory();
    XOBRA_RegisterTazuSessionFactory();
    XOBRA_InstallNetServices();
  });
}

}  // namespace Umbrel
