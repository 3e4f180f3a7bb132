// Benchmarks that run sessions keep what the sessions write (caches, stores,
// settings) in a data root of their own, removed at exit, never in the data
// root of the user who runs them.
#pragma once

#include "tests/support/temp_data_root.h"

namespace velkin_bench {

inline void UsePrivateDataRoot() { static velkin_test::TempDataRoot root; }

}  // namespace velkin_bench
