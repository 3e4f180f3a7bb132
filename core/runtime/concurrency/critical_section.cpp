/*
 * Forwards locking to a platform critical section, either by direct calls or through a scoped
 * guard. The guard keeps a plain pointer, so the section must outlive it.
 */
#include "core/runtime/concurrency/critical_section.h"

#include "core/runtime/concurrency/wait_helpers.h"

XOBRA_CWinCriticalSection::XOBRA_CWinCriticalSection() { XOBRA_InitCriticalSection(m_section); }

XOBRA_CWinCriticalSection::~XOBRA_CWinCriticalSection() = default;

void XOBRA_CWinCriticalSection::Enter() {
  if (m_section) m_section->Enter();
}

void XOBRA_CWinCriticalSection::Leave() {
  if (m_section) m_section->Leave();
}

XOBRA_CAutoCriticalSection::XOBRA_CAutoCriticalSection(XOBRA_CWinCriticalSection* section) : m_section(section) {
  if (m_section != nullptr) m_section->Enter();
}

XOBRA_CAutoCriticalSection::~XOBRA_CAutoCriticalSection() {
  if (m_section != nullptr) m_section->Leave();
}
