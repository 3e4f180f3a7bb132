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

// Opens a client connection to `address`; null on failure.
sd_bus* Connect(const std::string& address, int* error) {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  // A round trip proves that the daemon answers.
  if (r >= 0) {
    const char* unique = nullptr;
    r = sd_bus_get_unique_name(bus, &unique);
  }
  if (r < 0) {
    if (bus) sd_bus_flush_close_unref(bus);
    *error = r;
    return nullptr;
  }
  return bus;
}

// The value of a variant as text (types the hints use).
int ReadVariantText(sd_bus_message* m, std::string* out) {
  char type = 0;
  const char* contents = nullptr;
  int r = sd_bus_message_peek_type(m, &type, &contents);
  if (r <= 0 || type != 'v' || !contents) return r < 0 ? r : -EINVAL;
  r = sd_bus_message_enter_container(m, 'v', contents);
  if (r < 0) return r;
  switch (contents[0]) {
    case 'b': {
      int b = 0;
      r = sd_bus_message_read_basic(m, 'b', &b);
      *out = b ? "true" : "false";
      break;
    }
    case 's': {
      const char* s = nullptr;
      r = sd_bus_message_read_basic(m, 's', &s);
      *out = s ? s : "";
      break;
    }
    case 'i': {
      std::int32_t i = 0;
      r = sd_bus_message_read_basic(m, 'i', &i);
      *out = std::to_string(i);
      break;
    }
    case 'u': {
      std::uint32_t u = 0;
      r = sd_bus_message_read_basic(m, 'u', &u);
      *out = std::to_string(u);
      break;
    }
    case 'y': {
      std::uint8_t y = 0;
      r = sd_bus_message_read_basic(m, 'y', &y);
      *out = std::to_string(y);
      break;
    }
    default:
      r = sd_bus_message_skip(m, contents);
      *out = std::string("<") + contents + ">";
      break;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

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
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{kDaemon, "--config-file=" + config, "--nofork", "--nopidfile"},
      (folder_.Path() / "daemon.log").string());
  int error = 0;
  for (int i = 0; i < 250; ++i) {  // at most ~5 s
    if (::access(socket.c_str(), F_OK) == 0) {
      if (sd_bus* bus = Connect(address_, &error)) {
        sd_bus_flush_close_unref(bus);
        ok_ = true;
        return;
      }
    }
    if (!process_->Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  why_ = "dbus-daemon did not come up";
}

TestSessionBus::~TestSessionBus() = default;

NotificationTestServer::NotificationTestServer(const std::string& bus_address) {
  int error = 0;
  bus_ = Connect(bus_address, &error);
  if (!bus_) {
    why_ = std::string("cannot connect to the bus: ") + std::strerror(-error);
    return;
  }
  static const sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &OnNotify, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("ActionInvoked", "us", 0),
      SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
      SD_BUS_VTABLE_END,
  };
  int r = sd_bus_add_object_vtable(bus_, &slot_, kPath, kInterface, kVtable, this);
  if (r >= 0) r = sd_bus_request_name(bus_, kName, 0);
  if (r < 0) {
    why_ = std::string("cannot serve the notification name: ") + std::strerror(-r);
    return;
  }
  ok_ = true;
  thread_ = std::thread([this] { Serve(); });
}

NotificationTestServer::~NotificationTestServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> g(lock_);
  if (slot_) sd_bus_slot_unref(slot_);
  if (bus_) sd_bus_flush_close_unref(bus_);
}

void NotificationTestServer::Serve() {
  while (!stop_) {
    pollfd fd{-1, 0, 0};
    {
      std::lock_guard<std::mutex> g(lock_);
      for (int i = 0; i < 1000; ++i) {
        if (sd_bus_process(bus_, nullptr) <= 0) break;
      }
      fd.fd = sd_bus_get_fd(bus_);
      int events = sd_bus_get_events(bus_);
      fd.events = static_cast<short>(events < 0 ? POLLIN : events);
    }
    ::poll(&fd, 1, 20);
  }
}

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
  call.app_name = app;
  call.icon = icon;
  call.summary = summary;
  call.body = body;
  r = sd_bus_message_enter_container(m, 'a', "s");
  if (r < 0) return r;
  const char* action = nullptr;
  while ((r = sd_bus_message_read(m, "s", &action)) > 0) call.actions.emplace_back(action);
  if (r < 0) return r;
  r = sd_bus_message_exit_container(m);
  if (r < 0) return r;
  r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    r = sd_bus_message_read(m, "s", &key);
    if (r < 0) return r;
    std::string value;
    r = ReadVariantText(m, &value);
    if (r < 0) return r;
    call.hints[key] = value;
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
  }
  if (r < 0) return r;
  r = sd_bus_message_exit_container(m);
  if (r < 0) return r;
  r = sd_bus_message_read(m, "i", &call.expire_timeout);
  if (r < 0) return r;
  if (server->NotifyFails()) {
    return sd_bus_error_set(error, "org.freedesktop.Notifications.Error.Test", "refused by the test");
  }
  return sd_bus_reply_method_return(m, "u", server->RecordLocked(std::move(call)));
}

}  // namespace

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
  for (int waited = 0; waited <= timeout_ms; waited += 10) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (calls_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool NotificationTestServer::EmitActionInvoked(std::uint32_t id, const std::string& action_key) {
  std::lock_guard<std::mutex> g(lock_);
  if (!bus_) return false;
  int r = sd_bus_emit_signal(bus_, kPath, kInterface, "ActionInvoked", "us", id, action_key.c_str());
  if (r >= 0) r = sd_bus_flush(bus_);
  return r >= 0;
}

bool NotificationTestServer::EmitNotificationClosed(std::uint32_t id, std::uint32_t reason) {
  std::lock_guard<std::mutex> g(lock_);
  if (!bus_) return false;
  int r = sd_bus_emit_signal(bus_, kPath, kInterface, "NotificationClosed", "uu", id, reason);
  if (r >= 0) r = sd_bus_flush(bus_);
  return r >= 0;
}

}  // namespace velkin_test
