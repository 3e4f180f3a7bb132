/*
 * Runs a thread's timers from a thread-local list that holds a reference to each enabled one.
 * Start and Stop keep the list and the enabled flag in step. Pump raises what is due, then
 * advances the animations.
 */
#include "platform/xaml/dispatcher_timer.h"

#include <algorithm>

#include "platform/clock/clock.h"
#include "platform/xaml/frame_requests.h"
#include "platform/xaml/media/animation/animation.h"

namespace platform::xaml {
namespace {
std::vector<Ref<DispatcherTimer>>& Timers() {
  thread_local std::vector<Ref<DispatcherTimer>> timers;
  return timers;
}
}  // namespace

void DispatcherTimer::Start() {
  due_ = Clock::MonotonicTicks() + std::max<std::int64_t>(0, interval_.Duration);
  if (!enabled_) {
    enabled_ = true;
    Timers().emplace_back(this);
  }
  FrameRequests::TimersChanged();  // the window's next wake-up
}

void DispatcherTimer::Stop() {
  if (!enabled_) return;
  enabled_ = false;
  Ref<DispatcherTimer> keep(this);  // the list may hold the last reference
  std::erase_if(Timers(), [this](const Ref<DispatcherTimer>& t) { return t.get() == this; });
  FrameRequests::TimersChanged();  // the window's next wake-up
}

void UiTimePump::Pump() {
  const std::int64_t now = Clock::MonotonicTicks();
  // Handlers may start or stop timers, so the loop walks a copy.
  auto due = Timers();
  std::erase_if(due, [now](const Ref<DispatcherTimer>& t) { return !t->enabled_ || t->due_ > now; });
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->due_ < b->due_; });
  for (auto& t : due) {
    if (!t->enabled_ || t->due_ > now) continue;  // stopped or restarted by an earlier handler
    // Set before the handler runs, so a Stop or Start inside it has the last word. A timer due at
    // 1000 with interval 100, pumped at 1350, ticks once and is next due at 1450. The minimum of 1
    // puts a zero interval past this reading.
    t->due_ = now + std::max<std::int64_t>(1, t->interval_.Duration);
    t->Tick.invoke(Ref<Object>(t), nullptr);
  }
  media::animation::AnimationClock::Tick();
}

std::int64_t UiTimePump::NextDueTicks() {
  std::int64_t next = media::animation::AnimationClock::NextEventTicks();
  for (auto& t : Timers()) {
    if (t->enabled_ && (next < 0 || t->due_ < next)) next = t->due_;
  }
  return next;
}

bool UiTimePump::HasAnimations() { return media::animation::AnimationClock::HasActive(); }

std::size_t UiTimePump::RunningTimerCount() { return Timers().size(); }

void UiTimePump::StopAllForTest() {
  auto timers = Timers();
  for (auto& t : timers) t->Stop();
  media::animation::AnimationClock::StopAll();
}

}  // namespace platform::xaml
