/*
 * Sends toasts from one worker thread so that callers do not wait for the bus. Notify queues a
 * copy and wakes the worker through an eventfd; Run takes the whole queue, sends it, handles
 * incoming signals and sleeps until the bus or the eventfd has something. The queue, the flags and
 * the sent counter are shared under the lock, while the bus and the pending table belong to the
 * worker, where the signal handlers run too. A toast with a launch text leaves a pending entry,
 * which an activation uses up or a close removes.
 */
#include "platform/notifications/sd_bus_backend.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/notifications/notifications.h"
#include "platform/system/bus_connection.h"

namespace platform::notifications {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

std::string ErrnoText(int negative_errno) { return std::strerror(-negative_errno); }

}  // namespace

struct SdBusNotificationBackend::Impl {
  explicit Impl(Options o) : options(std::move(o)) {}

  Options options;

  // Shared with callers, under `lock`.
  std::mutex lock;
  std::condition_variable idle;
  std::deque<DesktopNotification> queue;
  // True from the moment Run takes a batch until it is handled; without it WaitIdle would see the
  // empty queue and return during the sends.
  bool busy = false;
  bool stop = false;
  std::size_t sent = 0;
  int wake_fd = -1;
  std::thread worker;

  // Worker thread only.
  struct Pending {
    String launch;
    std::string sender;  // the unique name of the connection that answered Notify
  };
  sd_bus* bus = nullptr;
  std::map<std::uint32_t, Pending> pending;
  // Ids in the order they were remembered, for dropping the oldest. An id erased from pending
  // stays here until it reaches the front.
  std::deque<std::uint32_t> pending_order;

  void Run();
  bool Connect(std::string* why);
  void Disconnect();
  void Send(const DesktopNotification& n);
  // Handles what the bus has read; false when the connection broke.
  bool Process();
  void Remember(std::uint32_t id, Pending p);
  static int OnActionInvoked(sd_bus_message* m, void* self, sd_bus_error* error);
  static int OnClosed(sd_bus_message* m, void* self, sd_bus_error* error);
};

SdBusNotificationBackend::SdBusNotificationBackend() : SdBusNotificationBackend(Options{}) {}

SdBusNotificationBackend::SdBusNotificationBackend(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {
  impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl_->wake_fd < 0) {
    NotificationLog::RecordDrop("notification backend: no wake-up descriptor: " + ErrnoText(-errno));
    return;  // no worker: every notification is dropped
  }
  Impl* impl = impl_.get();
  // The raw pointer stays valid because the destructor joins the worker before impl_ is released.
  impl_->worker = std::thread([impl] { impl->Run(); });
}

SdBusNotificationBackend::~SdBusNotificationBackend() {
  {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->stop = true;
  }
  if (impl_->wake_fd >= 0) {
    std::uint64_t one = 1;
    // Wakes a sleeping worker, which would otherwise not notice stop. The descriptor is closed
    // after the join because the worker waits on it.
    [[maybe_unused]] auto w = ::write(impl_->wake_fd, &one, sizeof one);
  }
  if (impl_->worker.joinable()) impl_->worker.join();
  if (impl_->wake_fd >= 0) ::close(impl_->wake_fd);
}

void SdBusNotificationBackend::Notify(const DesktopNotification& notification) {
  {
    std::lock_guard<std::mutex> g(impl_->lock);
    if (!impl_->worker.joinable() || impl_->stop) {
      NotificationLog::RecordDrop("notification backend is not running");
      return;
    }
    // Counts waiting notifications only: while a taken batch of 64 is being sent, another 64 can
    // queue.
    if (impl_->queue.size() >= kMaxQueue) {
      NotificationLog::RecordDrop("notification queue is full");
      return;
    }
    impl_->queue.push_back(notification);
  }
  // An eventfd keeps its count, so a wake-up written before the worker starts waiting is not lost.
  std::uint64_t one = 1;
  [[maybe_unused]] auto w = ::write(impl_->wake_fd, &one, sizeof one);
}

bool SdBusNotificationBackend::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> g(impl_->lock);
  return impl_->idle.wait_for(g, timeout, [this] { return impl_->queue.empty() && !impl_->busy; });
}

std::size_t SdBusNotificationBackend::SentCount() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->sent;
}

void SdBusNotificationBackend::Impl::Run() {
  for (;;) {
    std::deque<DesktopNotification> work;
    {
      std::lock_guard<std::mutex> g(lock);
      if (stop) break;
      // Swapping empties the queue at once, so the sends run without the lock and callers can go
      // on queueing.
      work.swap(queue);
      busy = true;
    }
    for (const auto& n : work) Send(n);
    if (bus && !Process()) Disconnect();
    {
      std::lock_guard<std::mutex> g(lock);
      busy = false;
      if (queue.empty()) idle.notify_all();
      if (stop) break;
      // Something was queued during the sends, so go round again without sleeping.
      if (!queue.empty()) continue;
    }
    if (!platform::system::WaitForBusOrWake(bus, wake_fd)) break;
  }
  Disconnect();
  std::lock_guard<std::mutex> g(lock);
  for (std::size_t i = 0; i < queue.size(); ++i) NotificationLog::RecordDrop("notification backend stopped");
  queue.clear();
  busy = false;
  idle.notify_all();
}

