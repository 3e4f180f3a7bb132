#include "platform/system/display_request.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/system/bus_connection.h"

namespace platform::system {
namespace {

std::mutex g_inhibitor_lock;
std::shared_ptr<ScreenInhibitor> g_inhibitor;

constexpr const char* kScreenSaverService = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";

}  // namespace

SessionBusScreenInhibitor::SessionBusScreenInhibitor(Options options) : options_(std::move(options)) {}

SessionBusScreenInhibitor::~SessionBusScreenInhibitor() {
  std::lock_guard<std::mutex> g(lock_);
  Disconnect();  // leaving the bus ends any hold left
}

bool SessionBusScreenInhibitor::Connect() {
  if (bus_ != nullptr) return true;
  sd_bus* bus = nullptr;
  if (OpenBusConnection(options_.bus_address, BusKind::Session, &bus) < 0 || bus == nullptr) return false;
  const auto timeout_us = std::chrono::duration_cast<std::chrono::microseconds>(options_.call_timeout).count();
  if (timeout_us > 0) sd_bus_set_method_call_timeout(bus, static_cast<std::uint64_t>(timeout_us));
  bus_ = bus;
  return true;
}

void SessionBusScreenInhibitor::Disconnect() {
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
  bus_ = nullptr;
  cookies_.clear();
}

std::uint32_t SessionBusScreenInhibitor::Inhibit() {
  std::lock_guard<std::mutex> g(lock_);
  // A connection that broke (the bus went away and came back) took its
  // holds with it; it is replaced once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!Connect()) return 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_, kScreenSaverService, kScreenSaverPath, kScreenSaverService, "Inhibit", &error,
                               &reply, "ss", "velkin", "call in progress");
    std::uint32_t cookie = 0;
    if (r >= 0) r = sd_bus_message_read(reply, "u", &cookie);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (r >= 0 && cookie != 0) {
      cookies_.push_back(cookie);
      return cookie;
    }
    if (sd_bus_is_open(bus_) > 0) break;  // no such service, or it refused
    Disconnect();
  }
  if (cookies_.empty()) Disconnect();
  return 0;  // only recorded
}

void SessionBusScreenInhibitor::Release(std::uint32_t cookie) {
  if (cookie == 0) return;
  std::lock_guard<std::mutex> g(lock_);
  const auto it = std::find(cookies_.begin(), cookies_.end(), cookie);
  if (it == cookies_.end() || bus_ == nullptr) return;  // not ours, or gone with its connection
  cookies_.erase(it);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // A failed UnInhibit is left to the close below: the hold ends with the
  // connection.
  static_cast<void>(sd_bus_call_method(bus_, kScreenSaverService, kScreenSaverPath, kScreenSaverService, "UnInhibit",
                                       &error, nullptr, "u", cookie));
  sd_bus_error_free(&error);
  if (cookies_.empty()) Disconnect();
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
