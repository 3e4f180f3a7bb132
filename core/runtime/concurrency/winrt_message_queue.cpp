#include "core/runtime/concurrency/winrt_message_queue.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/threading/thread_id.h"

// Shared by the queue and its pending run requests. The queue's destructor
// cuts it, and waits for a message that another thread is dispatching right
// then (a message running on the destroying thread itself is not waited
// for: it is the caller).
struct XOBRA_CWinRTMessageQueue::Link {
  std::mutex lock;
  std::condition_variable idle;
  XOBRA_CWinRTMessageQueue* queue = nullptr;
  int dispatching = 0;
  std::uint32_t dispatching_thread = 0;
};

namespace {

// Owns a posted message until the UI thread takes it; a request that the
// dispatcher drops deletes its message.
struct PendingMessage {
  explicit PendingMessage(XOBRA_CMessage* m) : message(m) {}
  ~PendingMessage() { delete message; }
  PendingMessage(const PendingMessage&) = delete;
  PendingMessage& operator=(const PendingMessage&) = delete;
  XOBRA_CMessage* Take() { return std::exchange(message, nullptr); }
  XOBRA_CMessage* message;
};

}  // namespace

XOBRA_CWinRTMessageQueue::XOBRA_CWinRTMessageQueue(XOBRA_CMessageExecutor* executor,
                                                   platform::Ref<platform::ui::CoreDispatcher> dispatcher)
    : m_dispatcher(std::move(dispatcher)), m_executor(executor), m_link(std::make_shared<Link>()) {
  m_link->queue = this;
}

XOBRA_CWinRTMessageQueue::~XOBRA_CWinRTMessageQueue() {
  const std::uint32_t me = platform::threading::CurrentThreadId();
  std::unique_lock<std::mutex> lk(m_link->lock);
  m_link->queue = nullptr;
  m_link->idle.wait(lk, [&] { return m_link->dispatching == 0 || m_link->dispatching_thread == me; });
}

bool XOBRA_CWinRTMessageQueue::GetMessage(XOBRA_CMessage*&, std::uint32_t) { return false; }

bool XOBRA_CWinRTMessageQueue::DispatchMessage(XOBRA_CMessage* message) {
  if (message == nullptr) return false;
  std::int32_t result = m_executor != nullptr ? m_executor->Execute(message) : 0;
  message->SetResult(result);
  delete message;
  return true;
}

bool XOBRA_CWinRTMessageQueue::PostMessage(XOBRA_CMessage* message) {
  if (message == nullptr) return false;
  auto pending = std::make_shared<PendingMessage>(message);
  if (!m_dispatcher) return false;  // `pending` deletes the message
  std::shared_ptr<Link> link = m_link;
  m_dispatcher->RunAsync(platform::ui::CoreDispatcherPriority::Low, [link, pending] {
    XOBRA_CWinRTMessageQueue* queue;
    {
      std::lock_guard<std::mutex> g(link->lock);
      queue = link->queue;
      if (queue == nullptr) return;  // the queue is gone: the message is deleted unrun
      ++link->dispatching;
      link->dispatching_thread = platform::threading::CurrentThreadId();
    }
    // DispatchMessage touches nothing of the queue after the message ran, so
    // a message that destroys the queue is safe.
    queue->DispatchMessage(pending->Take());
    {
      std::lock_guard<std::mutex> g(link->lock);
      if (--link->dispatching == 0) link->dispatching_thread = 0;
    }
    link->idle.notify_all();
  });
  return true;
}

bool XOBRA_CWinRTMessageQueue::PostFunction(const XOBRA_MessageFunction& call) {
  if (!call) return false;
  return PostMessage(new XOBRA_CMessage(call));
}
