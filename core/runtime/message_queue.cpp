#include "core/runtime/message_queue.h"

#include <utility>

#include "platform/threading/thread_id.h"

namespace {
std::atomic<std::uint32_t> g_threadQueuesConstructed{0};
}  // namespace

// ---- XOBRA_CMessageQueue ----

XOBRA_CMessageQueue::XOBRA_CMessageQueue(XOBRA_CMessageExecutor* executor, XOBRA_EVENT stop_event)
    : m_stopEvent(std::move(stop_event)),
      m_executor(executor),
      m_serialNumber(g_threadQueuesConstructed.fetch_add(1, std::memory_order_relaxed)) {}

XOBRA_CMessageQueue::~XOBRA_CMessageQueue() = default;

bool XOBRA_CMessageQueue::BindConsumer() {
  const std::uint32_t me = platform::threading::CurrentThreadId();
  std::uint32_t bound = m_consumerThreadId.load(std::memory_order_acquire);
  if (bound != 0) return bound == me;
  if (m_consumerThreadId.compare_exchange_strong(bound, me, std::memory_order_acq_rel)) return true;
  return bound == me;
}

bool XOBRA_CMessageQueue::DispatchMessage(XOBRA_CMessage* message) {
  if (message == nullptr) return false;
  std::int32_t result = m_executor != nullptr ? m_executor->Execute(message) : 0;
  message->SetResult(result);
  delete message;
  return true;
}

bool XOBRA_CMessageQueue::PostFunctionWithFlag(const XOBRA_MessageFunction& call, std::uint8_t flag) {
  if (!call) return false;
  auto* message = new XOBRA_CMessage(call);
  message->SetFlag(flag);
  return PostMessage(message);
}

bool XOBRA_CMessageQueue::PostFunction(const XOBRA_MessageFunction& call) {
  if (!call) return false;
  return PostMessage(new XOBRA_CMessage(call));
}

// ---- XOBRA_CSemaphoreMessageQueue ----

XOBRA_CSemaphoreMessageQueue::XOBRA_CSemaphoreMessageQueue(XOBRA_CMessageExecutor* executor, XOBRA_EVENT stop_event)
    : XOBRA_CMessageQueue(executor, std::move(stop_event)),
      m_semaphore(XOBRA_CreateSemaphore(nullptr, 0, kMaximumCount, nullptr)) {}

XOBRA_CSemaphoreMessageQueue::~XOBRA_CSemaphoreMessageQueue() {
  std::deque<XOBRA_CMessage*> left;
  {
    XOBRA_CAutoCriticalSection guard(&m_lock);
    m_semaphore.reset();
    left.swap(m_taken);
    left.insert(left.end(), m_messages.begin(), m_messages.end());
    m_messages.clear();
    m_count.store(0, std::memory_order_release);
  }
  for (XOBRA_CMessage* message : left) delete message;
}

bool XOBRA_CSemaphoreMessageQueue::GetMessage(XOBRA_CMessage*& message, std::uint32_t timeout_ms) {
  if (!BindConsumer()) return false;
  std::uint32_t wait;
  if (GetStopEvent()) {
    // The stop event first: the lowest signalled index wins, so a set stop
    // event beats queued messages.
    platform::sync::WaitObject* objects[2] = {GetStopEvent().get(), m_semaphore.get()};
    wait = platform::sync::WaitAny(std::span<platform::sync::WaitObject* const>(objects, 2), timeout_ms);
    if (wait != XOBRA_WAIT_OBJECT_0 + 1) return false;
  } else {
    wait = platform::sync::Wait(m_semaphore.get(), timeout_ms);
    if (wait != XOBRA_WAIT_OBJECT_0) return false;
  }
  if (m_taken.empty()) {
    // Everything posted so far moves out under the lock at once; the next
    // takes need no lock until it is used up.
    XOBRA_CAutoCriticalSection guard(&m_lock);
    m_taken.swap(m_messages);
  }
  if (m_taken.empty()) return false;  // cannot happen: one unit per listed message
  message = m_taken.front();
  m_taken.pop_front();
  if (!m_taken.empty()) {
    // The next message was written by another thread: start fetching it now.
    const char* next = reinterpret_cast<const char*>(m_taken.front());
    __builtin_prefetch(next);
    __builtin_prefetch(next + 64);
  }
  m_count.fetch_sub(1, std::memory_order_acq_rel);
  return true;
}

bool XOBRA_CSemaphoreMessageQueue::PostMessage(XOBRA_CMessage* message) {
  if (message == nullptr) return false;
  bool full;
  {
    XOBRA_CAutoCriticalSection guard(&m_lock);
    // The semaphore's count never exceeds the number of listed messages, so
    // a list below the limit guarantees the release below cannot fail.
    full = m_count.load(std::memory_order_acquire) >= static_cast<std::size_t>(kMaximumCount);
    if (!full) {
      m_messages.push_back(message);
      m_count.fetch_add(1, std::memory_order_acq_rel);
    }
  }
  if (full) {
    delete message;  // the queue owned it; refused, so it is dropped
    return false;
  }
  m_semaphore->Release(1);
  return true;
}
