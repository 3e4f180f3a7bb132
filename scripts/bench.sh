#!/usr/bin/env bash
# Builds the release tree, runs every benchmark program of bench/ and prints
# one line per goal: program, benchmark, counter, measured value, goal, met or
# MISSED. The last line counts the goals met, the goals missed and the errors.
#
#   scripts/bench.sh [build-dir]           (default: build-release)
#   scripts/bench.sh --check [build-dir]   each program once, very briefly
#
# A benchmark states a goal by a counter named goal_max_NAME (or goal_min_NAME)
# beside its measured counter NAME, in the same row. The script knows no
# benchmark by name: a new bench/*_bench.cpp shows up on its own.
#
# Errors of the benchmark set, each printed and counted: a program that is not
# built, fails, crashes, times out or reports a benchmark error; a program
# that states no goal; a goal counter without the counter it names. Timing is
# not a test: missed goals leave the exit status 0; errors (and a failed
# build) make it 1.
#
# --check runs each program once with the shortest measuring time (several
# programs at a time, BENCH_CHECK_JOBS), only to find the errors above
# (CI runs it on its sanitizer build with
# BENCH_NO_BUILD=1); its figures mean nothing and are not compared.
#
# Each program runs BENCH_REPS times (default 3) and the median of each
# counter is reported.
#
# Environment:
#   BENCH_CPUS     CPU list for taskset (e.g. "2,3"); default: not pinned
#   BENCH_REPS     repetitions per program (default 3; 1 with --check)
#   BENCH_FILTER   extended regex: only programs whose name matches
#   BENCH_JOBS     build parallelism (default 4)
#   BENCH_TIMEOUT  seconds per program (default 900; 300 with --check)
#   BENCH_NO_BUILD set to 1 to use the tree as it is
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [[ "${1:-}" == --check ]]; then
  check=1
  shift
fi
dir=${1:-$root/build-release}
dir=$(mkdir -p "$dir" && cd "$dir" && pwd)
if [[ $check == 1 ]]; then
  reps=${BENCH_REPS:-1}
  limit=${BENCH_TIMEOUT:-300}
else
  reps=${BENCH_REPS:-3}
  limit=${BENCH_TIMEOUT:-900}
fi
jobs=${BENCH_JOBS:-4}

names=()
for src in "$root"/bench/*_bench.cpp; do
  n=$(basename "$src" .cpp)
  if [[ -n "${BENCH_FILTER:-}" ]] && ! [[ "$n" =~ $BENCH_FILTER ]]; then continue; fi
  names+=("$n")
done
if [[ ${#names[@]} -eq 0 ]]; then
  echo "bench.sh: no benchmark program matches" >&2
  exit 0
fi

if [[ "${BENCH_NO_BUILD:-0}" != 1 ]]; then
  # The benchmarks link the loopback test servers, which the release tree
  # builds without the suites (cmake/test_libraries.cmake); start_bench
  # depends on the program and the GTK program it is measured against; the
  # screens' benchmarks load their views from the program's package.
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKIN_BUILD_TESTS=OFF \
    -DVELKIN_BUILD_BENCH=ON -DVELKIN_BUILD_FUZZ=OFF -DVELKIN_SANITIZE= >"$dir/bench-configure.log" 2>&1 || {
    echo "bench.sh: configuring $dir failed; see $dir/bench-configure.log" >&2
    exit 1
  }
  cmake --build "$dir" --parallel "$jobs" --target "${names[@]}" velkin_package >"$dir/bench-build.log" 2>&1 || {
    echo "bench.sh: the build failed; see $dir/bench-build.log" >&2
    tail -20 "$dir/bench-build.log" >&2
    exit 1
  }
fi

pin=()
if [[ -n "${BENCH_CPUS:-}" ]]; then pin=(taskset -c "$BENCH_CPUS"); fi
# A sanitizer build (CI's --check) reads the same suppressions as the suites:
# the toolkit's own leaks at exit are not the benchmarks'.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/.ci/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$root/.ci/ubsan.supp}
out=$(mktemp -d "${TMPDIR:-/tmp}/velkin-bench-XXXXXX")
trap 'rm -rf "$out"' EXIT
# What the programs write (caches, stores, settings, the data-protection key)
# goes to a data root and key folder of the run's own, removed with it,
# never to the user's.
export VELKIN_DATA_DIR="$out/data" VELKIN_KEY_DIR="$out/keys"
mkdir -p -m 700 "$VELKIN_DATA_DIR" "$VELKIN_KEY_DIR"
: >"$out/counts"

cpu=$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2- | sed 's/^ *//')
echo "# $(date -u '+%Y-%m-%d %H:%M UTC'); ${cpu:-unknown CPU}; $(nproc) CPUs; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# pinned to: ${BENCH_CPUS:-not pinned}; repetitions: $reps (median reported); build: $dir"
[[ $check == 1 ]] && echo "# --check: each program once, briefly; figures are not compared"

