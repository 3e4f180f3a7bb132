// The queue of a core thread.
//
// XOBRA_CMessageQueue is the common base: a lock for derived queues, the
// consuming thread's stop event, the executor that runs messages, and the
// binding to the one thread that takes from it. XOBRA_CSemaphoreMessageQueue
// keeps the messages in a list linked through the messages themselves: any
// thread may post, without a lock; the first thread that takes from it
// becomes its only consumer; a set stop event ends delivery at once, even
// with messages left, and those are deleted unrun with the queue. The
// consumer sleeps on the stop event and a semaphore that posts release only
// while it sleeps.
//
// Ownership: PostMessage takes ownership of every non-null message; the
// message belongs to the queue until GetMessage hands it out (the taker then
// owns it) or DispatchMessage deletes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/runtime/concurrency/critical_section.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/wait_helpers.h"
#include "core/runtime/concurrency/xobra_message.h"
#include "core/runtime/concurrency/xobra_notifier.h"

class XOBRA_CMessageQueue : public XOBRA_CNotifier {
 public:
  // `stop_event` (the consuming thread's) and `executor` are not owned.
  XOBRA_CMessageQueue(XOBRA_CMessageExecutor* executor, XOBRA_EVENT stop_event);
  ~XOBRA_CMessageQueue() override;

  // Takes the next message into `message`; false (and `message` unchanged)
  // on the stop event, the time-out (milliseconds; XOBRA_INFINITE for no
  // limit) or when called from a thread other than the bound consumer.
  virtual bool GetMessage(XOBRA_CMessage*& message, std::uint32_t timeout_ms) = 0;
  // Runs the message through the executor, stores the executor's answer as
  // its result and deletes it; false only for a null message.
  virtual bool DispatchMessage(XOBRA_CMessage* message);
  // Queues `message` (taking ownership); false for a null message.
  virtual bool PostMessage(XOBRA_CMessage* message) = 0;
  // Posts a new message holding a copy of `call` with its flag byte set to
  // `flag`; false, posting nothing, for an empty function object.
  virtual bool PostFunctionWithFlag(const XOBRA_MessageFunction& call, std::uint8_t flag);
  // Posts a new message holding a copy of `call`; false for an empty one.
  virtual bool PostFunction(const XOBRA_MessageFunction& call);

  const XOBRA_EVENT& GetStopEvent() const { return m_stopEvent; }
  XOBRA_CMessageExecutor* GetExecutor() const { return m_executor; }
  // The consumer's thread id; 0 while no thread has taken from the queue.
  std::uint32_t GetConsumerThreadId() const { return m_consumerThreadId.load(std::memory_order_acquire); }
  // How many thread queues were constructed in the process before this one.
  std::uint32_t GetSerialNumber() const { return m_serialNumber; }

 protected:
  // Binds the queue to the calling thread on first use; false when it is
  // bound to another thread.
  bool BindConsumer();

  XOBRA_CCriticalSection m_lock;  // for derived queues that guard a list with a lock

 private:
  XOBRA_EVENT m_stopEvent;
  XOBRA_CMessageExecutor* m_executor;
  std::atomic<std::uint32_t> m_consumerThreadId{0};
  const std::uint32_t m_serialNumber;
};

class XOBRA_CSemaphoreMessageQueue : public XOBRA_CMessageQueue {
 public:
  // At most this many messages wait in one queue; a post beyond it is
  // refused (answers false and deletes the message).
  static constexpr std::int32_t kMaximumCount = 1000000;

  XOBRA_CSemaphoreMessageQueue(XOBRA_CMessageExecutor* executor, XOBRA_EVENT stop_event);
  // Deletes every message still queued without running it.
  ~XOBRA_CSemaphoreMessageQueue() override;

  bool GetMessage(XOBRA_CMessage*& message, std::uint32_t timeout_ms) override;
  bool PostMessage(XOBRA_CMessage* message) override;

  // Messages waiting (a snapshot while other threads post and take).
  std::size_t GetCount() const;

 private:
  enum class Take { kMessage, kEmpty, kBusy };

  // Links `message` behind the last one; any thread.
  void Append(XOBRA_CMessage* message);
  // Consumer only: unlinks the first message (kMessage), or finds the list
  // empty, or finds a post half done (kBusy: linked as the last message but
  // not yet reachable from the one before; the poster completes it within a
  // few instructions).
  Take TryTake(XOBRA_CMessage*& message);
  // Consumer only: true unless the list is empty.
  bool MayHoldMessages() const;

  // The list runs from m_first to m_last through each message's link. The
  // placeholder keeps the list from ever being empty: the consumer links it
  // behind the last message before handing that one out, so that no poster
  // can write into a message the consumer has handed out.
  //
  // Written by every post: the last message and the number of posts.
  alignas(64) std::atomic<XOBRA_CMessage*> m_last;
  std::atomic<std::uint64_t> m_posted{0};  // accepted posts (a refused one adds and takes back 1)
  // Read by every post, written seldom: whether the consumer sleeps (a post
  // that clears it releases the semaphore), and a value never above
  // m_taken, brought up to date every kTakenHintStep takes.
  alignas(64) std::atomic<bool> m_consumerAsleep{false};
  std::atomic<std::uint64_t> m_takenHint{0};
  // The consumer's own.
  alignas(64) XOBRA_CMessage* m_first;
  std::atomic<std::uint64_t> m_taken{0};  // messages handed out; written by the consumer only
  XOBRA_SEMAPHORE m_semaphore;            // wakes the sleeping consumer; at most 1 unit
  alignas(64) XOBRA_CMessage m_placeholder;
};
