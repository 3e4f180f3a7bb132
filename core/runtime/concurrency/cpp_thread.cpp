#include "core/runtime/concurrency/cpp_thread.h"

#include "platform/core/exception.h"
#include "platform/threading/thread_pool.h"

XOBRA_CCppThread::XOBRA_CCppThread()
    : m_stopEvent(XOBRA_CreateEvent(nullptr, true, false, nullptr)),
      m_finishedEvent(XOBRA_CreateEvent(nullptr, true, true, nullptr)) {}

XOBRA_CCppThread::~XOBRA_CCppThread() {
  m_stopEvent.reset();
  m_finishedEvent.reset();
  m_action.reset();
}

void XOBRA_CCppThread::Start() {
  XOBRA_EVENT finished = m_finishedEvent;
  if (!finished || !m_stopEvent) return;  // stopped: never started again
  if (!finished->IsSet()) return;         // a body is running
  finished->Reset();

  // The body holds the thread: through a shared pointer from Start until
  // Run returns when the thread is held by shared pointers, else by plain
  // pointer (its owner keeps it alive until Stop). It drops that hold and
  // then sets its own copy of the finished event, so Stop may close the
  // thread's handle as soon as it is set.
  std::shared_ptr<XOBRA_CCppThread> hold = weak_from_this().lock();
  XOBRA_CCppThread* raw = this;
  auto body = [hold = std::move(hold), raw, finished](const platform::Ref<platform::AsyncAction>&) mutable {
    {
      std::shared_ptr<XOBRA_CCppThread> self = std::move(hold);
      XOBRA_CCppThread* thread = self ? self.get() : raw;
      try {
        thread->Run();
      } catch (const platform::Exception&) {
        // A platform exception ends the body quietly.
      }
    }
    finished->Set();
  };

  try {
    m_action = platform::threading::ThreadPool::RunAsync(platform::threading::WorkItemHandler(body));
  } catch (...) {
    finished->Set();
    throw;
  }
  // Any other exception that escaped the body ends the work item with
  // Error; the body did not set the finished event then, so this does.
  m_action->Completed([finished](const platform::Ref<platform::AsyncAction>&, platform::AsyncStatus status) {
    if (status == platform::AsyncStatus::Error) finished->Set();
  });
}

void XOBRA_CCppThread::Stop() {
  if (m_stopEvent) m_stopEvent->Set();
  if (m_finishedEvent) XOBRA_WaitForSingleObject(m_finishedEvent, XOBRA_INFINITE);
  m_stopEvent.reset();
  m_finishedEvent.reset();
}
