# Sourced by scripts/test.sh and .ci/run: runs a step as a named stage, prints
# its wall time, and appends "<seconds> <cores> <name>" to $VELKIN_STAGE_TIMES
# (when set) for scripts/ci-budget.sh.
#   stage <name> <command...>
stage() {
  local name=$1 start end secs rc=0
  shift
  echo "=== stage: $name ==="
  start=$(date +%s.%N)
  "$@" || rc=$?
  end=$(date +%s.%N)
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  echo "=== stage: $name: ${secs} s wall on $(nproc) core(s)$([ "$rc" -eq 0 ] || echo ", FAILED (exit $rc)") ==="
  if [ -n "${VELKIN_STAGE_TIMES:-}" ]; then
    printf '%s %s %s\n' "$secs" "$(nproc)" "$name" >>"$VELKIN_STAGE_TIMES"
  fi
  return "$rc"
}

# ccache, when present: its cache under the user's cache folder, so later
# runs on the same machine reuse it, and shared by clones at other paths.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
