/*
 * Numbers threads from 1 as each first asks.
 */
#include "platform/threading/thread_id.h"

#include <atomic>

namespace platform::threading {

std::uint32_t CurrentThreadId() noexcept {
  static std::atomic<std::uint32_t> next{1};
  // Needs only atomicity, not ordering, hence relaxed.
  thread_local const std::uint32_t id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
}

}  // namespace platform::threading
