// XOBRA_CMessage: the unit of work that crosses threads in the core. It
// carries a bound call (a function object answering a 32-bit signed result)
// and, for code that posts and takes such messages itself, an id, a data
// pointer, a value and a flag byte. Queues and the executor never read the
// id, data, value or flag.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/runtime/concurrency/xobra_notifier.h"

using XOBRA_MessageFunction = std::function<std::int32_t()>;

// The id of the shutdown request that sessions post to their connection
// thread (with the flag byte set to 1).
inline constexpr std::uint32_t XOBRA_MESSAGE_ID_SHUTDOWN = 0x1000;

class XOBRA_CMessage : public XOBRA_CNotifier {
 public:
  // A message running `call` (id, data, value and flag 0).
  explicit XOBRA_CMessage(XOBRA_MessageFunction call);
  // A message without a call.
  XOBRA_CMessage(std::uint32_t id, void* data, std::int32_t value);
  ~XOBRA_CMessage() override;

  // Messages are made on one thread and deleted on another, many per
  // second; plain messages come from a recycling pool so that this does not
  // contend on the heap's locks. Derived messages use the heap.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;

  // True when the message has a call.
  virtual bool IsValid() const;
  // Runs the call and answers its result; 0 without a call.
  virtual std::int32_t Execute();

  std::int32_t GetResult() const { return m_result; }
  void SetResult(std::int32_t result) { m_result = result; }
  // 1 in every message.
  std::uint32_t GetReserved() const { return 1; }
  std::uint32_t GetId() const { return m_id; }
  void* GetData() const { return m_data; }
  std::int32_t GetValue() const { return m_value; }
  std::uint8_t GetFlag() const { return m_flag; }
  void SetFlag(std::uint8_t flag) { m_flag = flag; }
  const XOBRA_MessageFunction& GetCall() const { return m_call; }

 private:
  friend class XOBRA_CSemaphoreMessageQueue;

  // The link of a thread queue's list (the message posted after this one).
  // A copy of a message is in no list, so copying leaves it null.
  struct QueueLink {
    QueueLink() noexcept = default;
    QueueLink(const QueueLink&) noexcept {}
    QueueLink& operator=(const QueueLink&) noexcept { return *this; }
    std::atomic<XOBRA_CMessage*> next{nullptr};
  };

  // The call and the link side by side: a queue's consumer reads both.
  std::int32_t m_result = 0;  // the executor's answer, stored by DispatchMessage
  std::uint32_t m_id = 0;
  void* m_data = nullptr;
  std::int32_t m_value = 0;
  std::uint8_t m_flag = 0;
  XOBRA_MessageFunction m_call;
  QueueLink m_queueLink;
};
