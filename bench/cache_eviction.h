// Evicting the processor's caches before a timed step, for benchmarks whose
// input reaches the product from another thread or from an earlier moment:
// there it is not in the caches of the core that works on it, while here it
// was just made. Without it the small size of a scaling ratio runs from the
// caches and the large one from memory, and the ratio measures the caches.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

namespace velkin_bench {

// Writes a buffer twice the size of the last-level cache (32 MB on the test
// machines), so that what was touched before is read from memory again.
inline void EvictCaches() {
  static std::vector<char> buffer(64 << 20);
  for (std::size_t i = 0; i < buffer.size(); i += 64) ++buffer[i];
  benchmark::DoNotOptimize(buffer.data());
}

}  // namespace velkin_bench
