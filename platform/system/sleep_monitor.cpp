/*
 * Runs a worker thread that turns logind's sleep signals into handler calls and holds the delay
 * lock as an open descriptor. The worker connects, takes a lock, then loops: close the locks of
 * completed suspensions, process the bus, take a new lock if asked, publish the state and wait.
 * The bus and lock descriptors belong to the worker alone, while flags, reason text and finished
 * suspension numbers are shared under `lock`. A completion on another thread queues its number and
 * writes the eventfd to wake the worker.
 */
#include "platform/system/sleep_monitor.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/system/bus_connection.h"

namespace platform::system {

namespace {

constexpr const char* kLogin1 = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";

std::string ErrnoText(int negative_errno) { return std::strerror(-negative_errno); }

// Closing the descriptor is what gives a delay lock back to logind. The -1 makes a repeated call
// harmless.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// Must be owned by a shared_ptr, as OnPrepareForSleep hands out weak references to it.
struct SleepMonitor::Impl : std::enable_shared_from_this<Impl> {
  Impl(Options o, Handlers h, Ref<ui::CoreDispatcher> d)
      : options(std::move(o)), handlers(std::move(h)), ui(std::move(d)) {}

  Options options;
  Handlers handlers;
  Ref<ui::CoreDispatcher> ui;

  // Shared with callers, under `lock`.
  mutable std::mutex lock;
  mutable std::condition_variable changed;
  bool stop = false;
  bool attempted = false;  // the first connection attempt has ended
  bool listening = false;
  // True while the worker handles a round; WaitIdle watches it.
  bool busy = false;
  // A copy for other threads, which may not read the worker's descriptors.
  bool holds_lock = false;
  std::string why;
  std::deque<std::uint64_t> releases;  // suspensions whose args completed
  int wake_fd = -1;
  std::thread worker;

  // Worker thread only.
  sd_bus* bus = nullptr;
  int lock_fd = -1;     // the delay lock held for the next sleep
  int sleep_fd = -1;    // the lock of the sleep being prepared, until its args complete
  // Number of the latest suspension, used to tell a late completion from the current one.
  std::uint64_t suspension = 0;
  // Set by the resume signal, acted on by Run after the bus has been processed.
  bool want_lock = false;

  void Run();
  bool Connect();
  void TakeLock();
  void Publish();
  void Wake() const {
    std::uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(wake_fd, &one, sizeof one);
  }
  void OnPrepareForSleep(bool starting);
  void Raise(std::function<void()> call);
  static int OnSignal(sd_bus_message* m, void* self, sd_bus_error* error);
};

SleepMonitor::SleepMonitor(Options options, Handlers handlers, Ref<ui::CoreDispatcher> ui)
    : impl_(std::make_shared<Impl>(std::move(options), std::move(handlers), std::move(ui))) {
  impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl_->wake_fd < 0) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->why = "no wake-up descriptor: " + ErrnoText(-errno);
    // No worker will run, so this keeps WaitConnected from waiting out its time.
    impl_->attempted = true;
    return;
  }
  Impl* impl = impl_.get();
  impl_->worker = std::thread([impl] { impl->Run(); });
}

// The eventfd is closed after the join because the worker waits on it. With no dispatcher the
// handlers run on the worker, so they must not destroy the monitor: the thread would join itself.
SleepMonitor::~SleepMonitor() {
  {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->stop = true;
  }
  if (impl_->wake_fd >= 0) impl_->Wake();
  if (impl_->worker.joinable()) impl_->worker.join();
  if (impl_->wake_fd >= 0) ::close(impl_->wake_fd);
  impl_->wake_fd = -1;
}

bool SleepMonitor::WaitConnected(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> g(impl_->lock);
  // The result of the wait can be ignored: `listening` stays false until the attempt has ended.
  impl_->changed.wait_for(g, timeout, [this] { return impl_->attempted; });
  return impl_->listening;
}

bool SleepMonitor::HoldsDelayLock() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->holds_lock;
}

bool SleepMonitor::WaitIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> g(impl_->lock);
  return impl_->changed.wait_for(g, timeout,
                                 [this] { return impl_->attempted && !impl_->busy && impl_->releases.empty(); });
}

std::string SleepMonitor::Why() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->why;
}

void SleepMonitor::Impl::Run() {
  const bool ok = Connect();
  if (ok) TakeLock();
  {
    std::lock_guard<std::mutex> g(lock);
    attempted = true;
    listening = ok;
    holds_lock = lock_fd >= 0;
    changed.notify_all();
  }
  if (!ok) {
    if (bus) bus = sd_bus_flush_close_unref(bus);
    return;
  }
  for (;;) {
    std::deque<std::uint64_t> done;
    {
      std::lock_guard<std::mutex> g(lock);
      if (stop) break;
      // Emptying the queue and setting `busy` under one lock leaves no moment where WaitIdle sees
      // no releases while their locks are still open.
      done.swap(releases);
      busy = true;
    }
    // A suspension that completed lets its sleep go on.
    for (std::uint64_t id : done) {
      // If suspension 1 never completed and sleep 2 has begun, a late 1 does not match 2, and the
      // lock for sleep 2 stays held.
      if (id == suspension) CloseFd(sleep_fd);
    }
    const bool broken = !ProcessBusConnection(bus);
    if (want_lock && !broken) {
      want_lock = false;
      TakeLock();
    }
    // Comes before `busy` is cleared, so whoever returns from WaitIdle reads the current lock
    // state.
    Publish();
    if (broken) {
      // logind's bus went away: nothing will be announced any more.
      std::lock_guard<std::mutex> g(lock);
      listening = false;
      why = "the system bus closed the connection";
      busy = false;
      changed.notify_all();
      break;
    }
    {
      std::lock_guard<std::mutex> g(lock);
      busy = false;
      changed.notify_all();
      if (stop) break;
      // A completion that arrived during this round is handled without waiting, for example when a
      // handler ran on this very thread.
      if (!releases.empty()) continue;
    }
    if (!WaitForBusOrWake(bus, wake_fd)) break;
  }
  CloseFd(sleep_fd);
  CloseFd(lock_fd);
  Publish();
  if (bus) bus = sd_bus_flush_close_unref(bus);
  std::lock_guard<std::mutex> g(lock);
  busy = false;
  changed.notify_all();
}

