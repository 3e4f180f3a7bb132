// The user-away task: with an internet connection profile whose level is
// 1..3 (a local-only or constrained connection passes too), the session
// step, then SendStatus with presence 0 (away) and the cancel event.
#pragma once

#include "Umbrel/task_frame.h"

namespace Umbrel {

class CUserAwayTask final : public CCancellableTask {
 public:
  void Run(const platform::Ref<platform::background::BackgroundTaskInstance>& taskInstance) override;
  platform::String GetRuntimeClassName() const override { return u"Umbrel.CUserAwayTask"; }
};

}  // namespace Umbrel
