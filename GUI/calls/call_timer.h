// GUI::CCallTimer: the one-second clock of a connected call. Ticked (sender
// the timer, argument the platform tick argument) is raised on every tick;
// the call counts the seconds. The platform timer is made on the first
// start and kept for later starts. Disposal (explicit, or at the final
// release) runs once: stop, end Ticked, release the timer.
// UI thread only; failing platform calls throw the platform's exception.
#pragma once

#include <cstdint>

#include "GUI/app/typed_event.h"
#include "platform/core/object.h"
#include "platform/xaml/dispatcher_timer.h"

namespace GUI {

class CCallTimer : public platform::Object {
 public:
  // One second in 100-ns units.
  static constexpr std::int64_t kInterval = 10'000'000;

  CCallTimer() = default;
  ~CCallTimer() override { Dispose(); }
  platform::String GetRuntimeClassName() const override { return u"GUI.CCallTimer"; }

  void Start();
  // Stops the platform timer when one exists and runs.
  void Stop();
  void Dispose();
  bool IsDisposed() const { return disposed_; }
  const platform::Ref<platform::xaml::DispatcherTimer>& Timer() const { return timer_; }

  TypedEvent<platform::Ref<platform::Object>> Ticked;

 private:
  void OnTick(const platform::Ref<platform::Object>& args);

  platform::Ref<platform::xaml::DispatcherTimer> timer_;
  platform::EventRegistrationToken tick_token_{};
  bool disposed_ = false;
};

// "MM:SS" below an hour, else "HH:MM:SS" (hours grow past two digits), of
// `seconds` counted by a call.
platform::String CallDurationText(std::uint32_t seconds);

}  // namespace GUI
