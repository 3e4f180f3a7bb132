// The lock-screen tasks: each run performs the session step and ends
// without using the session; Cancel does nothing.
#pragma once

#include "Umbrel/task_frame.h"

namespace Umbrel {

class CAddedToLockScreenTask final : public CTask {
 public:
  void Run(const platform::Ref<platform::background::BackgroundTaskInstance>& taskInstance) override;
  void Cancel(const platform::Ref<platform::Object>& sender, std::int32_t reason) override;
  platform::String GetRuntimeClassName() const override { return u"Umbrel.CAddedToLockScreenTask"; }
};

class CRemovedFromLockScreenTask final : public CTask {
 public:
  void Run(const platform::Ref<platform::background::BackgroundTaskInstance>& taskInstance) override;
  void Cancel(const platform::Ref<platform::Object>& sender, std::int32_t reason) override;
  platform::String GetRuntimeClassName() const override { return u"Umbrel.CRemovedFromLockScreenTask"; }
};

}  // namespace Umbrel
