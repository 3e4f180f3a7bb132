// A service on a private test bus (TestSessionBus): one connection that owns
// a well-known name and serves one object from a thread of its own. The
// servers built on it (the desktop notification service, logind's
// stand-in) handle their calls on that thread with `lock_` held, emit their
// signals through Emit and wait for what they recorded with WaitLocked.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;
struct sd_bus_vtable;

namespace velkin_test {

// Reads the value of one variant whose type `contents` the common reader
// does not know as text into *out: answers > 0 when it did (the variant
// entered), 0 to have it skipped, a negative errno on failure.
using OtherVariantReader = int (*)(sd_bus_message* m, const char* contents, std::string* out);
// Reads an a{sv} of options as key -> text (booleans "true"/"false",
// numbers in decimal, strings as they are, other types through `other`,
// else "<type>"). Answers >= 0, or a negative errno.
int ReadOptionsText(sd_bus_message* m, std::map<std::string, std::string>* out, OtherVariantReader other = nullptr);

// A client connection to `address`, proven by a round trip; null on failure
// (*error: the negative errno).
sd_bus* OpenTestBusClient(const std::string& address, int* error);

class TestBusService {
 public:
  TestBusService(const TestBusService&) = delete;
  TestBusService& operator=(const TestBusService&) = delete;

  bool Ok() const { return ok_; }
  const std::string& Why() const { return why_; }

 protected:
  // Serves `vtable` (a static table; its handlers get `userdata`) at
  // `path` under `interface` and owns `name`. Serving starts with
  // StartServing, at the end of the derived server's constructor.
  TestBusService(const std::string& address, const char* name, const char* path, const char* interface,
                 const sd_bus_vtable* vtable, void* userdata);
  ~TestBusService();
  void StartServing();
  // Serves one more object on the same connection (before StartServing);
  // false when the bus refused it.
  bool AddObject(const char* path, const char* interface, const sd_bus_vtable* vtable, void* userdata);
  // Ends the serving thread; the derived server's destructor calls it first.
  void StopServing();
  // sd_bus_emit_signal, flushed; false when the bus refused.
  bool Emit(const char* path, const char* interface, const char* member, const char* types, ...);
  // Checks `done` under `lock_` until it holds, at most `timeout_ms`.
  template <class Pred>
  bool WaitLocked(Pred done, int timeout_ms) const {
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
      {
        std::lock_guard<std::mutex> g(lock_);
        if (done()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  mutable std::mutex lock_;  // held while the bus is served

 private:
  void Serve();

  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  sd_bus_slot* extra_slot_ = nullptr;
  std::atomic<bool> stop_{false};
  bool ok_ = false;
  std::string why_;
  std::thread thread_;
};

}  // namespace velkin_test
