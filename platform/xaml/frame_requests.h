// How the layer asks the window that shows it for frames and wake-ups,
// without knowing what draws it.
//
// A window installs its IFrameScheduler; the layer calls it when a
// storyboard starts (the window then draws frames from its frame clock,
// sampling the animations, until none runs) and when a DispatcherTimer
// starts or stops (the window moves its next wake-up to the earliest due
// tick), and when the tree records damage while none was waiting (the
// window then runs its loop's work once more and draws it). Without a scheduler (tests, the headless driver) the calls do
// nothing: the driver pumps time itself.
//
// Threading: the UI thread only (one scheduler per thread). Failures: none.
#pragma once

namespace platform::xaml {

class IFrameScheduler {
 public:
  virtual ~IFrameScheduler() = default;
  virtual void AnimationsStarted() = 0;
  virtual void TimersChanged() = 0;
  virtual void DamageRecorded() = 0;
};

class FrameRequests {
 public:
  // Installs `scheduler` for this thread (null removes it).
  static void Install(IFrameScheduler* scheduler);
  static IFrameScheduler* Installed();
  static void AnimationsStarted();
  static void TimersChanged();
  static void DamageRecorded();
};

}  // namespace platform::xaml
