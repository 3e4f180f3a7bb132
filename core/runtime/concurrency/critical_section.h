// The core's lock classes: XOBRA_CWinCriticalSection (a heap-held recursive
// critical section), XOBRA_CCriticalSection (the same, as the lock member
// that queues, the settings store and other core classes embed) and
// XOBRA_CAutoCriticalSection (a scoped guard over one of them).
#pragma once

#include <memory>

#include "platform/threading/sync.h"

class XOBRA_CWinCriticalSection {
 public:
  XOBRA_CWinCriticalSection();
  virtual ~XOBRA_CWinCriticalSection();
  XOBRA_CWinCriticalSection(const XOBRA_CWinCriticalSection&) = delete;
  XOBRA_CWinCriticalSection& operator=(const XOBRA_CWinCriticalSection&) = delete;

  // Recursive on one thread; every Enter is paired with one Leave. Both do
  // nothing on an instance that holds no platform lock.
  void Enter();
  void Leave();

  // For std::lock_guard and std::unique_lock.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 protected:
  std::unique_ptr<platform::sync::CriticalSection> m_section;
};

class XOBRA_CCriticalSection : public XOBRA_CWinCriticalSection {};

// Enters the section in its constructor and leaves it in its destructor; a
// null section is not guarded.
class XOBRA_CAutoCriticalSection {
 public:
  explicit XOBRA_CAutoCriticalSection(XOBRA_CWinCriticalSection* section);
  virtual ~XOBRA_CAutoCriticalSection();
  XOBRA_CAutoCriticalSection(const XOBRA_CAutoCriticalSection&) = delete;
  XOBRA_CAutoCriticalSection& operator=(const XOBRA_CAutoCriticalSection&) = delete;

 private:
  XOBRA_CWinCriticalSection* m_section;
};
