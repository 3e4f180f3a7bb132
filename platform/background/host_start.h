// Starting the background-task host when a registration is made: the user's
// service manager is asked to start "velkin-background.service" (D-Bus
// StartUnit on the user's bus, mode "replace"); where there is none, the
// host program beside the running program ("velkin-background") is started
// once per process, detached. The host itself keeps one instance per data
// root (HoldHostInstanceLock).
// Failures are not reported: registrations stand without a running host.
#pragma once

#include <filesystem>
#include <string>

namespace platform::background {

inline constexpr const char* kHostUnitName = "velkin-background.service";
inline constexpr const char* kHostProgramName = "velkin-background";

enum class HostStart { ServiceManager, Program, None };

// Asks for the host as above; how it was started. `bus_address` (tests): the
// user bus's address instead of the standard one.
HostStart RequestHostStart(const std::string& bus_address = "");

// The host's own lock on the data root ("system/background-host.lock"):
// false when another host holds it. The lock is held until the process ends.
bool HoldHostInstanceLock();

}  // namespace platform::background