bool SdBusNotificationBackend::Impl::Connect(std::string* why) {
  sd_bus* b = nullptr;
  int r = platform::system::OpenBusConnection(options.bus_address, platform::system::BusKind::Session, &b);
  if (r >= 0) {
    // No sender is filtered here; the handlers compare it with the connection that answered
    // Notify. Both matches are in place before the first Notify, so an early activation is not
    // missed.
    r = sd_bus_match_signal(b, nullptr, nullptr, kPath, kInterface, "ActionInvoked", &Impl::OnActionInvoked, this);
  }
  if (r >= 0) {
    r = sd_bus_match_signal(b, nullptr, nullptr, kPath, kInterface, "NotificationClosed", &Impl::OnClosed, this);
  }
  if (r < 0) {
    if (b) sd_bus_flush_close_unref(b);
    *why = "session bus unreachable: " + ErrnoText(r);
    return false;
  }
  bus = b;
  return true;
}

void SdBusNotificationBackend::Impl::Disconnect() {
  // sd_bus_flush_close_unref returns null, which tells the next Send to connect again. The pending
  // entries stay, so signals for earlier toasts can still be matched over the new connection.
  if (bus) bus = sd_bus_flush_close_unref(bus);
}

bool SdBusNotificationBackend::Impl::Process() { return platform::system::ProcessBusConnection(bus); }

void SdBusNotificationBackend::Impl::Send(const DesktopNotification& n) {
  std::string why;
  if (!bus && !Connect(&why)) {
    NotificationLog::RecordDrop(why);
    return;
  }
  sd_bus_message* m = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const bool has_launch = !n.launch.IsEmpty();
  // The steps below run only while r is not negative, so the first encoding error skips the rest
  // and reaches the single check after them.
  int r = sd_bus_message_new_method_call(bus, &m, kService, kPath, kInterface, "Notify");
  if (r >= 0) {
    r = sd_bus_message_append(m, "susss", options.app_name.c_str(), 0u, n.image_path.c_str(), n.summary.c_str(),
                              n.body.c_str());
  }
  if (r >= 0) r = has_launch ? sd_bus_message_append(m, "as", 2, "default", "Open") : sd_bus_message_append(m, "as", 0);
  // The hints dictionary is part of the call's signature and is written even when empty.
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
  // Silence wins: with both silent and has_audio set, suppress-sound goes out and sound-name does
  // not.
  if (r >= 0 && n.silent) r = sd_bus_message_append(m, "{sv}", "suppress-sound", "b", 1);
  if (r >= 0 && n.has_audio && !n.silent) {
    r = sd_bus_message_append(m, "{sv}", "sound-name", "s", "message-new-instant");
  }
  if (r >= 0 && !n.image_path.empty()) r = sd_bus_message_append(m, "{sv}", "image-path", "s", n.image_path.c_str());
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_append(m, "i", -1);
  if (r < 0) {
    NotificationLog::RecordDrop("notification not encoded: " + ErrnoText(r));
    sd_bus_message_unref(m);
    return;
  }
  // sd-bus counts in microseconds: the default 5000 ms becomes 5000000.
  const auto timeout_us = static_cast<std::uint64_t>(options.call_timeout.count()) * 1000u;
  r = sd_bus_call(bus, m, timeout_us, &error, &reply);
  sd_bus_message_unref(m);
  if (r < 0) {
    std::string reason = error.name ? std::string(error.name) : ErrnoText(r);
    if (error.message) reason += std::string(": ") + error.message;
    NotificationLog::RecordDrop("notification service refused or missing: " + reason);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    // Only a broken connection is dropped, to be made again by the next Send; a time-out or a
    // refusal by the service leaves it open.
    if (r == -ENOTCONN || r == -ECONNRESET || r == -EPIPE) Disconnect();
    return;
  }
  std::uint32_t id = 0;
  r = sd_bus_message_read(reply, "u", &id);
  const char* sender = sd_bus_message_get_sender(reply);
  // Pending copies the sender, as that text belongs to the reply released below.
  if (r >= 0 && has_launch && sender) Remember(id, Pending{n.launch, sender});
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  std::lock_guard<std::mutex> g(lock);
  ++sent;
}

void SdBusNotificationBackend::Impl::Remember(std::uint32_t id, Pending p) {
  // An id that is still pending keeps its place and takes the new launch text. With kMaxPending at
  // 256, the 257th id pushes out the first.
  if (pending.count(id) == 0) pending_order.push_back(id);
  pending[id] = std::move(p);
  while (pending_order.size() > kMaxPending) {
    pending.erase(pending_order.front());
    pending_order.pop_front();
  }
}

int SdBusNotificationBackend::Impl::OnActionInvoked(sd_bus_message* m, void* self, sd_bus_error*) {
  auto* impl = static_cast<Impl*>(self);
  std::uint32_t id = 0;
  const char* key = nullptr;
  if (sd_bus_message_read(m, "us", &id, &key) < 0 || !key) return 0;
  auto it = impl->pending.find(id);
  const char* sender = sd_bus_message_get_sender(m);
  // Ids are handed out by one service connection, so the same number from another sender is a
  // different toast.
  if (it == impl->pending.end() || !sender || it->second.sender != sender) return 0;
  if (std::strcmp(key, "default") != 0) return 0;
  // Taken out and erased before the handler is called, so a repeated signal for this toast finds
  // nothing.
  String launch = std::move(it->second.launch);
  impl->pending.erase(it);
  if (!DeliverLaunch(launch)) NotificationLog::RecordDrop("toast activated without a launch handler");
  return 0;
}

int SdBusNotificationBackend::Impl::OnClosed(sd_bus_message* m, void* self, sd_bus_error*) {
  auto* impl = static_cast<Impl*>(self);
  std::uint32_t id = 0;
  std::uint32_t reason = 0;
  if (sd_bus_message_read(m, "uu", &id, &reason) < 0) return 0;
  auto it = impl->pending.find(id);
  const char* sender = sd_bus_message_get_sender(m);
  if (it != impl->pending.end() && sender && it->second.sender == sender) impl->pending.erase(it);
  return 0;
}

}  // namespace platform::notifications
