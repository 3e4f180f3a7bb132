#!/usr/bin/env bash
# CI's start check of the program built by scripts/build-program.sh: starts
# build-release/velkin under xvfb-run with VELKIN_CLOSE_AFTER_FIRST_FRAME=1,
# so it closes its window once it has drawn its first frame, and fails when
# the program does not start, draw and end with status 0 within 120 s. Its
# data, settings and single-instance channel stay in a folder of this run.
#   .ci/start-program.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program="$root/build-release/velkin"
[ -x "$program" ] || { echo "start check: $program is not built" >&2; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 -p "$home/data" "$home/runtime"
rc=0
VELKIN_CLOSE_AFTER_FIRST_FRAME=1 VELKIN_DATA_DIR="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
  VELKIN_INSTANCE_SOCKET= HOME="$home" GDK_BACKEND=x11 GTK_A11Y=none \
  timeout --kill-after=10 120 xvfb-run -a -s "-screen 0 1366x768x24 -nolisten tcp" "$program" \
  >"$home/out.txt" 2>&1 || rc=$?
cat "$home/out.txt"
if [ "$rc" -ne 0 ]; then
  echo "start check: velkin ended with status $rc ($([ "$rc" -eq 124 ] && echo 'no frame within 120 s' || echo 'see above'))" >&2
  exit 1
fi
grep -q '^velkin: first frame drawn' "$home/out.txt" || { echo "start check: velkin drew no frame" >&2; exit 1; }
echo "start check: velkin started, drew its first frame and closed"
