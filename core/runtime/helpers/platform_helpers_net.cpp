// The device's IPv4 addresses. Kept apart from the other helpers so that
// code which uses only those does not link the network layer.
#include "core/runtime/helpers/platform_helpers.h"

#include "platform/net/network_information.h"

// --- local addresses ---

std::vector<XOBRA_LocalAddress> XOBRA_GetLocalAddresses() {
  using namespace platform::net;
  std::vector<XOBRA_LocalAddress> result;
  // Both lists are fetched once, before the loops, so each host is matched against the same set of
  // profiles.
  const std::vector<platform::Ref<ConnectionProfile>> profiles = NetworkInformation::GetConnectionProfiles();
  const std::vector<platform::Ref<HostName>> hosts = NetworkInformation::GetHostNames();
  for (const auto& host : hosts) {
    if (!host || host->Type() != HostNameType::Ipv4) continue;
    const auto info = host->IPInformation();
    if (!info || !info->NetworkAdapter()) continue;
    // The adapter GUID is what ties a host name to a profile. A host that carries no adapter was
    // skipped above because it cannot be matched.
    const platform::Guid adapterId = info->NetworkAdapter()->NetworkAdapterId();
    for (const auto& profile : profiles) {
      if (!profile || !profile->NetworkAdapter()) continue;
      if (profile->NetworkAdapter()->NetworkAdapterId() != adapterId) continue;
      XOBRA_LocalAddress entry;
      entry.profileName = profile->ProfileName();
      entry.address = host->RawName();
      entry.interfaceType = profile->NetworkAdapter()->IanaInterfaceType();
      entry.profile = profile;
      // Profiles without connectivity are left out. There is no break after a match, so an address
      // whose adapter has two connected profiles is listed twice, once under each profile name.
      if (profile->GetNetworkConnectivityLevel() > NetworkConnectivityLevel::None) result.push_back(std::move(entry));
    }
  }
  return result;
}
