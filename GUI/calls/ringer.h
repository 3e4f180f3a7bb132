// GUI::CRinger: the ringing animation of one call. While started, a 250 ms
// DispatcherTimer counts TickCount up and raises Ticked (sender the ringer,
// argument the timer's tick argument); the call makes its contact announce
// its picture again on each tick, and GetFrameImage picks the picture the
// contact row shows: frames 0 to 3 in turn while the call is ringing
// (incoming), else a still (video, or voice and phone). The pictures come
// from one process-wide cache, so every row and every call shares them.
// UI thread only; failing platform calls throw the platform's exception.
#pragma once

#include <cstdint>

#include "GUI/app/typed_event.h"
#include "platform/core/object.h"
#include "platform/xaml/dispatcher_timer.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class CRinger : public platform::Object {
 public:
  using Image = platform::Ref<platform::xaml::media::imaging::BitmapImage>;
  // 250 ms in 100-ns units.
  static constexpr std::int64_t kInterval = 2'500'000;

  CRinger() = default;
  ~CRinger() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CRinger"; }

  // Creates the timer on the first start, then starts it; TickCount goes on.
  void Start();
  // Stops the timer when one was created.
  void Stop();

  std::int32_t TickCount() const { return tick_count_; }
  void TickCount(std::int32_t value) { tick_count_ = value; }
  // The timer; null before the first start.
  const platform::Ref<platform::xaml::DispatcherTimer>& Timer() const { return timer_; }

  // The picture of a call of `type` (0 voice, 1 video, 2 phone) in `state`:
  // ringing (state 1) shows frame TickCount, wrapping TickCount to 0 first
  // when it has reached 4; any other state shows the video still for type 1,
  // else the voice still.
  Image GetFrameImage(std::int32_t type, std::int32_t state);
  // The cached picture of one packaged address (made on first use).
  static Image CachedImage(const char16_t* uri);

  TypedEvent<platform::Ref<platform::Object>> Ticked;

 private:
  void OnTick(const platform::Ref<platform::Object>& args);

  std::int32_t tick_count_ = 0;
  platform::Ref<platform::xaml::DispatcherTimer> timer_;
};

}  // namespace GUI
