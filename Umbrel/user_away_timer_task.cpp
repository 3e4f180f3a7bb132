/*
 * Reports the user as away once the stored activity stamp is old enough, through a session held
 * only for the run.
 */
#include "Umbrel/user_away_timer_task.h"

#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/settings/settings.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"

namespace Umbrel {

// Division drops the fraction: 899.9 s counts as 899, not away. Unsigned subtraction avoids signed
// overflow when `last` is far below zero.
bool CUserAwayTimerTask::IsAway(std::int64_t last, std::int64_t now) {
  if (now < last) return false;  // the clock went back: not an absence
  const auto elapsed = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(last);
  return elapsed / static_cast<std::uint64_t>(platform::Clock::kTicksPerSecond) >= kAwaySeconds;
}

// The stamp is tested before OpenActiveSession, so a recent one costs no container.
void CUserAwayTimerTask::Run(const platform::Ref<platform::background::BackgroundTaskInstance>&) {
  const XOBRA_EVENT& stop = RunEvent();
  std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings();
  if (!settings) return;
  platform::Ref<platform::Object> stored = settings->GetValue(kLastActivityTimeKey);
  if (!stored) return;
  const std::int64_t last = platform::unbox<std::int64_t>(stored);
  if (!IsAway(last, platform::Clock::NowTicks())) return;
  CActiveSession active = OpenActiveSession();
  if (!active) return;
  static_cast<void>(active->SendStatus(0, stop));
}

}  // namespace Umbrel
