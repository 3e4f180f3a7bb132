// Thin functions over the platform's waits, events, semaphores and critical
// sections, which all core code uses. Wait results are the platform's: 0 for
// the first handle, 1 for the second and so on, XOBRA_WAIT_TIMEOUT (258) for
// a time-out and XOBRA_WAIT_FAILED (all bits set) for a failure; a time-out
// of XOBRA_INFINITE (all bits set) means no limit. Waits are never alertable.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/threading/sync.h"

using XOBRA_HANDLE = platform::sync::Handle;
using XOBRA_EVENT = platform::sync::EventHandle;
using XOBRA_SEMAPHORE = platform::sync::SemaphoreHandle;

inline constexpr std::uint32_t XOBRA_INFINITE = platform::sync::kInfinite;
inline constexpr std::uint32_t XOBRA_WAIT_OBJECT_0 = platform::sync::kWaitObject0;
inline constexpr std::uint32_t XOBRA_WAIT_TIMEOUT = platform::sync::kWaitTimeout;
inline constexpr std::uint32_t XOBRA_WAIT_FAILED = platform::sync::kWaitFailed;

// Waits `milliseconds` on a fresh unsignalled event; answers the wait result
// (XOBRA_WAIT_TIMEOUT).
std::uint32_t XOBRA_Sleep(std::uint32_t milliseconds);

// Waits on one handle; XOBRA_WAIT_FAILED for a null handle.
std::uint32_t XOBRA_WaitForSingleObject(const XOBRA_HANDLE& handle, std::uint32_t milliseconds);

// Waits on `count` handles: for the first signalled (the lowest index wins)
// or, with `wait_all`, for all of them at once.
std::uint32_t XOBRA_WaitForMultipleObjects(std::uint32_t count, const XOBRA_HANDLE* handles, bool wait_all,
                                           std::uint32_t milliseconds);

// An event: manual-reset or auto-reset, set or not. `security_attributes`
// is not used. A named event is shared within the process: creating a name
// that names a live event answers that event (its flags stay as they were);
// a name held by a semaphore answers null.
XOBRA_EVENT XOBRA_CreateEvent(const void* security_attributes, bool manual_reset, bool initial_set,
                              const char16_t* name);

// A semaphore; null for bad counts (initial below 0 or above the maximum,
// maximum not positive) or a name held by an event. Names as for events.
XOBRA_SEMAPHORE XOBRA_CreateSemaphore(const void* security_attributes, std::int32_t initial_count,
                                      std::int32_t maximum_count, const char16_t* name);

// Gives `section` a fresh critical section (spin count 0, no flags); an
// earlier one held there is destroyed.
void XOBRA_InitCriticalSection(std::unique_ptr<platform::sync::CriticalSection>& section);
