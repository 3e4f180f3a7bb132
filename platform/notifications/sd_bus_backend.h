// SdBusNotificationBackend: sends toasts to the desktop's notification
// service (the well-known name "org.freedesktop.Notifications" on the
// session bus) with its Notify call, and hands the launch text of an
// activated toast to the launch handler (notifications.h).
//
// Notify: app name, no replaced id, the image path as icon (and the
// "image-path" hint), summary, body, the action "default" when the toast
// carries a launch text, the hint "suppress-sound" when the toast is silent
// ("sound-name" "message-new-instant" when it asks for its sound), and the
// service's default expiry.
// ActionInvoked: honoured only for the "default" action of an id that this
// backend got back from Notify, and only when the signal comes from the
// connection that answered that Notify. The id is forgotten then, and on
// NotificationClosed; at most kMaxPending ids are kept (oldest dropped).
//
// One worker thread owns the bus connection: Notify only queues (at most
// kMaxQueue waiting; more are dropped) and wakes it. The connection is made
// on the first notification and again after it broke. A bus that cannot be
// reached, a service that is missing or answers an error, and a queue that
// is full: the notification is dropped and NotificationLog::RecordDrop says
// why. Nothing throws out of Notify but std::bad_alloc.
// The destructor stops the worker (bounded by the call time-out).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/notifications/desktop_notification.h"

namespace platform::notifications {

class SdBusNotificationBackend final : public INotificationBackend {
 public:
  static constexpr std::size_t kMaxPending = 256;
  static constexpr std::size_t kMaxQueue = 64;

  struct Options {
    // The bus ("unix:path=..."); empty: the user's session bus.
    std::string bus_address;
    // The application name the service shows.
    std::string app_name = "velkin";
    // Longest wait for the service's answer to one Notify.
    std::chrono::milliseconds call_timeout{5000};
  };

  SdBusNotificationBackend();
  explicit SdBusNotificationBackend(Options options);
  ~SdBusNotificationBackend() override;
  SdBusNotificationBackend(const SdBusNotificationBackend&) = delete;
  SdBusNotificationBackend& operator=(const SdBusNotificationBackend&) = delete;

  void Notify(const DesktopNotification& notification) override;

  // Waits until every queued notification was sent or dropped and the
  // signals read so far were handled; false after `timeout`.
  bool WaitIdle(std::chrono::milliseconds timeout);
  // How many notifications the service accepted.
  std::size_t SentCount() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::notifications
