/*
 * Wraps a thread-pool timer so that it can be paused, restarted and ended without a late tick
 * reaching the handler. Start copies the current generation into the platform callback and every
 * stop raises it, so a tick already queued finds a mismatch and returns. The callback holds the
 * shared target weakly and does nothing once the timer object is gone.
 */
#include "core/p2p/call_timer.h"

#include <chrono>
#include <utility>

#include "platform/threading/thread_pool_timer.h"

namespace p2p {

// A period below 1 ms is raised to 1, so 0 or -5 both give 1.
CCallTimer::CCallTimer(std::int64_t periodMs, bool repeating, std::function<void()> handler)
    : periodMs_(periodMs < 1 ? 1 : periodMs), repeating_(repeating), target_(std::make_shared<Target>()) {
  target_->handler = std::move(handler);
}

CCallTimer::~CCallTimer() { Finish(); }

void CCallTimer::Start() {
  const State state = state_.load();
  if (state != Idle && state != Paused) return;
  std::uint64_t generation;
  {
    std::lock_guard<std::mutex> guard(target_->lock);
    if (!target_->handler) return;
    generation = target_->generation;
  }
  std::weak_ptr<Target> weak = target_;
  auto fire = [weak, generation](const platform::Ref<platform::threading::ThreadPoolTimer>&) {
    std::shared_ptr<Target> target = weak.lock();
    if (!target) return;
    // The handler runs under the target's lock, so Finish waits for it.
    std::lock_guard<std::mutex> guard(target->lock);
    if (target->generation != generation || !target->handler) return;
    target->handler();
  };
  const auto span = std::chrono::milliseconds(periodMs_);
  timer_ = repeating_ ? platform::threading::ThreadPoolTimer::CreatePeriodicTimer(fire, span)
                      : platform::threading::ThreadPoolTimer::CreateTimer(fire, span);
  state_.store(Running);
}

void CCallTimer::CancelPlatformTimer() {
  if (timer_) {
    timer_->Cancel();
    timer_ = nullptr;
  }
  // Taking the lock waits for a handler call in progress. The mutex is not recursive, so a handler
  // must not stop or finish its own timer.
  std::lock_guard<std::mutex> guard(target_->lock);
  ++target_->generation;
}

void CCallTimer::Stop() {
  if (state_.load() != Running) return;
  CancelPlatformTimer();
  // Firing does not change the state: a one-shot timer still reads Running after its tick until
  // Stop or Finish is called.
  state_.store(repeating_ ? Paused : Finished);
}

void CCallTimer::Finish() {
  CancelPlatformTimer();
  {
    std::lock_guard<std::mutex> guard(target_->lock);
    target_->handler = nullptr;
  }
  state_.store(Finished);
}

}  // namespace p2p
