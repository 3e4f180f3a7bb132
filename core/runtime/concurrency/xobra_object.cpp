/*
 * Creates an object's lock on demand without a global lock: threads that race on the first Lock
 * each build a section, and one atomic exchange decides which of them is kept. Copies leave the
 * lock pointer out, so each section has a single owner to delete it.
 */
#include "core/runtime/concurrency/xobra_object.h"

XOBRA_CObject::XOBRA_CObject(const XOBRA_CObject& other) noexcept : m_tag(other.m_tag) {}

XOBRA_CObject& XOBRA_CObject::operator=(const XOBRA_CObject& other) noexcept {
  m_tag = other.m_tag;
  return *this;
}

// No thread may still hold or wait for the lock here.
XOBRA_CObject::~XOBRA_CObject() { delete m_lock.load(std::memory_order_acquire); }

void XOBRA_CObject::Lock() {
  platform::sync::CriticalSection* section = m_lock.load(std::memory_order_acquire);
  if (section == nullptr) {
    auto* fresh = new platform::sync::CriticalSection();
    if (m_lock.compare_exchange_strong(section, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
      section = fresh;
    } else {
      delete fresh;  // another thread created it first; `section` now holds that one
    }
  }
  section->Enter();
}

// Without a lock there is nothing to leave, so this does nothing.
void XOBRA_CObject::Unlock() {
  platform::sync::CriticalSection* section = m_lock.load(std::memory_order_acquire);
  if (section != nullptr) section->Leave();
}

bool XOBRA_CObject::HasLock() const { return m_lock.load(std::memory_order_acquire) != nullptr; }

std::uint32_t XOBRA_CObject::ReservedQuery(std::uint32_t) { return 0; }

std::uint32_t XOBRA_CObject::ReservedQuery(std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }

void* XOBRA_CObject::ReservedGet(std::uint32_t) { return nullptr; }

const void* XOBRA_CObject::ReservedGet(std::uint32_t) const { return nullptr; }
