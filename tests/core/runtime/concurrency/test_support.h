// Helpers shared by the concurrency tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/runtime/concurrency/xobra_message.h"

namespace conc_test {

// A message that counts its destruction.
class CountedMessage : public XOBRA_CMessage {
 public:
  CountedMessage(XOBRA_MessageFunction call, std::atomic<int>* destroyed)
      : XOBRA_CMessage(std::move(call)), destroyed_(destroyed) {}
  CountedMessage(std::uint32_t id, std::atomic<int>* destroyed) : XOBRA_CMessage(id, nullptr, 0), destroyed_(destroyed) {}
  ~CountedMessage() override {
    if (destroyed_ != nullptr) destroyed_->fetch_add(1);
  }

 private:
  std::atomic<int>* destroyed_;
};

}  // namespace conc_test
