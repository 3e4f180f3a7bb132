// A stable identifier of this installation on this device, in place of the
// platform's package-specific hardware token.
//
// token = SHA-256("velkin device token" 0x00 machine-id 0x00 salt), where
// machine-id is the system's /etc/machine-id (else /var/lib/dbus/machine-id;
// empty when neither holds one) and salt is 32 random bytes made once per
// installation and kept under the data root (system/installation_salt).
// The token stays the same as long as the installation's data is kept, and
// differs between devices and between installations; the machine id itself
// cannot be learnt from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform::system {

// The 32-byte token. Throws platform::Exception when the salt cannot be read
// or written.
std::vector<std::uint8_t> GetDeviceToken();

// Test control: read the machine id from this file instead (a file that does
// not exist means no machine id); nothing goes back to the system's files.
void SetMachineIdPathForTest(std::optional<std::filesystem::path> path);

}  // namespace platform::system
