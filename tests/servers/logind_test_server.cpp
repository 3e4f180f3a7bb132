/*
 * Answers Inhibit calls on a private bus and tracks the locks it hands out. Each call goes from
 * the vtable to OnInhibit, which has RecordLocked create a pipe, keeps the read end on the server
 * and sends the write end to the client. Counting open locks then means polling the read ends for
 * a hang-up. The handler and the waiting tests share the records under lock_.
 */
#include "tests/servers/logind_test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <systemd/sd-bus.h>

#include <cerrno>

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
  // sd-bus turns a negative return into an error reply to the caller.
  if (r < 0) return r;
  if (server->InhibitFails()) {
    return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "refused by the test");
  }
  // The four strings belong to the message, so they are copied into the record here.
  const int fd = server->RecordLocked({what, who, why, mode});
  if (fd < 0) return -errno;
  r = sd_bus_reply_method_return(m, "h", fd);
  ::close(fd);  // the reply holds its own copy
  return r;
}

const sd_bus_vtable kLogindVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", &OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

LogindTestServer::LogindTestServer(const std::string& bus_address)
    : TestBusService(bus_address, kName, kPath, kManager, kLogindVtable, this) {
  // Serving starts in the body, once the records that the handler fills have been constructed.
  StartServing();
}

LogindTestServer::~LogindTestServer() {
  // The handler must have stopped before the read ends are closed, or a late call could still add
  // one.
  StopServing();
  std::lock_guard<std::mutex> g(lock_);
  for (int fd : read_ends_) ::close(fd);
}

int LogindTestServer::RecordLocked(Inhibition inhibition) {
  int fds[2] = {-1, -1};
  // On failure nothing is recorded, and errno is left for OnInhibit to return.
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
  return OpenLocksLocked();
}

std::size_t LogindTestServer::OpenLocksLocked() const {
  std::size_t open = 0;
  for (int fd : read_ends_) {
    pollfd p{fd, POLLIN, 0};
    // Nothing is ever written: a read end that reports anything has hung up.
    if (::poll(&p, 1, 0) == 0) ++open;
  }
  return open;
}

bool LogindTestServer::WaitForOpenLocks(std::size_t count, int timeout_ms) const {
  // Uses the variant that does not lock, since lock_ is already held here. The count must match
  // exactly because locks come and go, whereas the recorded calls below just grow in number.
  return WaitLocked([&] { return OpenLocksLocked() == count; }, timeout_ms);
}

bool LogindTestServer::WaitForInhibitions(std::size_t count, int timeout_ms) const {
  return WaitLocked([&] { return inhibitions_.size() >= count; }, timeout_ms);
}

bool LogindTestServer::EmitPrepareForSleep(bool starting) {
  // sd-bus takes a "b" argument as an int, hence 1 or 0.
  return Emit(kPath, kManager, "PrepareForSleep", "b", starting ? 1 : 0);
}

bool LogindTestServer::EmitSessionSignal(const char* member) { return Emit(kSessionPath, kSession, member, ""); }

}  // namespace velkin_test
