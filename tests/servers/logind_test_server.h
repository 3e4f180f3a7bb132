// A small stand-in for logind on a private bus (TestSessionBus), for the
// tests of the sleep monitor.
//
// It owns "org.freedesktop.login1" and serves, on "/org/freedesktop/login1",
// the method Manager.Inhibit(what, who, why, mode) -> h: each call is
// recorded and answered with the write end of a new pipe, whose read end
// the server keeps, so it sees when the client releases the lock (the read
// end hangs up once every copy of the write end is closed), as logind does.
// It emits Manager.PrepareForSleep(b) and, on a session object, the
// session's Lock and Unlock. A test switch makes Inhibit answer an error.
// One thread of its own serves the bus; the records are guarded.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/servers/test_bus_service.h"

namespace velkin_test {

class LogindTestServer : public TestBusService {
 public:
  struct Inhibition {
    std::string what, who, why, mode;
  };

  explicit LogindTestServer(const std::string& bus_address);
  ~LogindTestServer();

  std::vector<Inhibition> Inhibitions() const;
  // Locks handed out whose holder has not released them yet.
  std::size_t OpenLocks() const;
  // Waits (at most `timeout_ms`) until OpenLocks() is `count`.
  bool WaitForOpenLocks(std::size_t count, int timeout_ms = 5000) const;
  // Waits until `count` Inhibit calls were recorded.
  bool WaitForInhibitions(std::size_t count, int timeout_ms = 5000) const;

  bool EmitPrepareForSleep(bool starting);
  // The session's "Lock" or "Unlock" signal (no suspension).
  bool EmitSessionSignal(const char* member);
  void FailInhibit(bool fail) { fail_inhibit_ = fail; }

  // For the bus handler (server thread, lock held).
  bool InhibitFails() const { return fail_inhibit_; }
  // Records the call; answers the write end to hand out (-1 on failure).
  int RecordLocked(Inhibition inhibition);

 private:
  std::size_t OpenLocksLocked() const;

  std::vector<Inhibition> inhibitions_;  // guarded by lock_
  std::vector<int> read_ends_;           // guarded by lock_
  std::atomic<bool> fail_inhibit_{false};
};

}  // namespace velkin_test
