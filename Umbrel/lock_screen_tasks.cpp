/*
 * Both runs open the active session and release it when Run returns; a cancel does not interrupt
 * them.
 */
#include "Umbrel/lock_screen_tasks.h"

namespace Umbrel {

void CAddedToLockScreenTask::Run(const platform::Ref<platform::background::BackgroundTaskInstance>&) {
  // The local keeps session and container alive until the closing brace.
  CActiveSession active = OpenActiveSession();
}

void CAddedToLockScreenTask::Cancel(const platform::Ref<platform::Object>&, std::int32_t) {}

void CRemovedFromLockScreenTask::Run(const platform::Ref<platform::background::BackgroundTaskInstance>&) {
  CActiveSession active = OpenActiveSession();
}

void CRemovedFromLockScreenTask::Cancel(const platform::Ref<platform::Object>&, std::int32_t) {}

}  // namespace Umbrel
