// Whether the user is at the device, as logind tells it on the system bus:
// the user's session ("/org/freedesktop/login1/session/auto": the caller's
// session, else the user's display session) is present while neither
// "LockedHint" nor "IdleHint" is set. The monitor reads both at the start
// and again whenever logind announces a change of a session's properties,
// and calls its handler (on its own thread) with the state each time it
// differs from the last one reported (the first reading counts when the
// user is not present, since the host starts assuming presence).
// Without a system bus or logind it reports nothing (Listening is false).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform::background {

class SessionPresenceMonitor {
 public:
  struct Options {
    // The system bus's address; empty: $DBUS_SYSTEM_BUS_ADDRESS, else the
    // standard socket.
    std::string bus_address;
    std::chrono::milliseconds call_timeout{5000};
  };
  using Handler = std::function<void(bool present)>;

  SessionPresenceMonitor(Handler handler, Options options);
  explicit SessionPresenceMonitor(Handler handler) : SessionPresenceMonitor(std::move(handler), Options{}) {}
  // Stops the monitor's thread; no handler call runs after it returns.
  ~SessionPresenceMonitor();
  SessionPresenceMonitor(const SessionPresenceMonitor&) = delete;
  SessionPresenceMonitor& operator=(const SessionPresenceMonitor&) = delete;

  // Waits (at most `timeout`) until the monitor has connected and made its
  // first reading, or given up; true when it listens.
  bool WaitUntilListening(std::chrono::milliseconds timeout);
  bool Listening() const;
  std::string Why() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// Whether the device runs on mains power, as logind's "OnExternalPower"
// tells it; true when the bus, logind or the property is missing.
// `bus_address` as in SessionPresenceMonitor::Options.
bool OnExternalPower(const std::string& bus_address = "");

}  // namespace platform::background
