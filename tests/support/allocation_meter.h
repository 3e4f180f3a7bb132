// AllocationMeter: counts the bytes a test program holds through the global
// operator new, so a test can check how much memory a reader really took
// (the most held at once between two points), not what it claims.
//
// Contract: exactly one .cpp of a test program defines
// VELKIN_DEFINE_ALLOCATION_METER before including this header; that file
// then replaces the global operator new and delete (plain and array forms;
// the aligned forms are left to the runtime and not counted). Memory taken
// by malloc directly (zlib's state, SQLite) is not counted.
// Threading: the counters are atomic; a peak measured while other threads
// allocate includes their allocations.
//
// Under ThreadSanitizer the meter is off (clang's race detector brings its
// own operator new, which a program may not replace): tests that measure
// start with VELKIN_SKIP_WITHOUT_ALLOCATION_METER(); they run in the other
// builds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/core/sanitizers.h"

#if VELKIN_TSAN
#define VELKIN_SKIP_WITHOUT_ALLOCATION_METER() \
  GTEST_SKIP() << "memory is not metered under ThreadSanitizer; measured in the other builds"
#else
#define VELKIN_SKIP_WITHOUT_ALLOCATION_METER() static_cast<void>(0)
#endif

namespace velkin_test {

// Bytes held through operator new right now.
std::size_t AllocatedBytes() noexcept;
// The most bytes held at once since the last ResetAllocationPeak.
std::size_t PeakAllocatedBytes() noexcept;
// Starts a new peak from what is held now.
void ResetAllocationPeak() noexcept;

// The most bytes held at once while `f` ran, above what was held before it.
template <typename F>
std::size_t PeakAllocationDuring(F&& f) {
  const std::size_t before = AllocatedBytes();
  ResetAllocationPeak();
  f();
  const std::size_t peak = PeakAllocatedBytes();
  return peak > before ? peak - before : 0;
}

}  // namespace velkin_test

#if defined(VELKIN_DEFINE_ALLOCATION_METER) && !VELKIN_TSAN

// The blocks handed out by the replaced operator new come from malloc with
// their size in front, so freeing them (and reading in front of them) is
// right; the compiler cannot see through the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

namespace velkin_test {
namespace allocation_meter_detail {

inline std::atomic<std::size_t> g_held{0};
inline std::atomic<std::size_t> g_peak{0};
// Room before each block for its size, keeping the block's alignment.
constexpr std::size_t kPrefix = alignof(std::max_align_t);

[[gnu::noinline]] inline void* Take(std::size_t size) noexcept {
  void* raw = std::malloc(size + kPrefix);
  if (raw == nullptr) return nullptr;
  *static_cast<std::size_t*>(raw) = size;
  const std::size_t held = g_held.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (held > peak && !g_peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(raw) + kPrefix;
}

[[gnu::noinline]] inline void Give(void* p) noexcept {
  if (p == nullptr) return;
  void* raw = static_cast<char*>(p) - kPrefix;
  g_held.fetch_sub(*static_cast<std::size_t*>(raw), std::memory_order_relaxed);
  std::free(raw);
}

}  // namespace allocation_meter_detail

std::size_t AllocatedBytes() noexcept { return allocation_meter_detail::g_held.load(); }
std::size_t PeakAllocatedBytes() noexcept { return allocation_meter_detail::g_peak.load(); }
void ResetAllocationPeak() noexcept { allocation_meter_detail::g_peak.store(allocation_meter_detail::g_held.load()); }

}  // namespace velkin_test

void* operator new(std::size_t size) {
  if (void* p = velkin_test::allocation_meter_detail::Take(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = velkin_test::allocation_meter_detail::Take(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return velkin_test::allocation_meter_detail::Take(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return velkin_test::allocation_meter_detail::Take(size);
}
void operator delete(void* p) noexcept { velkin_test::allocation_meter_detail::Give(p); }
void operator delete[](void* p) noexcept { velkin_test::allocation_meter_detail::Give(p); }
void operator delete(void* p, std::size_t) noexcept { velkin_test::allocation_meter_detail::Give(p); }
void operator delete[](void* p, std::size_t) noexcept { velkin_test::allocation_meter_detail::Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { velkin_test::allocation_meter_detail::Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { velkin_test::allocation_meter_detail::Give(p); }

#pragma GCC diagnostic pop

#elif defined(VELKIN_DEFINE_ALLOCATION_METER)

// The meter is off: nothing is counted.
namespace velkin_test {
std::size_t AllocatedBytes() noexcept { return 0; }
std::size_t PeakAllocatedBytes() noexcept { return 0; }
void ResetAllocationPeak() noexcept {}
}  // namespace velkin_test

#endif  // VELKIN_DEFINE_ALLOCATION_METER
