/*
 * Wraps a platform dispatcher timer whose ticks are passed on through Ticked, and formats a count
 * of seconds as clock text.
 */
#include "GUI/calls/call_timer.h"

#include "core/runtime/text/xobra_string.h"

namespace GUI {

void CCallTimer::Start() {
  if (disposed_) return;
  // The handler is added only together with the new timer; adding it on every start would raise
  // Ticked several times a second. It is weak, so the timer does not keep this object alive.
  if (!timer_) {
    timer_ = platform::make<platform::xaml::DispatcherTimer>();
    tick_token_ = timer_->Tick.add_weak<CCallTimer>(
        platform::Ref<CCallTimer>(this),
        [](const platform::Ref<CCallTimer>& self, platform::Ref<platform::Object>,
           platform::Ref<platform::Object> args) { self->OnTick(args); });
    timer_->Interval(platform::xaml::TimeSpan{kInterval});
  }
  timer_->Start();
}

void CCallTimer::Stop() {
  if (timer_ && timer_->IsEnabled()) timer_->Stop();
}

void CCallTimer::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  Stop();
  Ticked.clear();
  if (timer_) timer_->Tick.remove(tick_token_);
  timer_ = nullptr;
}

void CCallTimer::OnTick(const platform::Ref<platform::Object>& args) {
  Ticked.invoke(platform::Ref<platform::Object>(this), args);
}

platform::String CallDurationText(std::uint32_t seconds) {
  // 3725 seconds give 1, 2 and 5, shown as "01:02:05"; 65 seconds give no hours, shown as "01:05".
  const std::uint32_t hours = seconds / 3600;
  const std::uint32_t minutes = (seconds / 60) % 60;
  const std::uint32_t rest = seconds % 60;
  XOBRA_CString text;
  if (hours > 0) {
    text.Format(u"%.2d:%.2d:%.2d", static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(rest));
  } else {
    text.Format(u"%.2d:%.2d", static_cast<int>(minutes), static_cast<int>(rest));
  }
  return text.ToPlatformString();
}

}  // namespace GUI
