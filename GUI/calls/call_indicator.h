// GUI::CallIndicator: the ring animation of a ringing call. Four ring
// pictures (mpRing01..mpRing04, view "Controls/CallIndicator/CallIndicator.xaml"),
// exactly one lit at a time, moving on every 250 ms:
// - Start: makes the frame timer on first use (one timer, one tick handler
//   for the control's life), (re)starts it, lights ring 1 and sets the next
//   index to 1; the other rings keep their visibility.
// - a tick while running lights the ring at the index (others collapsed)
//   and moves the index on, wrapping after the fourth: 1, 2, 3, 4, 1, ...
// - Stop (only while running): collapses all rings and stops the timer.
// The timer holds the control weakly. UI thread only; a view whose parts
// have other types throws InvalidCastException out of the constructor.
#pragma once

#include <cstdint>
#include <vector>

#include "GUI/xaml/xaml_view.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/dispatcher_timer.h"

namespace GUI {

class CallIndicator : public XamlView<CallIndicator, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.CallIndicator";
  static constexpr std::int64_t kFrameInterval = 2'500'000;  // 100-ns units

  CallIndicator();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<CallIndicator>& Descriptor();

  void Start();
  void Stop();
  bool IsRunning() const { return running_; }

  // Tests: the frame timer (null before the first Start).
  const platform::Ref<platform::xaml::DispatcherTimer>& FrameTimer() const { return timer_; }

  platform::Ref<platform::xaml::controls::Image> mpRing01;
  platform::Ref<platform::xaml::controls::Image> mpRing02;
  platform::Ref<platform::xaml::controls::Image> mpRing03;
  platform::Ref<platform::xaml::controls::Image> mpRing04;

 private:
  void OnFrameTick();

  std::vector<platform::Ref<platform::xaml::controls::Image>> rings_;
  platform::Ref<platform::xaml::DispatcherTimer> timer_;
  std::size_t index_ = 0;
  bool running_ = false;
};

}  // namespace GUI
