# Sourced by scripts/test.sh and .ci/run: runs a step as a named stage, prints
# its wall time, and appends "<wall s> <cores> <cpu s> <load> <online> <name>"
# to $VELKIN_STAGE_TIMES (when set) for scripts/ci-budget.sh: the wall time,
# the cores the run may use (nproc), the processor time the stage's processes
# took (user + system, from bash's `times`), the machine's one-minute load
# average at its end and the machine's cores online.
#   stage <name> <command...>
_velkin_child_cpu() {
  # The second line of `times` (run in this shell, not a subshell): user and
  # system time of the finished children.
  local f
  f=$(mktemp)
  times >"$f"
  awk 'NR == 2 {
    n = split($0, f, /[ \t]+/); total = 0
    for (i = 1; i <= n; i++) if (f[i] ~ /m/) { split(f[i], p, "m"); sub(/s$/, "", p[2]); total += p[1] * 60 + p[2] }
    printf "%.1f", total }' "$f"
  rm -f "$f"
}
stage() {
  local name=$1 start end secs cpu0 cpu1 rc=0
  shift
  echo "=== stage: $name ==="
  _velkin_child_cpu >"${TMPDIR:-/tmp}/velkin-cpu0.$$"; cpu0=$(cat "${TMPDIR:-/tmp}/velkin-cpu0.$$")
  start=$(date +%s.%N)
  "$@" || rc=$?
  end=$(date +%s.%N)
  _velkin_child_cpu >"${TMPDIR:-/tmp}/velkin-cpu1.$$"; cpu1=$(cat "${TMPDIR:-/tmp}/velkin-cpu1.$$")
  rm -f "${TMPDIR:-/tmp}/velkin-cpu0.$$" "${TMPDIR:-/tmp}/velkin-cpu1.$$"
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  echo "=== stage: $name: ${secs} s wall on $(nproc) core(s)$([ "$rc" -eq 0 ] || echo ", FAILED (exit $rc)") ==="
  if [ -n "${VELKIN_STAGE_TIMES:-}" ]; then
    printf '%s %s %s %s %s %s\n' "$secs" "$(nproc)" "$(awk -v a="$cpu0" -v b="$cpu1" 'BEGIN { printf "%.1f", b - a }')" \
      "$(cut -d' ' -f1 /proc/loadavg)" "$(getconf _NPROCESSORS_ONLN)" "$name" >>"$VELKIN_STAGE_TIMES"
  fi
  return "$rc"
}

# ccache, when present: its cache under the user's cache folder, so later
# runs on the same machine reuse it, and shared by clones at other paths.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
