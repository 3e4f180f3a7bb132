#!/usr/bin/env bash
# Installs the dependencies, builds everything into build/ with clang under
# AddressSanitizer + UndefinedBehaviorSanitizer (libraries, program, tests,
# benchmarks and the libFuzzer targets) and runs every test once under them.
# Prints the wall time of each stage.
#   scripts/test.sh [extra cmake args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/stages.sh"
build=${VELKIN_TEST_BUILD_DIR:-$root/build}

stage "install" "$root/scripts/install-deps.sh"
# Line tables only: enough for sanitizer reports with file and line, and much
# cheaper to compile than full debug information.
stage "build: ASan+UBSan, all" env BUILD_TYPE=Debug "$root/scripts/build.sh" "$build" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DVELKIN_SANITIZE=address -DVELKIN_BUILD_TESTS=ON -DVELKIN_BUILD_BENCH=ON -DVELKIN_BUILD_FUZZ=ON "$@"
cd "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/.ci/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$root/.ci/ubsan.supp}
stage "tests: ASan+UBSan, all suites" \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 900 2>&1 | tee "$build/ctest.log"
