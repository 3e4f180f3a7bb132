#!/usr/bin/env bash
# Installs the dependencies, builds the velkin program (no tests or
# benchmarks) into build-release/ and runs it. build/ is the sanitizer build of
# scripts/test.sh, so the two never reconfigure each other's tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build-release" -DVELKIN_BUILD_TESTS=OFF -DVELKIN_BUILD_BENCH=OFF >/dev/null
exec "$root/build-release/velkin" "$@"
