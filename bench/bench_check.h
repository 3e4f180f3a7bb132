// Whether the program runs as part of `scripts/bench.sh --check` (each
// program once, only to find errors of the benchmark set): the environment
// variable VELKIN_BENCH_CHECK is "1". Programs whose one run takes long
// (large transfers, program starts) measure less then.
#pragma once

#include <cstdlib>
#include <cstring>

namespace velkin_bench {

inline bool CheckRun() {
  const char* v = std::getenv("VELKIN_BENCH_CHECK");
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace velkin_bench
