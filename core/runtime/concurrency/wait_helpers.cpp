/*
 * Forwards waits to the platform and creates events and semaphores, which go through one
 * process-wide table of names. A null or empty name bypasses the table; otherwise a live object of
 * that name is answered instead of a new one. The table's references are weak, so callers alone
 * keep an object alive.
 */
#include "core/runtime/concurrency/wait_helpers.h"

#include <map>
#include <mutex>
#include <string>

namespace {

// Named objects of this process, held weakly: a name lives as long as its
// object does.
class NamedObjects {
 public:
  template <class T, class Create>
  std::shared_ptr<T> OpenOrCreate(const char16_t* name, Create&& create) {
    if (name == nullptr || *name == u'\0') return create();
    // Held across lookup and creation, so two threads asking for one new name cannot both create
    // it.
    std::lock_guard<std::mutex> g(lock_);
    auto it = objects_.find(name);
    if (it != objects_.end()) {
      // The lock() call takes a strong reference, so the object cannot vanish before it is
      // returned. Events and semaphores share the map, and the cast gives null when the name
      // belongs to the other type.
      if (auto existing = it->second.lock()) return std::dynamic_pointer_cast<T>(existing);
    }
    std::shared_ptr<T> fresh = create();
    if (fresh) objects_[name] = fresh;
    // Forget names whose objects are gone.
    for (auto e = objects_.begin(); e != objects_.end();) {
      // The entry just added survives this sweep because `fresh` still holds its object.
      e = e->second.expired() ? objects_.erase(e) : std::next(e);
    }
    return fresh;
  }

 private:
  std::mutex lock_;
  std::map<std::u16string, std::weak_ptr<platform::sync::WaitObject>> objects_;
};

NamedObjects& Names() {
  static NamedObjects names;
  return names;
}

}  // namespace

std::uint32_t XOBRA_Sleep(std::uint32_t milliseconds) {
  // Nothing else can reach this event, so the wait runs its full time.
  auto never = platform::sync::Event::Create(true, false);
  return platform::sync::Wait(never.get(), milliseconds);
}

std::uint32_t XOBRA_WaitForSingleObject(const XOBRA_HANDLE& handle, std::uint32_t milliseconds) {
  return platform::sync::Wait(handle.get(), milliseconds);
}

std::uint32_t XOBRA_WaitForMultipleObjects(std::uint32_t count, const XOBRA_HANDLE* handles, bool wait_all,
                                           std::uint32_t milliseconds) {
  if (handles == nullptr || count == 0 || count > platform::sync::kMaximumWaitObjects) return XOBRA_WAIT_FAILED;
  return platform::sync::WaitMultiple(std::span<const XOBRA_HANDLE>(handles, count), wait_all, milliseconds);
}

XOBRA_EVENT XOBRA_CreateEvent(const void*, bool manual_reset, bool initial_set, const char16_t* name) {
  std::uint32_t flags = (manual_reset ? platform::sync::kCreateEventManualReset : 0u) |
                        (initial_set ? platform::sync::kCreateEventInitialSet : 0u);
  return Names().OpenOrCreate<platform::sync::Event>(name, [&] { return platform::sync::Event::CreateEx(flags); });
}

XOBRA_SEMAPHORE XOBRA_CreateSemaphore(const void*, std::int32_t initial_count, std::int32_t maximum_count,
                                      const char16_t* name) {
  return Names().OpenOrCreate<platform::sync::Semaphore>(
      name, [&] { return platform::sync::Semaphore::Create(initial_count, maximum_count); });
}

void XOBRA_InitCriticalSection(std::unique_ptr<platform::sync::CriticalSection>& section) {
  section = std::make_unique<platform::sync::CriticalSection>();
}
