// The user-present and status-polling tasks: the session step, then one
// call on the active session with the task's cancel event as the stop
// event (SendStatus with presence 1, or ValidateSession). The call's result
// is not looked at.
#pragma once

#include "Umbrel/task_frame.h"

namespace Umbrel {

class CUserPresentTask final : public CCancellableTask {
 public:
  void Run(const platform::Ref<platform::background::BackgroundTaskInstance>& taskInstance) override;
  platform::String GetRuntimeClassName() const override { return u"Umbrel.CUserPresentTask"; }
};

class CUserStatusPollingTask final : public CCancellableTask {
 public:
  void Run(const platform::Ref<platform::background::BackgroundTaskInstance>& taskInstance) override;
  platform::String GetRuntimeClassName() const override { return u"Umbrel.CUserStatusPollingTask"; }
};

}  // namespace Umbrel
