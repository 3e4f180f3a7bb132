#include "tests/servers/test_bus_service.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstdarg>
#include <cstring>

namespace velkin_test {

sd_bus* OpenTestBusClient(const std::string& address, int* error) {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  // A round trip proves that the daemon answers.
  if (r >= 0) {
    const char* unique = nullptr;
    r = sd_bus_get_unique_name(bus, &unique);
  }
  if (r < 0) {
    if (bus) sd_bus_flush_close_unref(bus);
    *error = r;
    return nullptr;
  }
  return bus;
}

TestBusService::TestBusService(const std::string& address, const char* name, const char* path, const char* interface,
                               const sd_bus_vtable* vtable, void* userdata) {
  int error = 0;
  bus_ = OpenTestBusClient(address, &error);
  if (!bus_) {
    why_ = std::string("cannot connect to the bus: ") + std::strerror(-error);
    return;
  }
  int r = sd_bus_add_object_vtable(bus_, &slot_, path, interface, vtable, userdata);
  if (r >= 0) r = sd_bus_request_name(bus_, name, 0);
  if (r < 0) {
    why_ = std::string("cannot serve ") + name + ": " + std::strerror(-r);
    return;
  }
  ok_ = true;
}

TestBusService::~TestBusService() {
  StopServing();
  std::lock_guard<std::mutex> g(lock_);
  if (extra_slot_) sd_bus_slot_unref(extra_slot_);
  if (slot_) sd_bus_slot_unref(slot_);
  if (bus_) sd_bus_flush_close_unref(bus_);
}

bool TestBusService::AddObject(const char* path, const char* interface, const sd_bus_vtable* vtable, void* userdata) {
  if (!ok_ || extra_slot_ != nullptr) return false;
  return sd_bus_add_object_vtable(bus_, &extra_slot_, path, interface, vtable, userdata) >= 0;
}

void TestBusService::StartServing() {
  if (ok_ && !thread_.joinable()) thread_ = std::thread([this] { Serve(); });
}

void TestBusService::StopServing() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void TestBusService::Serve() {
  while (!stop_) {
    pollfd fd{-1, 0, 0};
    {
      std::lock_guard<std::mutex> g(lock_);
      for (int i = 0; i < 1000; ++i) {
        if (sd_bus_process(bus_, nullptr) <= 0) break;
      }
      fd.fd = sd_bus_get_fd(bus_);
      int events = sd_bus_get_events(bus_);
      fd.events = static_cast<short>(events < 0 ? POLLIN : events);
    }
    ::poll(&fd, 1, 20);
  }
}

bool TestBusService::Emit(const char* path, const char* interface, const char* member, const char* types, ...) {
  std::lock_guard<std::mutex> g(lock_);
  if (!bus_) return false;
  va_list args;
  va_start(args, types);
  int r = sd_bus_emit_signalv(bus_, path, interface, member, types, args);
  va_end(args);
  if (r >= 0) r = sd_bus_flush(bus_);
  return r >= 0;
}

}  // namespace velkin_test
