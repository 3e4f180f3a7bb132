#!/usr/bin/env bash
# Builds the velkin program as scripts/run.sh runs it: release with line
# tables (scripts/build.sh's default build type, RelWithDebInfo, at -g1), GCC (Debian's own compiler),
# no tests or benchmarks, into build-release/ (build/ is the sanitizer build
# of scripts/test.sh, so the two never reconfigure each other's tree).
# CI builds it with this same script and fails on any compiler warning.
#   scripts/build-program.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Line tables only (-g1): backtraces and profiles keep their files and lines,
# and the build takes a quarter less time than with full debug information.
"$root/scripts/build.sh" "$root/build-release" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DVELKIN_BUILD_TESTS=OFF -DVELKIN_BUILD_BENCH=OFF
