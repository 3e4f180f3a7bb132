// The push-notification task: shows one text toast
// "CPushNotificationTask::Run" and ends. It reads nothing and runs no
// session step; its cancel event is never used.
#pragma once

#include "Umbrel/task_frame.h"

namespace Umbrel {

class CPushNotificationTask final : public CCancellableTask {
 public:
  static constexpr const char16_t* kToastText = u"CPushNotificationTask::Run";

  void Run(const platform::Ref<platform::background::BackgroundTaskInstance>& taskInstance) override;
  platform::String GetRuntimeClassName() const override { return u"Umbrel.CPushNotificationTask"; }
};

}  // namespace Umbrel
