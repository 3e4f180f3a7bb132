#!/usr/bin/env bash
# Builds the release tree, runs every benchmark program of bench/ and prints
# one line per goal: benchmark, measured value, goal, met or missed.
#
#   scripts/bench.sh [build-dir]          (default: build-release)
#
# A benchmark states a goal by a counter named goal_max_NAME (or goal_min_NAME)
# beside its measured counter NAME; goal_max_ratio with no counter "ratio"
# applies to the benchmark's one other ratio counter (a name that begins with
# "ratio" or has "_ratio" as a word of it, as ratio_64k_4k). The
# script knows no benchmark by name: a new bench/*_bench.cpp that reports such
# counters shows up on its own. Programs without goal counters are run and
# listed as such.
#
# Each program runs BENCH_REPS times (default 3) and the median of each
# counter is reported. Timing is not a test: the script exits 0 whether goals
# are met or missed, and non-zero only when the build fails.
#
# Environment:
#   BENCH_CPUS     CPU list for taskset (e.g. "2,3"); default: not pinned
#   BENCH_REPS     repetitions per program (default 3)
#   BENCH_FILTER   extended regex: only programs whose name matches
#   BENCH_JOBS     build parallelism (default 4)
#   BENCH_TIMEOUT  seconds per program (default 900)
#   BENCH_NO_BUILD set to 1 to use the tree as it is
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-release}
reps=${BENCH_REPS:-3}
jobs=${BENCH_JOBS:-4}
limit=${BENCH_TIMEOUT:-900}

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
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKIN_BUILD_TESTS=OFF \
    -DVELKIN_BUILD_BENCH=ON "${launcher[@]}" >/dev/null || exit 1
  cmake --build "$dir" --parallel "$jobs" --target "${names[@]}" >/dev/null || {
    echo "bench.sh: the build failed; run: cmake --build $dir --target ${names[*]}" >&2
    exit 1
  }
fi

pin=()
if [[ -n "${BENCH_CPUS:-}" ]]; then pin=(taskset -c "$BENCH_CPUS"); fi
out=$(mktemp -d "${TMPDIR:-/tmp}/velkin-bench-XXXXXX")
trap 'rm -rf "$out"' EXIT

cpu=$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2- | sed 's/^ *//')
echo "# $(date -u '+%Y-%m-%d %H:%M UTC'); ${cpu:-unknown CPU}; $(nproc) CPUs; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# pinned to: ${BENCH_CPUS:-not pinned}; repetitions: $reps (median reported); build: $dir"

for n in "${names[@]}"; do
  exe="$dir/bench/$n"
  if [[ ! -x "$exe" ]]; then
    echo "$n  -  -  not built"
    continue
  fi
  args=(--benchmark_format=json "--benchmark_repetitions=$reps")
  if [[ "$reps" -gt 1 ]]; then args+=(--benchmark_report_aggregates_only=true); fi
  # Each program in a folder of its own (some write files beside them).
  (cd "$out" && timeout "$limit" "${pin[@]}" "$exe" "${args[@]}" >"$out/$n.json" 2>"$out/$n.err")
  rc=$?
  python3 - "$n" "$out/$n.json" "$rc" <<'EOF'
import json, sys

program, path, rc = sys.argv[1], sys.argv[2], int(sys.argv[3])
try:
    with open(path) as f:
        data = json.load(f)
except (OSError, ValueError):
    print(f"{program}  -  -  failed (exit {rc}, no report)")
    sys.exit(0)

rows = data.get("benchmarks", [])
aggregated = any(r.get("run_type") == "aggregate" for r in rows)
goals = 0
for r in rows:
    if aggregated and r.get("aggregate_name") != "median":
        continue
    name = r.get("run_name") or r.get("name", "?")
    if r.get("error_occurred"):
        print(f"{program} {name}  -  -  failed ({r.get('error_message', 'error')})")
        continue
    counters = {k: v for k, v in r.items() if isinstance(v, (int, float)) and not isinstance(v, bool)}
    for key, goal in sorted(counters.items()):
        for prefix, sign in (("goal_max_", "<="), ("goal_min_", ">=")):
            if not key.startswith(prefix):
                continue
            goals += 1
            target = key[len(prefix):]
            if target not in counters and target == "ratio":
                others = [k for k in counters if not k.startswith("goal_") and
                          (k.startswith("ratio") or k.endswith("_ratio") or "_ratio_" in k)]
                if len(others) == 1:
                    target = others[0]
            if target not in counters:
                print(f"{program} {name} {target}  -  {sign} {goal:g}  no such counter")
                continue
            value = counters[target]
            met = value <= goal if sign == "<=" else value >= goal
            print(f"{program} {name} {target}  {value:.3g}  {sign} {goal:g}  {'met' if met else 'MISSED'}")
if rc != 0:
    print(f"{program}  -  -  exited {rc}")
elif goals == 0:
    print(f"{program}  -  -  no goal stated")
EOF
done
exit 0
