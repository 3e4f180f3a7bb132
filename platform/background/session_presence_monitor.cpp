/*
 * Follows the lock and idle hints of the user's logind session and passes changes of presence to a
 * handler. The constructor starts a thread that connects, takes a first reading, settles the start
 * for WaitUntilListening, then alternates between dispatching bus messages and sleeping until the
 * bus or an eventfd wakes it. A signal only sets a flag; Report then reads both hints afresh and
 * compares the result with the last state. OnExternalPower stands apart, with a short-lived
 * connection of its own.
 */
#include "platform/background/session_presence_monitor.h"

#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/system/bus_connection.h"

namespace platform::background {

namespace {

constexpr const char* kLogin1 = "org.freedesktop.login1";
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/auto";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// Takes either sign, since sd-bus returns negative errno values while errno itself is positive:
// -111 and 111 give the same text.
std::string ErrnoText(int r) { return std::strerror(r < 0 ? -r : r); }

}  // namespace

// The handler and options are set before the thread starts and not changed after; bus belongs to
// the monitor thread. The mutex guards the fields from stop to why.
struct SessionPresenceMonitor::Impl {
  Handler handler;
  Options options;
  int wake_fd = -1;
  sd_bus* bus = nullptr;
  std::thread thread;
  std::optional<bool> reported;  // monitor thread only
  bool changed_seen = false;     // monitor thread only

  mutable std::mutex lock;
  std::condition_variable settled;
  bool stop = false;
  bool done_start = false;
  bool listening = false;
  std::string why;

  void Run();
  bool Connect();
  std::optional<bool> ReadPresent();
  void Report();
  // Ends the wait in WaitUntilListening whether the start worked or not. An empty reason leaves
  // why alone, so the text stored by ReadPresent survives Run's call.
  void Settle(bool ok, std::string reason) {
    std::lock_guard<std::mutex> g(lock);
    listening = ok;
    if (!reason.empty()) why = std::move(reason);
    done_start = true;
    settled.notify_all();
  }
  // The match names no object path, so a change of another session sets the flag too; Report then
  // finds the same state and stays quiet.
  static int OnPropertiesChanged(sd_bus_message* m, void* self, sd_bus_error*) {
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) >= 0 && interface != nullptr &&
        std::strcmp(interface, kSessionInterface) == 0) {
      static_cast<Impl*>(self)->changed_seen = true;
    }
    return 0;
  }
};

SessionPresenceMonitor::SessionPresenceMonitor(Handler handler, Options options)
    : impl_(std::make_shared<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->options = std::move(options);
  impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl_->wake_fd < 0) {
    impl_->Settle(false, "no wake-up descriptor: " + ErrnoText(errno));
    return;
  }
  impl_->thread = std::thread([impl = impl_] { impl->Run(); });
}

// Setting stop before writing the eventfd lets the woken thread find it at the top of its loop.
// The descriptor closes after the join, when the thread can no longer poll it. A thread cannot
// join itself, so the handler must not destroy the monitor.
SessionPresenceMonitor::~SessionPresenceMonitor() {
  {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->stop = true;
  }
  if (impl_->wake_fd >= 0) {
    const std::uint64_t one = 1;
    static_cast<void>(::write(impl_->wake_fd, &one, sizeof one));
  }
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->wake_fd >= 0) ::close(impl_->wake_fd);
}

bool SessionPresenceMonitor::WaitUntilListening(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> g(impl_->lock);
  impl_->settled.wait_for(g, timeout, [this] { return impl_->done_start; });
  return impl_->listening;
}

bool SessionPresenceMonitor::Listening() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->listening;
}

std::string SessionPresenceMonitor::Why() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->why;
}

bool SessionPresenceMonitor::Impl::Connect() {
  sd_bus* b = nullptr;
  int r = system::OpenBusConnection(options.bus_address, system::BusKind::System, &b);
  // Only logind's own announcements count.
  if (r >= 0) {
    // sd-bus takes microseconds: the default 5000 ms becomes 5,000,000.
    r = sd_bus_set_method_call_timeout(b, static_cast<std::uint64_t>(options.call_timeout.count()) * 1000u);
  }
  if (r >= 0) {
    r = sd_bus_match_signal(b, nullptr, kLogin1, nullptr, kProperties, "PropertiesChanged", &OnPropertiesChanged,
                            this);
  }
  if (r < 0) {
    if (b) sd_bus_flush_close_unref(b);
    Settle(false, "system bus unreachable: " + ErrnoText(r));
    return false;
  }
  bus = b;
  return true;
}

std::optional<bool> SessionPresenceMonitor::Impl::ReadPresent() {
  int hints[2] = {0, 0};
  const char* names[2] = {"LockedHint", "IdleHint"};
  for (int i = 0; i < 2; ++i) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_get_property_trivial(bus, kLogin1, kSessionPath, kSessionInterface, names[i], &error, 'b',
                                              &hints[i]);
    // Copied before sd_bus_error_free, which releases the name.
    const std::string reason = error.name ? std::string(error.name) : ErrnoText(r);
    sd_bus_error_free(&error);
    if (r < 0) {
      std::lock_guard<std::mutex> g(lock);
      why = std::string("no session state: ") + reason;
      return std::nullopt;
    }
  }
  // One set hint is enough for absence: locked 0 and idle 1 give false.
  return hints[0] == 0 && hints[1] == 0;
}

void SessionPresenceMonitor::Impl::Report() {
  // A failed reading keeps the last state and calls nobody. Readings of present, present, away,
  // away, present lead to two calls: false at the third and true at the fifth.
  const std::optional<bool> present = ReadPresent();
  if (!present) return;
  const bool first = !reported.has_value();
  if (reported == present) return;
  reported = present;
  if (first && *present) return;  // the host starts assuming presence
  if (handler) handler(*present);
}

void SessionPresenceMonitor::Impl::Run() {
  if (!Connect()) return;
  // The signal match is already in place, so a change during this first reading is queued, not
  // lost.
  Report();
  Settle(reported.has_value(), "");
  for (;;) {
    {
      std::lock_guard<std::mutex> g(lock);
      if (stop) break;
    }
    // Cleared before dispatch; however many signals one round handles, they cost one reading.
    changed_seen = false;
    const bool alive = system::ProcessBusConnection(bus);
    if (changed_seen) Report();
    if (!alive) {
      std::lock_guard<std::mutex> g(lock);
      listening = false;
      why = "the system bus closed the connection";
      break;
    }
    if (!system::WaitForBusOrWake(bus, wake_fd)) break;
  }
  sd_bus_flush_close_unref(bus);
  bus = nullptr;
}

bool OnExternalPower(const std::string& bus_address) {
  sd_bus* bus = nullptr;
  if (system::OpenBusConnection(bus_address, system::BusKind::System, &bus) < 0) return true;
  int on_mains = 1;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_set_method_call_timeout(bus, 2'000'000);
  if (r >= 0) {
    r = sd_bus_get_property_trivial(bus, kLogin1, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                    "OnExternalPower", &error, 'b', &on_mains);
  }
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return r < 0 || on_mains != 0;
}

}  // namespace platform::background
