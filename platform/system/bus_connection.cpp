/*
 * Gives a worker loop its three steps: open a connection, process what has arrived, then sleep
 * until the bus or another thread needs it. The caller owns the opened connection and repeats the
 * last two steps.
 */
#include "platform/system/bus_connection.h"

#include <poll.h>
#include <unistd.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>

namespace platform::system {

int OpenBusConnection(const std::string& address, BusKind kind, sd_bus** bus) {
  sd_bus* b = nullptr;
  int r = 0;
  if (address.empty()) {
    r = kind == BusKind::System ? sd_bus_open_system(&b) : sd_bus_open_user(&b);
  } else {
    r = sd_bus_new(&b);
    if (r >= 0) r = sd_bus_set_address(b, address.c_str());
    // Makes the connection greet the bus daemon on start, which a message bus requires of its
    // clients.
    if (r >= 0) r = sd_bus_set_bus_client(b, 1);
    if (r >= 0) r = sd_bus_start(b);
  }
  if (r < 0) {
    // Still null when creation itself failed. The caller's pointer stays untouched on failure.
    if (b) sd_bus_flush_close_unref(b);
    return r;
  }
  *bus = b;
  return 0;
}

bool ProcessBusConnection(sd_bus* bus) {
  // The cap returns control to the worker even under a steady stream of messages.
  for (int i = 0; i < 1000; ++i) {
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return false;
    if (r == 0) return true;
  }
  return true;
}

bool WaitForBusOrWake(sd_bus* bus, int wake_fd) {
  // poll skips a negative descriptor.
  pollfd fds[2] = {{wake_fd, POLLIN, 0}, {-1, 0, 0}};
  nfds_t count = 1;
  int timeout_ms = -1;
  if (bus) {
    int fd = sd_bus_get_fd(bus);
    int events = sd_bus_get_events(bus);
    if (fd >= 0 && events >= 0) {
      fds[1] = {fd, static_cast<short>(events), 0};
      count = 2;
    }
    std::uint64_t until = 0;
    // The bus has a deadline of its own (rare with blocking calls only):
    // look again soon instead of computing it against the clock.
    if (sd_bus_get_timeout(bus, &until) > 0 && until != UINT64_MAX) timeout_ms = 50;
  }
  int r = ::poll(fds, count, timeout_ms);
  if (r < 0 && errno != EINTR) return false;
  if (fds[0].revents & POLLIN) {
    std::uint64_t value = 0;
    // Reading resets the eventfd's counter; otherwise the next poll would return at once.
    [[maybe_unused]] auto rd = ::read(wake_fd, &value, sizeof value);
  }
  return true;
}

}  // namespace platform::system
