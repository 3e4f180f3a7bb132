#!/usr/bin/env bash
# Installs the dependencies, builds the velkin program (no tests or
# benchmarks) into build-release/ with scripts/build-program.sh (GCC, as CI
# checks it) and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build-program.sh" >/dev/null
exec "$root/build-release/velkin" "$@"
