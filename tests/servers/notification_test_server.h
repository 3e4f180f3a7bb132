// A private session bus and a desktop notification service on it, for the
// tests of the notification backend.
//
// TestSessionBus starts Debian's dbus-daemon with a configuration of its own
// (a socket in a temporary folder, no service activation, everything
// allowed) and stops it on destruction. Ok() is false (Why() says why) when
// the program is missing or did not come up.
//
// NotificationTestServer connects to such a bus, owns the well-known name
// "org.freedesktop.Notifications" and answers Notify with ids 1, 2, ...,
// recording each call's arguments (hints as text: booleans "true"/"false",
// numbers in decimal). It emits ActionInvoked and NotificationClosed on
// request. A test switch makes Notify answer an error. One thread of its own
// serves the bus; the recorded calls are guarded.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/servers/test_bus_service.h"
#include "tests/support/temp_folder.h"

namespace velkin_test {

class ChildProcess;

class TestSessionBus {
 public:
  TestSessionBus();
  ~TestSessionBus();
  TestSessionBus(const TestSessionBus&) = delete;
  TestSessionBus& operator=(const TestSessionBus&) = delete;
  bool Ok() const { return ok_; }
  const std::string& Why() const { return why_; }
  // "unix:path=..." of the bus.
  const std::string& Address() const { return address_; }

 private:
  TempFolder folder_;
  std::string address_;
  bool ok_ = false;
  std::string why_;
  std::unique_ptr<ChildProcess> process_;
};

class NotificationTestServer : public TestBusService {
 public:
  struct Call {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints;
    std::int32_t expire_timeout = 0;
    std::uint32_t id = 0;  // the id answered
  };

  explicit NotificationTestServer(const std::string& bus_address);
  ~NotificationTestServer();

  std::vector<Call> Calls() const;
  // Waits (at most `timeout_ms`) until `count` calls were recorded.
  bool WaitForCalls(std::size_t count, int timeout_ms = 5000) const;
  // Emits the service's signals; false when the bus refused.
  bool EmitActionInvoked(std::uint32_t id, const std::string& action_key);
  bool EmitNotificationClosed(std::uint32_t id, std::uint32_t reason);
  // Notify answers the error "org.freedesktop.Notifications.Error.Test".
  void FailNotify(bool fail) { fail_notify_ = fail; }

  // For the bus handler (on the server's thread, lock held): whether Notify
  // fails, and the recording of one call (answers its id).
  bool NotifyFails() const { return fail_notify_; }
  std::uint32_t RecordLocked(Call call);

 private:
  std::vector<Call> calls_;  // guarded by lock_
  std::uint32_t next_id_ = 1;
  std::atomic<bool> fail_notify_{false};
};

}  // namespace velkin_test