report() {  # program json-file exit-status
  python3 - "$1" "$2" "$3" "$check" "$out/counts" <<'EOF'
import json, sys

program, path, rc, check, counts = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1", sys.argv[5]
met = missed = errors = 0

def error(text):
    global errors
    errors += 1
    print(f"{program}  ERROR: {text}")

try:
    with open(path) as f:
        data = json.load(f)
except (OSError, ValueError):
    data = None
if rc == 124:
    error("timed out")
elif rc != 0:
    error(f"exited with status {rc}")
if data is None:
    if rc == 0:
        error("no report")
else:
    rows = data.get("benchmarks", [])
    aggregated = any(r.get("run_type") == "aggregate" for r in rows)
    goals = 0
    for r in rows:
        if aggregated and r.get("aggregate_name") != "median":
            continue
        name = r.get("run_name") or r.get("name", "?")
        if r.get("error_occurred"):
            error(f"{name}: {r.get('error_message', 'error')}")
            continue
        counters = {k: v for k, v in r.items() if isinstance(v, (int, float)) and not isinstance(v, bool)}
        for key, goal in sorted(counters.items()):
            for prefix, sign in (("goal_max_", "<="), ("goal_min_", ">=")):
                if not key.startswith(prefix):
                    continue
                goals += 1
                target = key[len(prefix):]
                if target not in counters:
                    error(f"{name}: goal counter {key} without the counter {target}")
                    continue
                value = counters[target]
                if check:
                    print(f"{program} {name} {target}  {value:.3g}  {sign} {goal:g}  (check)")
                    continue
                ok = value <= goal if sign == "<=" else value >= goal
                met, missed = met + ok, missed + (not ok)
                print(f"{program} {name} {target}  {value:.3g}  {sign} {goal:g}  {'met' if ok else 'MISSED'}")
    if goals == 0 and not any(r.get("error_occurred") for r in rows):
        error("states no goal (no goal_max_/goal_min_ counter)")
with open(counts, "a") as f:
    f.write(f"{met} {missed} {errors}\n")
EOF
}

# Runs program $1 into $out/$1.json, its status into $out/$1.rc.
run_program() {
  local n=$1 rc=0
  local args=(--benchmark_format=json "--benchmark_repetitions=$reps")
  if [[ "$reps" -gt 1 ]]; then args+=(--benchmark_report_aggregates_only=true); fi
  if [[ $check == 1 ]]; then args+=(--benchmark_min_time=0.001); fi
  # Each program in a folder of its own (some write files beside them).
  mkdir -p "$out/$n.run"
  (cd "$out/$n.run" && VELKIN_BENCH_CHECK=$check timeout "$limit" "${pin[@]}" "$dir/bench/$n" "${args[@]}" \
    >"$out/$n.json" 2>"$out/$n.err") || rc=$?
  echo "$rc" >"$out/$n.rc"
  rm -rf "$out/$n.run"
}

# Measuring runs go one program at a time. A check's figures mean nothing,
# so its programs run BENCH_CHECK_JOBS at a time (default: half the cores).
runs=1
if [[ $check == 1 ]]; then runs=${BENCH_CHECK_JOBS:-$(( ($(nproc) + 1) / 2 ))}; fi
for n in "${names[@]}"; do
  [[ -x "$dir/bench/$n" ]] || continue
  while (( $(jobs -rp | wc -l) >= runs )); do wait -n || true; done
  run_program "$n" &
done
wait || true

for n in "${names[@]}"; do
  if [[ ! -x "$dir/bench/$n" ]]; then
    echo "$n  ERROR: not built"
    echo "0 0 1" >>"$out/counts"
    continue
  fi
  rc=$(cat "$out/$n.rc" 2>/dev/null || echo 1)
  report "$n" "$out/$n.json" "$rc"
  if [[ $rc != 0 ]]; then tail -5 "$out/$n.err" | sed "s/^/$n:   /"; fi
done

read -r met missed errors < <(awk '{ m += $1; x += $2; e += $3 } END { print m + 0, x + 0, e + 0 }' "$out/counts")
if [[ $check == 1 ]]; then
  echo "bench: checked ${#names[@]} programs; $errors errors"
else
  echo "bench: $met met, $missed missed, $errors errors"
fi
[[ $errors == 0 ]]
