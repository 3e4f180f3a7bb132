// Waits for an asynchronous operation of the network layer to complete.
#pragma once

#include <cstdint>

#include "platform/threading/async_operation.h"
#include "platform/threading/sync.h"

namespace net_test {

// True when `op` completes (in any status) within `ms` milliseconds.
template <class Op>
bool WaitFor(const platform::Ref<Op>& op, std::uint32_t ms = 5000) {
  auto done = platform::sync::Event::Create(true, false);
  op->Completed([done](const auto&, platform::AsyncStatus) { done->Set(); });
  return platform::sync::Wait(done, ms) == platform::sync::kWaitObject0;
}

}  // namespace net_test
