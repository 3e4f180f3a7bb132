/*
 * Each run fetches its cancel event, opens the active session and, if there is one, hands the
 * event to a single call on it.
 */
#include "Umbrel/presence_tasks.h"

#include "core/dispatcher/im/xobra_im.h"

namespace Umbrel {

void CUserPresentTask::Run(const platform::Ref<platform::background::BackgroundTaskInstance>&) {
  // Throws before any session is opened when the event is missing.
  const XOBRA_EVENT& stop = RunEvent();
  CActiveSession active = OpenActiveSession();
  if (!active) return;
  static_cast<void>(active->SendStatus(1, stop));
}

void CUserStatusPollingTask::Run(const platform::Ref<platform::background::BackgroundTaskInstance>&) {
  const XOBRA_EVENT& stop = RunEvent();
  CActiveSession active = OpenActiveSession();
  if (!active) return;
  static_cast<void>(active->ValidateSession(stop));
}

}  // namespace Umbrel
