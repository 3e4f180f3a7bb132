/*
 * Provides the sd-bus plumbing for test services: decoding option maps, opening client
 * connections, and running a service on its own thread. A service connects and claims its name in
 * the constructor, may add one more object, then starts serving; its derived destructor stops the
 * thread before its own members go. The serving loop and Emit share the connection under lock_,
 * which is also held while handlers run, so what handlers record can be read under the same lock.
 */
#include "tests/servers/test_bus_service.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace velkin_test {
namespace {

// The value of a variant as text: booleans "true"/"false", numbers in
// decimal, strings as they are; other types through `other`, else skipped
// as "<type>".
int ReadVariantText(sd_bus_message* m, std::string* out, OtherVariantReader other) {
  char type = 0;
  const char* contents = nullptr;
  int r = sd_bus_message_peek_type(m, &type, &contents);
  // A peek result of 0 means nothing is left to read; that and a type other than a variant both
  // become -EINVAL.
  if (r <= 0 || type != 'v' || !contents) return r < 0 ? r : -EINVAL;
  r = sd_bus_message_enter_container(m, 'v', contents);
  if (r < 0) return r;
  // Only one-character signatures reach the typed cases: "i" is read as a number, while "ai" goes
  // to the default branch.
  const bool basic = contents[1] == '\0';
  switch (basic ? contents[0] : '\0') {
    case 'b': {
      int b = 0;
      r = sd_bus_message_read_basic(m, 'b', &b);
      *out = b ? "true" : "false";
      break;
    }
    case 's': {
      const char* s = nullptr;
      r = sd_bus_message_read_basic(m, 's', &s);
      *out = s ? s : "";
      break;
    }
    case 'i': {
      std::int32_t i = 0;
      r = sd_bus_message_read_basic(m, 'i', &i);
      *out = std::to_string(i);
      break;
    }
    case 'u': {
      std::uint32_t u = 0;
      r = sd_bus_message_read_basic(m, 'u', &u);
      *out = std::to_string(u);
      break;
    }
    case 'y': {
      std::uint8_t y = 0;
      r = sd_bus_message_read_basic(m, 'y', &y);
      *out = std::to_string(y);
      break;
    }
    default:
      // Only a positive result means the value was consumed. r still holds the success of entering
      // the variant, so the code below goes on to leave it.
      if (other && other(m, contents, out) > 0) break;
      r = sd_bus_message_skip(m, contents);
      *out = std::string("<") + contents + ">";
      break;
  }
  if (r < 0) return r;
  // sd-bus refuses to leave a container with unread content, which is why unknown types are
  // skipped above.
  return sd_bus_message_exit_container(m);
}

}  // namespace

// A repeated key keeps its last value, and entries read before a failure stay in *out.
int ReadOptionsText(sd_bus_message* m, std::map<std::string, std::string>* out, OtherVariantReader other) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  // Entering yields 1 for each entry, 0 at the end of the array and a negative errno on failure.
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    r = sd_bus_message_read(m, "s", &key);
    if (r < 0) return r;
    std::string value;
    r = ReadVariantText(m, &value, other);
    if (r < 0) return r;
    (*out)[key] = value;
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

// Each step runs only if the previous ones succeeded, so r keeps the first error and one cleanup
// path serves them all.
sd_bus* OpenTestBusClient(const std::string& address, int* error) {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  // A round trip proves that the daemon answers.
  if (r >= 0) {
    const char* unique = nullptr;
    // Blocks until the daemon has answered the Hello call that assigns the name.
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
  // The object is registered before the name is requested, so whoever sees the name can already
  // call it. With flags 0 the request fails if another connection owns the name.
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
  // The base destructor stops the thread again, harmless after a join, then drops the slots before
  // their connection.
  std::lock_guard<std::mutex> g(lock_);
  if (extra_slot_) sd_bus_slot_unref(extra_slot_);
  if (slot_) sd_bus_slot_unref(slot_);
  if (bus_) sd_bus_flush_close_unref(bus_);
}

bool TestBusService::AddObject(const char* path, const char* interface, const sd_bus_vtable* vtable, void* userdata) {
  // There is one spare slot, so a second extra object is refused. No lock is taken here, hence the
  // need to call it before serving starts.
  if (!ok_ || extra_slot_ != nullptr) return false;
  return sd_bus_add_object_vtable(bus_, &extra_slot_, path, interface, vtable, userdata) >= 0;
}

void TestBusService::StartServing() {
  if (ok_ && !thread_.joinable()) thread_ = std::thread([this] { Serve(); });
}

void TestBusService::StopServing() {
  // The flag is not cleared again, so a service cannot be restarted after this.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void TestBusService::Serve() {
  while (!stop_) {
    pollfd fd{-1, 0, 0};
    {
      std::lock_guard<std::mutex> g(lock_);
      // The cap keeps a busy bus from holding lock_ indefinitely and starving Emit and WaitLocked.
      for (int i = 0; i < 1000; ++i) {
        if (sd_bus_process(bus_, nullptr) <= 0) break;
      }
      // Descriptor and events are read under the lock, but the poll runs without it. Its 20 ms
      // limit bounds how long StopServing waits on an idle bus.
      fd.fd = sd_bus_get_fd(bus_);
      int events = sd_bus_get_events(bus_);
      fd.events = static_cast<short>(events < 0 ? POLLIN : events);
    }
    ::poll(&fd, 1, 20);
  }
}

// Not for use inside a handler: the serving thread already holds lock_, and std::mutex is not
// recursive.
bool TestBusService::Emit(const char* path, const char* interface, const char* member, const char* types, ...) {
  std::lock_guard<std::mutex> g(lock_);
  if (!bus_) return false;
  va_list args;
  va_start(args, types);
  int r = sd_bus_emit_signalv(bus_, path, interface, member, types, args);
  va_end(args);
  // Pushes the signal out now instead of leaving it queued for the serving thread.
  if (r >= 0) r = sd_bus_flush(bus_);
  return r >= 0;
}

}  // namespace velkin_test
