// The few steps every sd-bus worker of the platform layer shares: opening a
// client connection (to a given address, or to the system or the user's
// session bus), running what the connection has read, and waiting until it
// has more or the worker's wake-up descriptor was written.
// Threading: the thread that owns the connection. Failures are answered as
// negative errno values or false; nothing throws.
#pragma once

#include <string>

struct sd_bus;

namespace platform::system {

enum class BusKind { System, Session };

// Opens a client connection to `address` ("unix:path=...") when it is not
// empty, else to the bus of `kind`. Answers 0 and sets *bus, or a negative
// errno.
int OpenBusConnection(const std::string& address, BusKind kind, sd_bus** bus);
// Runs the messages the connection has read (at most 1000); false when the
// connection broke.
bool ProcessBusConnection(sd_bus* bus);
// Waits until `bus` (may be null) has work or `wake_fd` (an eventfd) was
// written, and empties `wake_fd`; false when the wait itself failed.
bool WaitForBusOrWake(sd_bus* bus, int wake_fd);

}  // namespace platform::system
