/*
 * Answers the screen saver's two bus methods while keeping a log of calls and a list of holds for
 * a test to read. The base class's thread dispatches each message to a free function, which finds
 * the server through userdata, unpacks the arguments and hands a Call to the matching Locked
 * method. Those methods take no lock because the serving thread already holds lock_, whereas the
 * readers a test calls take it themselves.
 */
#include "tests/servers/screensaver_test_server.h"

#include <systemd/sd-bus.h>

#include <algorithm>

namespace velkin_test {
namespace {

constexpr const char* kName = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";

ScreenSaverTestServer::Call CallOf(sd_bus_message* m) {
  ScreenSaverTestServer::Call call;
  call.method = sd_bus_message_get_member(m);
  const char* sender = sd_bus_message_get_sender(m);
  call.sender = sender ? sender : "";
  return call;
}

int OnInhibit(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  auto* server = static_cast<ScreenSaverTestServer*>(userdata);
  auto call = CallOf(m);
  const char* application = nullptr;
  const char* reason = nullptr;
  int r = sd_bus_message_read(m, "ss", &application, &reason);
  // A negative return makes sd-bus answer with an error; a message that does not unpack is not
  // recorded.
  if (r < 0) return r;
  call.application = application;
  call.reason = reason;
  if (server->InhibitRefused()) {
    server->InhibitLocked(std::move(call));  // recorded, no hold
    // sd_bus_error_set returns a negative errno, so the caller gets this error instead of a
    // cookie.
    return sd_bus_error_set(error, "org.freedesktop.ScreenSaver.Error.Test", "refused by the test");
  }
  return sd_bus_reply_method_return(m, "u", server->InhibitLocked(std::move(call)));
}

// The reply is an empty success even when no hold matched; a test sees the difference in
// HoldsInForce.
int OnUnInhibit(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* server = static_cast<ScreenSaverTestServer*>(userdata);
  auto call = CallOf(m);
  int r = sd_bus_message_read(m, "u", &call.cookie);
  if (r < 0) return r;
  server->UnInhibitLocked(std::move(call));
  return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kScreenSaverVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ss", "u", &OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnInhibit", "u", "", &OnUnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

// Serving starts in the body, once calls_ and holds_ exist, because the handlers touch them from
// the other thread.
ScreenSaverTestServer::ScreenSaverTestServer(const std::string& bus_address)
    : TestBusService(bus_address, kName, kPath, kName, kScreenSaverVtable, this), address_(bus_address) {
  StartServing();
}

// The thread is joined here, before this class's members are destroyed; the base destructor would
// run too late for that.
ScreenSaverTestServer::~ScreenSaverTestServer() { StopServing(); }

// Accepted calls take 101, then 102; a refused one uses up no number, adds no hold and is logged
// with cookie 0.
std::uint32_t ScreenSaverTestServer::InhibitLocked(Call call) {
  if (!refuse_) {
    call.cookie = next_cookie_++;
    holds_.push_back({call.sender, call.cookie});
  }
  const std::uint32_t cookie = call.cookie;
  calls_.push_back(std::move(call));
  return cookie;
}

void ScreenSaverTestServer::UnInhibitLocked(Call call) {
  // Both fields must match: if one caller holds 101, UnInhibit(101) from another is logged but
  // leaves the hold in place.
  std::erase_if(holds_, [&](const Hold& h) { return h.cookie == call.cookie && h.sender == call.sender; });
  calls_.push_back(std::move(call));
}

std::vector<ScreenSaverTestServer::Call> ScreenSaverTestServer::Calls() const {
  std::lock_guard<std::mutex> g(lock_);
  return calls_;
}

bool ScreenSaverTestServer::WaitForCalls(std::size_t count, int timeout_ms) const {
  return WaitLocked([&] { return calls_.size() >= count; }, timeout_ms);
}

std::vector<ScreenSaverTestServer::Hold> ScreenSaverTestServer::HoldsInForce() const {
  std::vector<Hold> holds;
  {
    std::lock_guard<std::mutex> g(lock_);
    holds = holds_;
  }
  // Works on a copy with lock_ released, since each query is a blocking round trip; holds_ itself
  // is not pruned.
  std::erase_if(holds, [&](const Hold& h) { return !OnTheBus(h.sender); });
  return holds;
}

// Asks over a short-lived connection of its own, so bus_ is not involved. A failed connection or
// call also counts as not on the bus.
bool ScreenSaverTestServer::OnTheBus(const std::string& unique_name) const {
  int error = 0;
  sd_bus* bus = OpenTestBusClient(address_, &error);
  if (!bus) return false;
  sd_bus_error e = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int has = 0;
  int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", &e, &reply, "s", unique_name.c_str());
  if (r >= 0) r = sd_bus_message_read(reply, "b", &has);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&e);
  sd_bus_flush_close_unref(bus);
  return r >= 0 && has != 0;
}

}  // namespace velkin_test
