// logind's stand-in for the session presence monitor: it owns
// "org.freedesktop.login1" on a private bus and serves the user's session
// at "/org/freedesktop/login1/session/auto" with the properties LockedHint
// and IdleHint, announcing each change as logind does (PropertiesChanged),
// and the manager's OnExternalPower.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <string>

#include "tests/servers/test_bus_service.h"

namespace umbrel_test {

// Keeps the session and power state in atomics that the test's thread writes through the setters
// and the sd-bus property callbacks read. The lock and idle setters also emit a signal, while the
// power setter only stores. Both objects are added before StartServing, and the destructor calls
// StopServing before the fields go away, so no callback meets a half-built or dying object.
class FakeLogindSession : public velkin_test::TestBusService {
 public:
  explicit FakeLogindSession(const std::string& address)
      : TestBusService(address, "org.freedesktop.login1", kPath, kInterface, Vtable(), this) {
    if (Ok()) manager_ok_ = AddObject("/org/freedesktop/login1", "org.freedesktop.login1.Manager", ManagerVtable(), this);
    StartServing();
  }
  ~FakeLogindSession() { StopServing(); }

  bool SetLocked(bool locked) { return Set(locked_, "LockedHint", locked); }
  bool SetIdle(bool idle) { return Set(idle_, "IdleHint", idle); }
  // Silent on purpose of the table below, which gives OnExternalPower no change flag: a client has
  // to read it again.
  void SetOnExternalPower(bool on) { mains_ = on ? 1 : 0; }
  bool ManagerOk() const { return manager_ok_; }

 private:
  static constexpr const char* kPath = "/org/freedesktop/login1/session/auto";
  static constexpr const char* kInterface = "org.freedesktop.login1.Session";

  bool Set(std::atomic<int>& field, const char* name, bool value) {
    // Stored before the signal goes out, so a client that answers the signal with a read gets the
    // new value.
    field = value ? 1 : 0;
    // The arguments are the interface, a dictionary of one entry (name, type "b", value) and an
    // empty list of invalidated names. The signal is sent even when the value is the same as
    // before.
    return Emit(kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as", kInterface, 1, name, "b",
                value ? 1 : 0, 0);
  }
  static int Get(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* self,
                 sd_bus_error*) {
    auto* s = static_cast<FakeLogindSession*>(self);
    // Any name but LockedHint reads as idle, so a further property in the table needs its own
    // branch here.
    const int value = std::string(property) == "LockedHint" ? s->locked_.load() : s->idle_.load();
    return sd_bus_message_append(reply, "b", value);
  }
  static int GetMains(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                      sd_bus_error*) {
    return sd_bus_message_append(reply, "b", static_cast<FakeLogindSession*>(self)->mains_.load());
  }
  static const sd_bus_vtable* ManagerVtable() {
    // Static because sd-bus refers to the table for as long as the object is registered.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("OnExternalPower", "b", &GetMains, 0, 0),
        SD_BUS_VTABLE_END,
    };
    return table;
  }
  static const sd_bus_vtable* Vtable() {
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("LockedHint", "b", &Get, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("IdleHint", "b", &Get, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_VTABLE_END,
    };
    return table;
  }

  // Ints rather than bools, since sd-bus takes an int for type "b".
  std::atomic<int> locked_{0};
  std::atomic<int> idle_{0};
  std::atomic<int> mains_{1};
  bool manager_ok_ = false;
};

}  // namespace umbrel_test