// `bus` is set only on success. The null slot argument ties the signal match to the life of the
// connection.
bool SleepMonitor::Impl::Connect() {
  sd_bus* b = nullptr;
  int r = OpenBusConnection(options.bus_address, BusKind::System, &b);
  // The daemon delivers the signal only when logind's connection sent it.
  if (r >= 0) {
    r = sd_bus_match_signal(b, nullptr, kLogin1, kManagerPath, kManagerInterface, "PrepareForSleep",
                            &Impl::OnSignal, this);
  }
  if (r < 0) {
    if (b) sd_bus_flush_close_unref(b);
    std::lock_guard<std::mutex> g(lock);
    why = "system bus unreachable: " + ErrnoText(r);
    return false;
  }
  bus = b;
  return true;
}

void SleepMonitor::Impl::TakeLock() {
  // A lock still in hand is kept, so a repeated resume does not ask for a second.
  if (lock_fd >= 0) return;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus, &call, kLogin1, kManagerPath, kManagerInterface, "Inhibit");
  if (r >= 0) r = sd_bus_message_append(call, "ssss", "sleep", options.who.c_str(), options.why.c_str(), "delay");
  if (r >= 0) {
    // sd-bus counts in microseconds: 5000 ms becomes 5000000.
    r = sd_bus_call(bus, call, static_cast<std::uint64_t>(options.call_timeout.count()) * 1000u, &error, &reply);
  }
  sd_bus_message_unref(call);
  int fd = -1;
  if (r >= 0) r = sd_bus_message_read(reply, "h", &fd);
  if (r >= 0) {
    // The descriptor belongs to the reply: keep a copy of our own.
    lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // Puts a failed copy on the same negative-errno path as the bus errors.
    if (lock_fd < 0) r = -errno;
  }
  if (r < 0) {
    std::string reason = error.name ? std::string(error.name) : ErrnoText(r);
    std::lock_guard<std::mutex> g(lock);
    why = "no delay lock: " + reason;  // the events are raised all the same
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
}

void SleepMonitor::Impl::Publish() {
  std::lock_guard<std::mutex> g(lock);
  // Both count, as the lock moves from `lock_fd` to `sleep_fd` while a sleep is prepared.
  holds_lock = lock_fd >= 0 || sleep_fd >= 0;
  changed.notify_all();
}

// Without a dispatcher the call runs on the worker and holds up its loop until it returns.
void SleepMonitor::Impl::Raise(std::function<void()> call) {
  if (ui) {
    ui->RunAsync(ui::CoreDispatcherPriority::Normal, std::move(call));
  } else {
    call();
  }
}

void SleepMonitor::Impl::OnPrepareForSleep(bool starting) {
  if (starting) {
    // The lock now holds this sleep back until its suspension completes.
    CloseFd(sleep_fd);
    // Moving the lock leaves `lock_fd` free for the next one. With no lock held this stores -1,
    // and the event is still raised.
    sleep_fd = lock_fd;
    lock_fd = -1;
    const std::uint64_t id = ++suspension;
    // A weak reference, so a deferral completed after the monitor is gone does nothing.
    std::weak_ptr<Impl> weak = weak_from_this();
    auto args = make<SuspendingEventArgs>([weak, id] {
      if (auto self = weak.lock()) {
        {
          std::lock_guard<std::mutex> g(self->lock);
          self->releases.push_back(id);
        }
        self->Wake();
      }
    });
    auto handler = handlers.suspending;
    Raise([handler, args] {
      // The destructor reports the return even if the handler throws or is empty. With one
      // deferral the count goes 1, 2, back to 1 here, and 0 at Complete, which releases the lock.
      struct Returned {
        const Ref<SuspendingEventArgs>& args;
        ~Returned() { args->HandlersReturned(); }
      } returned{args};
      if (handler) handler(args);
    });
    return;
  }
  // The system is up again: a suspension that never completed has nothing
  // left to hold back, and the next sleep needs a lock of its own.
  CloseFd(sleep_fd);
  // The blocking Inhibit call is left to Run, outside the signal callback.
  want_lock = true;
  auto handler = handlers.resuming;
  Raise([handler] {
    if (handler) handler();
  });
}

int SleepMonitor::Impl::OnSignal(sd_bus_message* m, void* self, sd_bus_error*) {
  // An int, because sd-bus stores a "b" value as an int, not a C++ bool.
  int starting = 0;
  if (sd_bus_message_read(m, "b", &starting) < 0) return 0;
  static_cast<Impl*>(self)->OnPrepareForSleep(starting != 0);
  return 0;
}

}  // namespace platform::system
