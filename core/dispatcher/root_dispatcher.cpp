/*
 * Runs the core's root thread: it builds the engines from replaceable factories, then takes
 * messages off one queue until the queue gives no more. The constructor makes the queue and the
 * engines, while the IM container is created in Run, on the root thread itself. Other threads
 * reach that thread through Post, and it reaches the GUI through the GUI dispatcher's Execute.
 * Stop first has the engines shut down on the root thread and only then ends the thread. The
 * default factories and the current dispatcher are process-wide and each guarded by its own mutex.
 */
#include "core/dispatcher/root_dispatcher.h"

#include <mutex>
#include <utility>

#include "core/dispatcher/background_task_manager.h"
#include "core/dispatcher/im/im_container.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "platform/threading/thread_id.h"

namespace {

struct DefaultPartsSlot {
  std::mutex lock;
  CRootDispatcherParts parts;
};

// A function-local static is built on first use, so the slot is ready even for a caller that runs
// during static initialization.
DefaultPartsSlot& GetDefaultPartsSlot() {
  static DefaultPartsSlot slot;
  return slot;
}

struct RootDispatcherSlot {
  std::mutex lock;
  std::shared_ptr<CRootDispatcher> dispatcher;
};

RootDispatcherSlot& GetRootDispatcherSlot() {
  static RootDispatcherSlot slot;
  return slot;
}

}  // namespace

CRootDispatcherParts CRootDispatcherParts::Default() {
  CRootDispatcherParts parts;
  {
    DefaultPartsSlot& slot = GetDefaultPartsSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    // Copied under the lock and completed after it, so the gaps filled below never reach the
    // shared slot.
    parts = slot.parts;
  }
  // Only the IM container and the background task manager have a fallback; the other two factories
  // may stay empty, and their engines are then null.
  if (!parts.imContainer) {
    parts.imContainer = [](XOBRA_CSemaphoreMessageQueue* rootQueue, IIMRootDispatcher* dispatcher) {
      return std::unique_ptr<XOBRA_IIMContainer>(std::make_unique<XOBRA_CIMContainer>(rootQueue, dispatcher));
    };
  }
  if (!parts.backgroundTaskManager) {
    parts.backgroundTaskManager = [] {
      return std::unique_ptr<IBackgroundTaskManager>(std::make_unique<CBackgroundTaskManager>());
    };
  }
  return parts;
}

// Affects later calls of Default only, since a dispatcher keeps its own copy of the parts.
void CRootDispatcherParts::SetDefault(CRootDispatcherParts parts) {
  DefaultPartsSlot& slot = GetDefaultPartsSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.parts = std::move(parts);
}

std::shared_ptr<CRootDispatcher> XOBRA_GetRootDispatcher() {
  RootDispatcherSlot& slot = GetRootDispatcherSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  // The returned copy shares ownership, so the dispatcher stays alive for the caller even if the
  // slot is replaced meanwhile.
  return slot.dispatcher;
}

std::shared_ptr<CRootDispatcher> XOBRA_SetRootDispatcher(std::shared_ptr<CRootDispatcher> dispatcher) {
  RootDispatcherSlot& slot = GetRootDispatcherSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  // Handing the old dispatcher back lets its destructor, which may stop a thread, run after the
  // lock is released.
  return std::exchange(slot.dispatcher, std::move(dispatcher));
}

// The queue gets a bare pointer to the executor, so the executor has to be made before it and
// outlive it.
CRootDispatcher::CRootDispatcher(IGuiDispatcher* gui, CRootDispatcherParts parts)
    : m_parts(std::move(parts)),
      m_guiDispatcher(gui),
      m_executor(std::make_unique<XOBRA_CMessageExecutor>()),
      m_rootQueue(std::make_unique<XOBRA_CSemaphoreMessageQueue>(m_executor.get(), XOBRA_CCppThread::GetStopEvent())) {
  if (m_parts.callEngineProxy) m_callEngineProxy = m_parts.callEngineProxy();
  if (m_parts.backgroundTaskManager) m_backgroundTaskManager = m_parts.backgroundTaskManager();
  if (m_parts.fileTransferEngine) m_fileTransferEngine = m_parts.fileTransferEngine();
}

