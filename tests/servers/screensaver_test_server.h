// A stand-in for the desktop's screen saver on a private test bus
// (TestSessionBus): owns "org.freedesktop.ScreenSaver" and serves Inhibit
// and UnInhibit at /org/freedesktop/ScreenSaver, as desktops do:
// - Inhibit(application, reason) answers the cookies 101, 102, ... and
//   holds the screen for its caller;
// - UnInhibit(cookie) from the caller that holds the cookie ends that hold
//   (another caller's, or an unknown cookie, changes nothing);
// - a hold also ends when its caller leaves the bus, which the stand-in
//   asks the bus daemon when HoldsInForce is read.
// Every call is recorded with its sender. A test switch makes Inhibit
// answer an error. One thread of its own serves the bus.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/servers/test_bus_service.h"

namespace velkin_test {

class ScreenSaverTestServer : public TestBusService {
 public:
  struct Call {
    std::string method;  // "Inhibit" or "UnInhibit"
    std::string sender;  // the caller's unique name
    std::string application, reason;  // Inhibit
    std::uint32_t cookie = 0;  // answered by Inhibit, given to UnInhibit
  };
  struct Hold {
    std::string sender;
    std::uint32_t cookie = 0;
  };

  explicit ScreenSaverTestServer(const std::string& bus_address);
  ~ScreenSaverTestServer();

  std::vector<Call> Calls() const;
  // Waits (at most `timeout_ms`) until `count` calls were recorded.
  bool WaitForCalls(std::size_t count, int timeout_ms = 5000) const;
  // The holds not ended by UnInhibit whose caller is still on the bus.
  std::vector<Hold> HoldsInForce() const;
  // Whether `unique_name` is connected to the bus (asked of the daemon).
  bool OnTheBus(const std::string& unique_name) const;
  // Inhibit answers the error "org.freedesktop.ScreenSaver.Error.Test".
  void RefuseInhibit(bool refuse) { refuse_ = refuse; }

  // For the bus handlers (server thread, lock held).
  bool InhibitRefused() const { return refuse_; }
  std::uint32_t InhibitLocked(Call call);
  void UnInhibitLocked(Call call);

 private:
  std::string address_;
  std::vector<Call> calls_;  // guarded by lock_
  std::vector<Hold> holds_;  // guarded by lock_
  std::uint32_t next_cookie_ = 101;
  std::atomic<bool> refuse_{false};
};

}  // namespace velkin_test
