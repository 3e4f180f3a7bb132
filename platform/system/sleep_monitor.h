// SleepMonitor: the system's suspend and resume, as logind announces them on
// the system bus, turned into the application's Suspending and Resuming.
//
// On start it listens for "PrepareForSleep" of org.freedesktop.login1 (only
// from the owner of that name) and takes a delay inhibitor lock
// (Manager.Inhibit("sleep", who, why, "delay")), which holds the system's
// sleep back until it is released. PrepareForSleep(true) raises `suspending`
// with SuspendingEventArgs; the lock is released (its descriptor closed)
// only once that suspension is complete, that is once the handler has
// returned and every deferral it took is completed. PrepareForSleep(false)
// takes a new delay lock and raises `resuming`. logind's session Lock and
// Unlock are no suspension and raise nothing.
//
// Without a system bus (or without logind on it) nothing is raised, ever;
// the program runs on. A refused Inhibit only means no lock is held: the
// events are still raised.
// Threading: one worker thread owns the bus connection. The handlers run on
// the given UI dispatcher (on the worker when none is given). The destructor
// stops the worker and releases a held lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/system/suspending_event_args.h"
#include "platform/ui/core_dispatcher.h"

namespace platform::system {

class SleepMonitor {
 public:
  struct Options {
    // The bus ("unix:path=..."); empty: the system bus
    // ($DBUS_SYSTEM_BUS_ADDRESS, else the standard socket).
    std::string bus_address;
    // What logind lists as the lock's holder and reason.
    std::string who = "velkin";
    std::string why = "Stops the network event fetch before the system sleeps";
    // Longest wait for one call to logind.
    std::chrono::milliseconds call_timeout{5000};
  };
  struct Handlers {
    std::function<void(const Ref<SuspendingEventArgs>&)> suspending;
    std::function<void()> resuming;
  };

  SleepMonitor(Options options, Handlers handlers, Ref<ui::CoreDispatcher> ui);
  ~SleepMonitor();
  SleepMonitor(const SleepMonitor&) = delete;
  SleepMonitor& operator=(const SleepMonitor&) = delete;

  // Whether the worker reached the bus and listens (false once it gave up).
  // Waits at most `timeout` for the connection and the first lock attempt.
  bool WaitConnected(std::chrono::milliseconds timeout) const;
  // Whether a delay lock is held now.
  bool HoldsDelayLock() const;
  // Waits until the worker has handled what the bus delivered so far and
  // has no release pending; false after `timeout`.
  bool WaitIdle(std::chrono::milliseconds timeout) const;
  // Why the monitor does not listen or holds no lock (empty when it has
  // never failed).
  std::string Why() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::system
