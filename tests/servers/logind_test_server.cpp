#include "tests/servers/logind_test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstring>

namespace velkin_test {

namespace {

constexpr const char* kName = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";
constexpr const char* kSession = "org.freedesktop.login1.Session";

int OnInhibit(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto* server = static_cast<LogindTestServer*>(self);
  const char* what = nullptr;
  const char* who = nullptr;
  const char* why = nullptr;
  const char* mode = nullptr;
  int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode);
  if (r < 0) return r;
  if (server->InhibitFails()) {
    return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "refused by the test");
  }
  const int fd = server->RecordLocked({what, who, why, mode});
  if (fd < 0) return -errno;
  r = sd_bus_reply_method_return(m, "h", fd);
  ::close(fd);  // the reply holds its own copy
  return r;
}

// A client connection to `address`; null on failure.
sd_bus* Open(const std::string& address, int* error) {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) {
    if (bus) sd_bus_flush_close_unref(bus);
    *error = r;
    return nullptr;
  }
  return bus;
}

}  // namespace

LogindTestServer::LogindTestServer(const std::string& bus_address) {
  int error = 0;
  bus_ = Open(bus_address, &error);
  if (!bus_) {
    why_ = std::string("cannot connect to the bus: ") + std::strerror(-error);
    return;
  }
  static const sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Inhibit", "ssss", "h", &OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
      SD_BUS_VTABLE_END,
  };
  int r = sd_bus_add_object_vtable(bus_, &slot_, kPath, kManager, kVtable, this);
  if (r >= 0) r = sd_bus_request_name(bus_, kName, 0);
  if (r < 0) {
    why_ = std::string("cannot serve the logind name: ") + std::strerror(-r);
    return;
  }
  ok_ = true;
  thread_ = std::thread([this] { Serve(); });
}

LogindTestServer::~LogindTestServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> g(lock_);
  if (slot_) sd_bus_slot_unref(slot_);
  if (bus_) sd_bus_flush_close_unref(bus_);
  for (int fd : read_ends_) ::close(fd);
}

void LogindTestServer::Serve() {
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

int LogindTestServer::RecordLocked(Inhibition inhibition) {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  inhibitions_.push_back(std::move(inhibition));
  read_ends_.push_back(fds[0]);
  return fds[1];
}

std::vector<LogindTestServer::Inhibition> LogindTestServer::Inhibitions() const {
  std::lock_guard<std::mutex> g(lock_);
  return inhibitions_;
}

std::size_t LogindTestServer::OpenLocks() const {
  std::lock_guard<std::mutex> g(lock_);
  std::size_t open = 0;
  for (int fd : read_ends_) {
    pollfd p{fd, POLLIN, 0};
    // Nothing is ever written: a read end that reports anything has hung up.
    if (::poll(&p, 1, 0) == 0) ++open;
  }
  return open;
}

bool LogindTestServer::WaitForOpenLocks(std::size_t count, int timeout_ms) const {
  for (int waited = 0; waited <= timeout_ms; waited += 10) {
    if (OpenLocks() == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool LogindTestServer::WaitForInhibitions(std::size_t count, int timeout_ms) const {
  for (int waited = 0; waited <= timeout_ms; waited += 10) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (inhibitions_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool LogindTestServer::EmitPrepareForSleep(bool starting) {
  std::lock_guard<std::mutex> g(lock_);
  if (!bus_) return false;
  int r = sd_bus_emit_signal(bus_, kPath, kManager, "PrepareForSleep", "b", starting ? 1 : 0);
  if (r >= 0) r = sd_bus_flush(bus_);
  return r >= 0;
}

bool LogindTestServer::EmitSessionSignal(const char* member) {
  std::lock_guard<std::mutex> g(lock_);
  if (!bus_) return false;
  int r = sd_bus_emit_signal(bus_, kSessionPath, kSession, member, "");
  if (r >= 0) r = sd_bus_flush(bus_);
  return r >= 0;
}

}  // namespace velkin_test
