// XOBRA_CObject: the base of the core's long-lived objects (sessions,
// contact-list items, user info, status records, loaders, queues, messages).
// Each object has a recursive lock of its own, created on its first Lock, so
// an object that is never locked owns no platform lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/threading/sync.h"

class XOBRA_CObject {
 public:
  XOBRA_CObject() noexcept = default;
  // A copy takes only the tag and starts without a lock.
  XOBRA_CObject(const XOBRA_CObject& other) noexcept;
  // Copies only the tag; the target keeps its own lock.
  XOBRA_CObject& operator=(const XOBRA_CObject& other) noexcept;
  virtual ~XOBRA_CObject();

  // Recursive on one thread; every Lock is paired with one Unlock by its
  // caller. The first Lock creates the lock (exactly one, also when two
  // threads lock a fresh object at once).
  virtual void Lock();
  virtual void Unlock();
  // True once the lock exists (the object has been locked at least once).
  virtual bool HasLock() const;

  // Reserved hooks; answer 0 / null in every class of the core.
  virtual std::uint32_t ReservedQuery(std::uint32_t what);
  virtual std::uint32_t ReservedQuery(std::uint32_t what, std::uint32_t first, std::uint32_t second);
  virtual void* ReservedGet(std::uint32_t what);
  virtual const void* ReservedGet(std::uint32_t what) const;

  // A word for the owner's use; the core library gives it no meaning.
  std::uint32_t GetTag() const noexcept { return m_tag; }
  void SetTag(std::uint32_t tag) noexcept { m_tag = tag; }

  // For std::lock_guard and std::unique_lock.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::atomic<platform::sync::CriticalSection*> m_lock{nullptr};
  std::uint32_t m_tag = 0;
};
