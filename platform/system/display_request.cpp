#include "platform/system/display_request.h"

#include <systemd/sd-bus.h>

#include <mutex>

#include "platform/system/bus_connection.h"

namespace platform::system {
namespace {

std::mutex g_inhibitor_lock;
std::shared_ptr<ScreenInhibitor> g_inhibitor;

constexpr const char* kScreenSaverService = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";

// A call on the session bus's screen saver; false when there is no bus or
// no such service.
template <class Reply>
bool CallScreenSaver(const char* method, Reply&& read, const char* signature, auto... args) {
  sd_bus* bus = nullptr;
  if (OpenBusConnection({}, BusKind::Session, &bus) < 0 || bus == nullptr) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(bus, kScreenSaverService, kScreenSaverPath, kScreenSaverService, method, &error, &reply, signature, args...);
  bool ok = r >= 0;
  if (ok) ok = read(reply);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return ok;
}

}  // namespace

std::uint32_t SessionBusScreenInhibitor::Inhibit() {
  std::uint32_t cookie = 0;
  const bool held = CallScreenSaver(
      "Inhibit", [&](sd_bus_message* reply) { return sd_bus_message_read(reply, "u", &cookie) >= 0; }, "ss", "velkin",
      "call in progress");
  return held ? cookie : 0;  // 0: only recorded
}

void SessionBusScreenInhibitor::Release(std::uint32_t cookie) {
  if (cookie == 0) return;
  static_cast<void>(CallScreenSaver("UnInhibit", [](sd_bus_message*) { return true; }, "u", cookie));
}

std::shared_ptr<ScreenInhibitor> GetScreenInhibitor() {
  std::lock_guard<std::mutex> g(g_inhibitor_lock);
  if (!g_inhibitor) g_inhibitor = std::make_shared<SessionBusScreenInhibitor>();
  return g_inhibitor;
}

void SetScreenInhibitor(std::shared_ptr<ScreenInhibitor> inhibitor) {
  std::lock_guard<std::mutex> g(g_inhibitor_lock);
  g_inhibitor = std::move(inhibitor);
}

DisplayRequest::~DisplayRequest() = default;  // a forgotten hold is not released here

void DisplayRequest::RequestActive() {
  if (count_ == 0) {
    inhibitor_ = GetScreenInhibitor();
    cookie_ = inhibitor_->Inhibit();  // a refusal leaves the count at 0
  }
  ++count_;
}

void DisplayRequest::RequestRelease() {
  if (count_ == 0) return;
  if (--count_ == 0 && inhibitor_) {
    inhibitor_->Release(cookie_);
    cookie_ = 0;
    inhibitor_.reset();
  }
}

}  // namespace platform::system
