/*
 * Launches a throwaway dbus-daemon and runs a notification service on it. The bus constructor
 * writes a configuration, spawns the daemon and polls until a client can connect; its address is
 * then given to the service, whose base class gets the vtable and starts serving last. A Notify
 * message reaches OnNotify through that vtable, is read field by field in wire order into a Call
 * and stored by RecordLocked. Test threads see the stored calls through Calls and WaitForCalls, so
 * lock_ guards the list between them and the serving thread.
 */
#include "tests/servers/notification_test_server.h"

#include <poll.h>
#include <unistd.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "tests/servers/real_proxies.h"

namespace velkin_test {

namespace {

constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

int OnNotify(sd_bus_message* m, void* self, sd_bus_error* error);

}  // namespace

TestSessionBus::TestSessionBus() {
  if (::access(kDaemon, X_OK) != 0) {
    why_ = "dbus-daemon is not installed";
    return;
  }
  if (folder_.Path().empty()) {
    why_ = "no temporary folder";
    return;
  }
  const auto socket = (folder_.Path() / "bus").string();
  const auto config = (folder_.Path() / "bus.conf").string();
  // The same string goes into the listen element below, so clients and daemon name one socket.
  address_ = "unix:path=" + socket;
  {
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>"
        << address_
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }
  // With --nofork the daemon stays the direct child, so Running and the final kill act on the
  // daemon itself.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{kDaemon, "--config-file=" + config, "--nofork", "--nopidfile"},
      (folder_.Path() / "daemon.log").string());
  int error = 0;
  for (int i = 0; i < 250; ++i) {  // at most ~5 s
    // The socket file alone does not prove that the daemon answers, so a probe client must connect
    // too; it is closed at once.
    if (::access(socket.c_str(), F_OK) == 0) {
      if (sd_bus* bus = OpenTestBusClient(address_, &error)) {
        sd_bus_flush_close_unref(bus);
        ok_ = true;
        return;
      }
    }
    // A daemon that has already exited ends the wait early instead of using up all the rounds.
    if (!process_->Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  why_ = "dbus-daemon did not come up";
}

// Defined here because ChildProcess is only declared in the header. process_ is the last member,
// so the daemon is stopped before folder_ is destroyed.
TestSessionBus::~TestSessionBus() = default;

namespace {

const sd_bus_vtable kNotificationVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &OnNotify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ActionInvoked", "us", 0),
    SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

NotificationTestServer::NotificationTestServer(const std::string& bus_address)
    : TestBusService(bus_address, kName, kPath, kInterface, kNotificationVtable, this) {
  // Called in the body, when calls_ and next_id_ are initialised, because the handler uses them
  // from another thread.
  StartServing();
}

// Must run before the members go away; the base destructor would come too late for a handler still
// appending to calls_.
NotificationTestServer::~NotificationTestServer() { StopServing(); }

namespace {

int OnNotify(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto* server = static_cast<NotificationTestServer*>(self);
  NotificationTestServer::Call call;
  const char* app = nullptr;
  const char* icon = nullptr;
  const char* summary = nullptr;
  const char* body = nullptr;
  int r = sd_bus_message_read(m, "susss", &app, &call.replaces_id, &icon, &summary, &body);
  if (r < 0) return r;
  // The pointers read above belong to the message, so the texts are copied.
  call.app_name = app;
  call.icon = icon;
  call.summary = summary;
  call.body = body;
  r = sd_bus_message_enter_container(m, 'a', "s");
  if (r < 0) return r;
  // Each read gives a positive value per element, 0 at the end of the array and a negative one on
  // error, hence the check after the loop.
  const char* action = nullptr;
  while ((r = sd_bus_message_read(m, "s", &action)) > 0) call.actions.emplace_back(action);
  if (r < 0) return r;
  r = sd_bus_message_exit_container(m);
  if (r < 0) return r;
  r = ReadOptionsText(m, &call.hints);
  if (r < 0) return r;
  r = sd_bus_message_read(m, "i", &call.expire_timeout);
  if (r < 0) return r;
  // Tested after the arguments are parsed but before recording: a refused call uses up no id and
  // does not show in Calls().
  if (server->NotifyFails()) {
    return sd_bus_error_set(error, "org.freedesktop.Notifications.Error.Test", "refused by the test");
  }
  return sd_bus_reply_method_return(m, "u", server->RecordLocked(std::move(call)));
}

}  // namespace

// Stamps the id before storing, so the first call gets 1 and the recorded id equals the one
// answered. The mutex is not recursive; do not lock it here.
std::uint32_t NotificationTestServer::RecordLocked(Call call) {
  // Serve() holds the lock while it processes the bus.
  call.id = next_id_++;
  calls_.push_back(std::move(call));
  return calls_.back().id;
}

std::vector<NotificationTestServer::Call> NotificationTestServer::Calls() const {
  std::lock_guard<std::mutex> g(lock_);
  return calls_;
}

bool NotificationTestServer::WaitForCalls(std::size_t count, int timeout_ms) const {
  // Entries are never removed, so `count` is a total since construction: after one call, wait for
  // 2 to see the next.
  return WaitLocked([&] { return calls_.size() >= count; }, timeout_ms);
}

bool NotificationTestServer::EmitActionInvoked(std::uint32_t id, const std::string& action_key) {
  return Emit(kPath, kInterface, "ActionInvoked", "us", id, action_key.c_str());
}

bool NotificationTestServer::EmitNotificationClosed(std::uint32_t id, std::uint32_t reason) {
  return Emit(kPath, kInterface, "NotificationClosed", "uu", id, reason);
}

}  // namespace velkin_test
