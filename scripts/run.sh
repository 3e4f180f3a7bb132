#!/usr/bin/env bash
# Installs the dependencies, builds and runs the velkin program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
exec "$root/build/velkin" "$@"
