#include "core/runtime/concurrency/message_queue.h"

#include <algorithm>
#include <chrono>
#include <thread>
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
//
// Posting links the message with one atomic exchange of m_last and then
// writes the link from the message before it; the consumer walks the links
// from m_first without any lock. A post counts itself in m_posted first, so
// m_posted - m_taken never undercounts what is listed.
//
// Sleeping: a consumer that finds the list empty sets m_consumerAsleep, looks
// at the list once more and only then waits on the stop event and the
// semaphore. A post links its message and then looks at the flag; the one
// post that clears it releases the semaphore. The exchange of m_last, the
// flag's store and both looks are sequentially consistent, so either the
// consumer's second look finds the new message or the post finds the flag
// set: no wake-up is lost. A release that comes after the consumer found the
// message anyway leaves a unit behind, which only makes a later wait return
// at once and look again.

namespace {

// The consumer brings m_takenHint up to date every this many takes.
constexpr std::uint64_t kTakenHintStep = 4096;
// Rounds a consumer looks again at an empty list before it sleeps: work
// handed over within a few microseconds is taken without a sleep and a
// wake-up.
constexpr int kEmptySpinRounds = 200;
// Rounds spent waiting for a half-done post before giving the processor
// away.
constexpr int kBusySpinRounds = 100;

using platform::sync::CpuRelax;

}  // namespace

XOBRA_CSemaphoreMessageQueue::XOBRA_CSemaphoreMessageQueue(XOBRA_CMessageExecutor* executor, XOBRA_EVENT stop_event)
    : XOBRA_CMessageQueue(executor, std::move(stop_event)),
      m_last(&m_placeholder),
      m_first(&m_placeholder),
      m_semaphore(XOBRA_CreateSemaphore(nullptr, 0, 1, nullptr)),
      m_placeholder(0u, nullptr, 0) {}

XOBRA_CSemaphoreMessageQueue::~XOBRA_CSemaphoreMessageQueue() {
  // No thread posts or takes any more: every link is complete.
  XOBRA_CMessage* message = m_first;
  m_first = &m_placeholder;
  m_last.store(&m_placeholder, std::memory_order_relaxed);
  while (message != nullptr) {
    XOBRA_CMessage* next = message->m_queueLink.next.load(std::memory_order_acquire);
    if (message != &m_placeholder) delete message;
    message = next;
  }
  m_placeholder.m_queueLink.next.store(nullptr, std::memory_order_relaxed);
}

std::size_t XOBRA_CSemaphoreMessageQueue::GetCount() const {
  // m_taken first: every take it counts follows the post that counted the
  // message in m_posted.
  const std::uint64_t taken = m_taken.load(std::memory_order_acquire);
  const std::uint64_t posted = m_posted.load(std::memory_order_acquire);
  const auto waiting = static_cast<std::int64_t>(posted - taken);
  if (waiting <= 0) return 0;
  // A refused post counts itself for a moment before it takes itself back.
  return static_cast<std::size_t>(std::min<std::int64_t>(waiting, kMaximumCount));
}

void XOBRA_CSemaphoreMessageQueue::Append(XOBRA_CMessage* message) {
  message->m_queueLink.next.store(nullptr, std::memory_order_relaxed);
  XOBRA_CMessage* before = m_last.exchange(message, std::memory_order_seq_cst);
  // Until this store the consumer cannot pass `before` (TryTake answers
  // kBusy), so `before` is still listed here.
  before->m_queueLink.next.store(message, std::memory_order_release);
}

XOBRA_CSemaphoreMessageQueue::Take XOBRA_CSemaphoreMessageQueue::TryTake(XOBRA_CMessage*& message) {
  XOBRA_CMessage* first = m_first;
  XOBRA_CMessage* next = first->m_queueLink.next.load(std::memory_order_acquire);
  if (first == &m_placeholder) {
    if (next == nullptr) {
      return m_last.load(std::memory_order_seq_cst) == &m_placeholder ? Take::kEmpty : Take::kBusy;
    }
    m_first = first = next;
    next = first->m_queueLink.next.load(std::memory_order_acquire);
  }
  if (next == nullptr) {
    // `first` may be the last message: a poster may still write its link.
    if (m_last.load(std::memory_order_seq_cst) != first) return Take::kBusy;
    // It is: list the placeholder behind it, then it can be handed out.
    Append(&m_placeholder);
    next = first->m_queueLink.next.load(std::memory_order_acquire);
    if (next == nullptr) return Take::kBusy;  // a post came in between; its link follows
  }
  m_first = next;
  // The next message was written by another thread: start fetching its
  // header and its call with the link while this one runs.
  __builtin_prefetch(next);
  __builtin_prefetch(&next->m_queueLink);
  message = first;
  return Take::kMessage;
}

