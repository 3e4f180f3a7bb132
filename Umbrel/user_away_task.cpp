/*
 * Reports the user as away through a session that is opened for this one run and released when it
 * returns.
 */
#include "Umbrel/user_away_task.h"

#include "core/dispatcher/im/xobra_im.h"
#include "platform/net/network_information.h"

namespace Umbrel {

// The profile is checked before OpenActiveSession, so a run without a connection builds no
// container.
void CUserAwayTask::Run(const platform::Ref<platform::background::BackgroundTaskInstance>&) {
  const XOBRA_EVENT& stop = RunEvent();
  auto profile = platform::net::NetworkInformation::GetInternetConnectionProfile();
  if (!profile) return;
  const auto level = static_cast<std::int32_t>(profile->GetNetworkConnectivityLevel());
  if (level < 1 || level > 3) return;
  CActiveSession active = OpenActiveSession();
  if (!active) return;
  static_cast<void>(active->SendStatus(0, stop));
}

}  // namespace Umbrel
