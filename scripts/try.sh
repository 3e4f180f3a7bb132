#!/usr/bin/env bash
# Tries the program without the real networks: installs the dependencies,
# builds the program and the loopback test servers of both networks (GCC,
# release with debug information, into build-try/: only those targets),
# starts the servers with their seeded world (tests/try/velkin_try_servers),
# and runs velkin with a data folder of its own whose settings point it at
# them (the program's own settings keys: the Velkin balancer, the Tazu web
# API, the test certificate authority as an extra trusted CA). It prints the
# logins and passwords to sign in with. Closing the window or Ctrl-C ends it
# all and removes the data folder.
#   scripts/try.sh [velkin arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-try"

"$root/scripts/install-deps.sh"
# The servers are test infrastructure, built with the suites' support
# libraries; only the three targets are built.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DVELKIN_BUILD_TESTS=ON -DVELKIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target velkin velkin_package velkin_try_servers

work=$(mktemp -d "${TMPDIR:-/tmp}/velkin-try-XXXXXX")
servers=""
program=""
cleanup() {
  trap - EXIT INT TERM
  set +e
  if [ -n "$program" ]; then kill "$program" 2>/dev/null; wait "$program" 2>/dev/null; fi
  if [ -n "$servers" ]; then kill "$servers" 2>/dev/null; wait "$servers" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$build/tests/try/velkin_try_servers" --settings "$work/settings" &
servers=$!
for _ in $(seq 300); do
  [ -f "$work/settings" ] && break
  kill -0 "$servers" 2>/dev/null || { echo "try.sh: the test servers did not start" >&2; exit 1; }
  sleep 0.1
done
[ -f "$work/settings" ] || { echo "try.sh: the test servers did not start in 30 s" >&2; exit 1; }

# A data folder, key folder and single-instance channel of this run only:
# the person's own data, keyring and running program are left alone.
export VELKIN_DATA_DIR="$work/data" VELKIN_KEY_DIR="$work/keys" VELKIN_INSTANCE_SOCKET="$work/instance"
"$build/tests/try/velkin_try_servers" --store-settings "$work/settings"
echo "Data folder: $VELKIN_DATA_DIR (removed at the end)."

"$build/velkin" "$@" &
program=$!
status=0
wait "$program" || status=$?
program=""
exit "$status"