bool XOBRA_CSemaphoreMessageQueue::MayHoldMessages() const {
  return m_first != &m_placeholder || m_last.load(std::memory_order_seq_cst) != &m_placeholder ||
         m_placeholder.m_queueLink.next.load(std::memory_order_seq_cst) != nullptr;
}

bool XOBRA_CSemaphoreMessageQueue::GetMessage(XOBRA_CMessage*& message, std::uint32_t timeout_ms) {
  if (!BindConsumer()) return false;
  int empty_rounds = 0;
  int busy_rounds = 0;
  bool have_deadline = false;
  std::chrono::steady_clock::time_point deadline;
  for (;;) {
    // The stop event first: a set stop event beats queued messages.
    if (platform::sync::Wait(GetStopEvent().get(), 0) == XOBRA_WAIT_OBJECT_0) return false;
    XOBRA_CMessage* taken = nullptr;
    const Take take = TryTake(taken);
    if (take == Take::kMessage) {
      const std::uint64_t count = m_taken.load(std::memory_order_relaxed) + 1;
      m_taken.store(count, std::memory_order_release);
      if (count % kTakenHintStep == 0) m_takenHint.store(count, std::memory_order_relaxed);
      message = taken;
      return true;
    }
    if (take == Take::kBusy) {
      // A message is listed, so even a take without waiting waits for the
      // poster to finish linking it.
      if (++busy_rounds < kBusySpinRounds) {
        CpuRelax();
      } else {
        std::this_thread::yield();
      }
      continue;
    }
    if (timeout_ms == 0) return false;
    if (empty_rounds < kEmptySpinRounds) {
      ++empty_rounds;
      CpuRelax();
      continue;
    }
    std::uint32_t wait_ms = XOBRA_INFINITE;
    if (timeout_ms != XOBRA_INFINITE) {
      const auto now = std::chrono::steady_clock::now();
      if (!have_deadline) {
        deadline = now + std::chrono::milliseconds(timeout_ms);
        have_deadline = true;
      }
      if (now >= deadline) return false;
      // Rounded up: the wait never ends before the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      wait_ms = static_cast<std::uint32_t>(std::min<std::int64_t>(left, XOBRA_INFINITE - 1));
    }
    m_consumerAsleep.store(true, std::memory_order_seq_cst);
    if (MayHoldMessages()) {
      m_consumerAsleep.store(false, std::memory_order_seq_cst);
      continue;
    }
    std::uint32_t wait;
    if (GetStopEvent()) {
      // The stop event first: the lowest signalled index wins.
      platform::sync::WaitObject* objects[2] = {GetStopEvent().get(), m_semaphore.get()};
      wait = platform::sync::WaitAny(std::span<platform::sync::WaitObject* const>(objects, 2), wait_ms);
      if (wait == XOBRA_WAIT_OBJECT_0) {
        m_consumerAsleep.store(false, std::memory_order_seq_cst);
        return false;
      }
      wait = wait == XOBRA_WAIT_OBJECT_0 + 1 ? XOBRA_WAIT_OBJECT_0 : wait;
    } else {
      wait = platform::sync::Wait(m_semaphore.get(), wait_ms);
    }
    m_consumerAsleep.store(false, std::memory_order_seq_cst);
    if (wait != XOBRA_WAIT_OBJECT_0) return false;  // the time-out
    empty_rounds = 0;
  }
}

bool XOBRA_CSemaphoreMessageQueue::PostMessage(XOBRA_CMessage* message) {
  if (message == nullptr) return false;
  const std::uint64_t before = m_posted.fetch_add(1, std::memory_order_relaxed);
  // m_takenHint never exceeds m_taken, so a list found below the limit
  // through it is below the limit; only near the limit is m_taken read.
  // The count is taken before the link, so the list never holds more than
  // the maximum; near it, a post racing a refused one may be refused too.
  if (static_cast<std::int64_t>(before - m_takenHint.load(std::memory_order_relaxed)) >= kMaximumCount &&
      static_cast<std::int64_t>(before - m_taken.load(std::memory_order_acquire)) >= kMaximumCount) {
    m_posted.fetch_sub(1, std::memory_order_relaxed);
    delete message;  // the queue owned it; refused, so it is dropped
    return false;
  }
  Append(message);
  if (m_consumerAsleep.load(std::memory_order_seq_cst) &&
      m_consumerAsleep.exchange(false, std::memory_order_seq_cst)) {
    m_semaphore->Release(1);
  }
  return true;
}
