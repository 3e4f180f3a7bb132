// Small statistics the benchmark programs share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velkin_bench {

// The median of `v` (the mean of the two middle values for an even count);
// 0 for none.
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace velkin_bench