CRootDispatcher::~CRootDispatcher() {
  const XOBRA_EVENT& finished = XOBRA_CCppThread::GetFinishedEvent();
  // Skipped on the root thread, which cannot wait for its own end. The base Stop is named
  // directly, so StopEngines does not run on this path.
  if (finished && !finished->IsSet() && platform::threading::CurrentThreadId() != m_rootThreadId.load())
    XOBRA_CCppThread::Stop();

  // Explicitly, in this order: everything that may still post to the root
  // queue goes before the queue, and the queue before its executor.
  m_imContainer.reset();
  if (m_rootWorker) {
    m_rootWorker->Stop();
    m_rootWorker.reset();
  }
  m_fileTransferEngine.reset();
  m_backgroundTaskManager.reset();
  m_callEngineProxy.reset();
  m_rootQueue.reset();
  m_executor.reset();
}

const XOBRA_EVENT& CRootDispatcher::GetStopEvent() const { return m_rootQueue->GetStopEvent(); }

std::int32_t CRootDispatcher::PostToGui(XOBRA_GuiOperation operation, const Container& container) {
  IGuiDispatcher* gui = m_guiDispatcher;
  if (gui == nullptr || operation == nullptr) return 0;
  // The closure holds the GUI pointer bare, so the GUI dispatcher must live until it has run. The
  // result is 0 whether or not anything was posted.
  gui->Execute([gui, operation, container] { (gui->*operation)(container); });
  return 0;
}

bool CRootDispatcher::CreateIMContainer() {
  if (!m_parts.imContainer) return true;
  std::unique_ptr<XOBRA_IIMContainer> container = m_parts.imContainer(m_rootQueue.get(), this);
  m_imContainer = std::move(container);  // deletes the one held before
  // Init runs after the member is set, so a call that comes back into the dispatcher finds the new
  // container.
  if (m_imContainer) m_imContainer->Init();
  return true;
}

bool CRootDispatcher::OnStarting() { return true; }

bool CRootDispatcher::OnStarted() { return true; }

std::int32_t CRootDispatcher::ExecuteMessage(XOBRA_CMessage* message) { return m_executor->Execute(message); }

std::uint32_t CRootDispatcher::Run() {
  // Stored before anything else because the destructor compares against it to recognise the root
  // thread.
  m_rootThreadId.store(platform::threading::CurrentThreadId());

  CreateIMContainer();
  OnStarting();
  OnStarted();

  if (IGuiDispatcher* gui = m_guiDispatcher) gui->Execute([gui] { gui->OnCoreStarted(); });

  // The pointer is held for the whole loop, so the store that was started is the one stopped, even
  // if another is installed meanwhile.
  const std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (settings) settings->Start();

  for (;;) {
    XOBRA_CMessage* message = nullptr;
    if (!m_rootQueue->GetMessage(message, XOBRA_INFINITE)) break;
    m_rootQueue->DispatchMessage(message);
  }

  if (settings) settings->Stop();
  return 0;
}

std::int32_t CRootDispatcher::Post(const XOBRA_MessageFunction& call) {
  return m_rootQueue->PostFunction(call) ? 1 : 0;
}

std::int32_t CRootDispatcher::Start() {
  XOBRA_CCppThread::Start();
  return 0;
}

void CRootDispatcher::StopEngines() {
  if (m_callEngineProxy) m_callEngineProxy->HangupAllCalls();
  if (m_imContainer) m_imContainer->SetAllOffline();
}

// Must be called from a thread other than a running root thread: there the wait below would block
// the only thread able to run the posted steps.
std::int32_t CRootDispatcher::Stop() {
  const XOBRA_EVENT finished = XOBRA_CCppThread::GetFinishedEvent();
  bool stepsRan = false;
  if (finished && !finished->IsSet()) {
    // The root thread serves (or is about to): the engines belong to it, so
    // the first steps run there, and Stop waits for them. Should the thread
    // end without running them, they run here below.
    const XOBRA_EVENT stepsDone = XOBRA_CreateEvent(nullptr, true, false, nullptr);
    // The event is captured by value, because the closure may outlast this call if the thread ends
    // first.
    const bool posted = m_rootQueue->PostFunction([this, stepsDone]() -> std::int32_t {
      StopEngines();
      stepsDone->Set();
      return 0;
    });
    if (posted) {
      const XOBRA_HANDLE handles[2] = {stepsDone, finished};
      // Wakes on either event; waiting for the steps alone would hang if the thread finished with
      // the post still queued.
      XOBRA_WaitForMultipleObjects(2, handles, false, XOBRA_INFINITE);
      stepsRan = stepsDone->IsSet();
    }
  }
  // No root thread serves now (never started, already finished, or the queue
  // refused the post): nothing can race with these steps.
  if (!stepsRan) StopEngines();
  // Comes last, as the message loop must still be running to carry out the posted steps.
  XOBRA_CCppThread::Stop();
  return 0;
}
