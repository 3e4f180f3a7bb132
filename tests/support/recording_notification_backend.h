// A notification backend that keeps what it is given, for the tests of the
// toasts: Install() puts it in the process-wide backend slot and resets the
// platform's NotificationLog; the destructor puts the previous backend back.
// Guarded: Notify may come from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/notifications/desktop_notification.h"
#include "platform/notifications/notifications.h"

namespace velkin_test {

class RecordingNotificationBackend : public platform::notifications::INotificationBackend {
 public:
  void Notify(const platform::notifications::DesktopNotification& n) override {
    std::lock_guard<std::mutex> g(lock_);
    shown_.push_back(n);
  }
  std::vector<platform::notifications::DesktopNotification> Shown() const {
    std::lock_guard<std::mutex> g(lock_);
    return shown_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<platform::notifications::DesktopNotification> shown_;
};

// Installs a RecordingNotificationBackend for one scope (and a fresh log).
class ScopedNotificationBackend {
 public:
  ScopedNotificationBackend() : backend_(std::make_shared<RecordingNotificationBackend>()) {
    platform::notifications::NotificationLog::ResetForTest();
    previous_ = platform::notifications::SetNotificationBackend(backend_);
  }
  ~ScopedNotificationBackend() {
    platform::notifications::SetNotificationBackend(previous_);
    platform::notifications::SetLaunchHandler(nullptr);
    platform::notifications::NotificationLog::ResetForTest();
  }
  ScopedNotificationBackend(const ScopedNotificationBackend&) = delete;
  ScopedNotificationBackend& operator=(const ScopedNotificationBackend&) = delete;
  RecordingNotificationBackend& operator*() const { return *backend_; }
  RecordingNotificationBackend* operator->() const { return backend_.get(); }

 private:
  std::shared_ptr<RecordingNotificationBackend> backend_;
  std::shared_ptr<platform::notifications::INotificationBackend> previous_;
};

}  // namespace velkin_test
