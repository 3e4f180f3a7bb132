#!/usr/bin/env bash
# Builds the velkin program as scripts/run.sh runs it: release with debug
# information (scripts/build.sh's default), GCC (Debian's own compiler),
# no tests or benchmarks, into build-release/ (build/ is the sanitizer build
# of scripts/test.sh, so the two never reconfigure each other's tree).
# CI builds it with this same script and fails on any compiler warning.
#   scripts/build-program.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build-release" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DVELKIN_BUILD_TESTS=OFF -DVELKIN_BUILD_BENCH=OFF
