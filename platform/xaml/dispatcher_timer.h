// DispatcherTimer and the UI thread's time pump.
//
// A started timer ticks every Interval (100-ns ticks; Start again restarts
// the wait, Stop ends it) on the UI thread; a running timer is kept alive by
// the thread, as the platform does. Time is platform::Clock's monotonic
// clock: UiTimePump::Pump() (called by the program's UI loop, or by the test
// driver after it moves the clock) raises the ticks that are due, once each,
// in due order, then samples the running animations. A timer whose
// interval is zero ticks once per pump. UI thread only.
#pragma once

#include <vector>

#include "platform/core/platform.h"
#include "platform/xaml/value_types.h"

namespace platform::xaml {

class DispatcherTimer : public Object {
 public:
  DispatcherTimer() = default;
  ~DispatcherTimer() override = default;
  String GetRuntimeClassName() const override { return u"Windows.UI.Xaml.DispatcherTimer"; }
  TimeSpan Interval() const { return interval_; }
  void Interval(TimeSpan t) { interval_ = t; }
  bool IsEnabled() const { return enabled_; }
  void Start();
  void Stop();
  Event<Ref<Object>, Ref<Object>> Tick;
  // When the next tick is due (monotonic ticks), or -1 when stopped.
  std::int64_t DueTicks() const { return enabled_ ? due_ : -1; }

 private:
  friend class UiTimePump;
  TimeSpan interval_{};
  bool enabled_ = false;
  std::int64_t due_ = 0;
};

class UiTimePump {
 public:
  // Raises the due timer ticks and samples the animations at the clock's now.
  static void Pump();
  // The earliest moment a timer is due or an animation ends, or -1.
  static std::int64_t NextDueTicks();
  // Whether animations are running (the window then draws every frame).
  static bool HasAnimations();
  // Running timers (diagnostics and tests).
  static std::size_t RunningTimerCount();
  // Stops every timer and storyboard of the thread (tests start clean).
  static void StopAllForTest();
};

}  // namespace platform::xaml
