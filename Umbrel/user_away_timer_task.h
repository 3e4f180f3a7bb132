// The user-away timer task: when the program's last recorded activity
// ("last_app_activity_time", 100-ns ticks since 1601 as a 64-bit integer)
// is at least 900 s old, the session step, then SendStatus with presence 0
// and the cancel event. Nothing stored: nothing happens; a value of another
// type fails the run (invalid cast). A stamp later than now (the clock went
// back) counts as present, not as a long absence.
#pragma once

#include <cstdint>

#include "Umbrel/task_frame.h"

namespace Umbrel {

class CUserAwayTimerTask final : public CCancellableTask {
 public:
  static constexpr const char16_t* kLastActivityTimeKey = u"last_app_activity_time";
  static constexpr std::uint64_t kAwaySeconds = 900;

  void Run(const platform::Ref<platform::background::BackgroundTaskInstance>& taskInstance) override;
  platform::String GetRuntimeClassName() const override { return u"Umbrel.CUserAwayTimerTask"; }

  // Whether a stamp `last` (ticks) read at `now` (ticks) means away.
  static bool IsAway(std::int64_t last, std::int64_t now);
};

}  // namespace Umbrel
