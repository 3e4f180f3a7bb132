// Heap accounting for the memory benches: replaces the global operator new
// and delete of the program with ones that keep the bytes held right now
// (malloc_usable_size of each live block) and the peak since the last
// ResetPeak. Include it in exactly one source file of a bench program (the
// replacements are defined here, once per program). Counters are atomic;
// any thread may allocate.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench_heap {

inline std::atomic<long long> g_current{0};
inline std::atomic<long long> g_peak{0};

// Bytes held right now.
inline long long Current() { return g_current.load(); }
// The most bytes held since the last ResetPeak.
inline long long Peak() { return g_peak.load(); }
// Starts a new peak from what is held now.
inline void ResetPeak() { g_peak.store(g_current.load()); }

inline void Account(void* p) {
  if (p == nullptr) return;
  const long long size = static_cast<long long>(malloc_usable_size(p));
  const long long now = g_current.fetch_add(size) + size;
  long long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

inline void Unaccount(void* p) {
  if (p != nullptr) g_current.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}

}  // namespace bench_heap

// Kept out of line, so the compiler never sees free() meet a new-expression.
__attribute__((noinline)) void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  bench_heap::Account(p);
  return p;
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
  bench_heap::Unaccount(p);
  std::free(p);
}
#include "bench/replaced_new_forms.h"
