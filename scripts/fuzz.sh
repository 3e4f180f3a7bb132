#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build: first over its committed seeds
# (tests/fuzz/corpus/<target>/, each input once), then fuzzing for a bounded
# time. Fails on any crash, leak, time-out or sanitizer report, and when a
# target has no seeds.
#
#   scripts/fuzz.sh <build dir>
#
# Time: FUZZ_SECONDS per target when set; otherwise each target gets about
# 20 s, less when there are so many targets that the whole run would pass
# FUZZ_BUDGET seconds of wall time (default 180), never less than 5 s.
# Targets run FUZZ_JOBS at a time (default: the number of cores).
# New inputs the fuzzer finds go to a scratch folder, never into the tree; a
# crashing input is kept under <build dir>/fuzz-out/ and its path printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: scripts/fuzz.sh <build dir>}
build=$(cd "$build" && pwd)
corpora="$root/tests/fuzz/corpus"
out="$build/fuzz-out"
rm -rf "$out"
mkdir -p "$out"

mapfile -t targets < <(find "$build/tests/fuzz" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x -printf '%f\n' | sort)
expected=$(find "$root/tests/fuzz" -maxdepth 1 -name '*_fuzz.cpp' | wc -l)
if [ "${#targets[@]}" -eq 0 ] || [ "${#targets[@]}" -ne "$expected" ]; then
  echo "fuzz: found ${#targets[@]} built target(s) in $build/tests/fuzz, expected $expected" >&2
  exit 1
fi

jobs=${FUZZ_JOBS:-$(nproc)}
budget=${FUZZ_BUDGET:-180}
if [ -n "${FUZZ_SECONDS:-}" ]; then
  seconds=$FUZZ_SECONDS
else
  # Rounds of $jobs targets at once, each round about (seconds + start-up).
  rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
  seconds=$(( budget / rounds - 3 ))
  [ "$seconds" -le 20 ] || seconds=20
  [ "$seconds" -ge 5 ] || seconds=5
fi
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $jobs at a time"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
# What the targets write (caches, stores, settings, the data-protection key)
# goes to a data root and key folder of the run's own, never to the user's.
export VELKIN_DATA_DIR="$out/data" VELKIN_KEY_DIR="$out/keys"
mkdir -p -m 700 "$VELKIN_DATA_DIR" "$VELKIN_KEY_DIR"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local t=$1 seeds="$corpora/$1" work="$out/$1" rc=0
  mkdir -p "$work/new"
  if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
    echo "FAIL $t: no seeds in tests/fuzz/corpus/$t/" >"$work/result"
    return 0
  fi
  local common=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -artifact_prefix="$work/"
                -print_final_stats=1)
  # 1. Every committed seed once: a fault found before stays mended.
  "$build/tests/fuzz/$t" "${common[@]}" -runs=1 "$seeds"/* >"$work/seeds.log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "FAIL $t: a committed seed fails (exit $rc), see $work/seeds.log" >"$work/result"
    return 0
  fi
  # 2. Fuzzing from the seeds for a bounded time.
  "$build/tests/fuzz/$t" "${common[@]}" -max_total_time="$seconds" "$work/new" "$seeds" \
    >"$work/fuzz.log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "FAIL $t: fuzzing found a fault (exit $rc), see $work/fuzz.log; input: $(ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null | head -1)" >"$work/result"
    return 0
  fi
  local runs cov
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$work/fuzz.log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+' "$work/fuzz.log" | tail -1 | cut -d' ' -f2)
  echo "ok   $t: $(ls "$seeds" | wc -l) seeds clean, ${runs:-?} runs in ${seconds} s, coverage ${cov:-?}" >"$work/result"
}

running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
for t in "${targets[@]}"; do
  line=$(cat "$out/$t/result" 2>/dev/null || echo "FAIL $t: no result")
  echo "$line"
  if [[ "$line" == FAIL* ]]; then
    failed=$((failed + 1))
    log="$out/$t/fuzz.log"
    [ -s "$out/$t/fuzz.log" ] || log="$out/$t/seeds.log"
    [ -f "$log" ] && grep -E -A25 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|==[0-9]+==' "$log" | head -40 >&2 || true
  fi
done
if [ "$failed" -gt 0 ]; then
  echo "fuzz: $failed of ${#targets[@]} target(s) FAILED" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets clean"
