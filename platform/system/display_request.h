// platform::system::DisplayRequest: keeps the screen on while a request is
// active. RequestActive counts up, RequestRelease counts down; the screen
// saver is held from the first active request to the last release.
// Releasing more than was requested does nothing.
//
// The hold goes through the installed ScreenInhibitor: by default the
// desktop's screen saver over the session bus (org.freedesktop.ScreenSaver,
// Inhibit / UnInhibit); without a session bus or without that service the
// hold is only recorded. An inhibitor that refuses throws the platform's
// exception out of RequestActive, and the count stays as it was.
// UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/object.h"

struct sd_bus;

namespace platform::system {

class ScreenInhibitor {
 public:
  virtual ~ScreenInhibitor() = default;
  // Holds the screen on; answers a cookie for Release. Throws on refusal.
  virtual std::uint32_t Inhibit() = 0;
  virtual void Release(std::uint32_t cookie) = 0;
};

// The desktop's screen saver over the session bus; without one, recorded
// (cookie 0). The screen saver drops a hold when its caller leaves the bus,
// so the connection that asked stays open while any hold is out: UnInhibit
// goes over it, and it closes after the last release (or with this object,
// which ends any hold left). A call waits at most `call_timeout`; a missing
// service answers at once. Guarded: any thread.
class SessionBusScreenInhibitor : public ScreenInhibitor {
 public:
  struct Options {
    std::string bus_address;  // empty: the user's session bus
    std::chrono::milliseconds call_timeout{2000};
  };
  explicit SessionBusScreenInhibitor(Options options);
  SessionBusScreenInhibitor() : SessionBusScreenInhibitor(Options{}) {}
  ~SessionBusScreenInhibitor() override;
  SessionBusScreenInhibitor(const SessionBusScreenInhibitor&) = delete;
  SessionBusScreenInhibitor& operator=(const SessionBusScreenInhibitor&) = delete;

  std::uint32_t Inhibit() override;
  void Release(std::uint32_t cookie) override;

 private:
  bool Connect();  // lock held
  void Disconnect();  // lock held

  Options options_;
  std::mutex lock_;
  sd_bus* bus_ = nullptr;  // open while a cookie is out
  std::vector<std::uint32_t> cookies_;  // answered and not yet released
};

std::shared_ptr<ScreenInhibitor> GetScreenInhibitor();
void SetScreenInhibitor(std::shared_ptr<ScreenInhibitor> inhibitor);

class DisplayRequest : public Object {
 public:
  DisplayRequest() = default;
  ~DisplayRequest() override;
  String GetRuntimeClassName() const override { return u"Windows.System.Display.DisplayRequest"; }

  void RequestActive();
  void RequestRelease();
  std::int32_t ActiveCount() const { return count_; }

 private:
  std::int32_t count_ = 0;
  std::uint32_t cookie_ = 0;
  std::shared_ptr<ScreenInhibitor> inhibitor_;
};

}  // namespace platform::system
