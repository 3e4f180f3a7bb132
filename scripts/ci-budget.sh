#!/usr/bin/env bash
# Fails when CI's measured time, scaled to a 2-core machine, passes its budget.
#
#   scripts/ci-budget.sh <stage times file>
#
# The file holds one "<wall s> <cores> <cpu s> <load> <online> <stage name>"
# line per stage, as scripts/stages.sh writes them. Every stage but the
# package install keeps all its cores busy, so its wall time is scaled by
# <cores>/2, or better, where its processor time was measured, estimated as
# half that processor time (which also holds on a shared machine, where wall
# time includes time lost to other users); never below its wall time. The
# fuzzing runs for a set wall time on any machine and is not scaled.
# The budget is CI_BUDGET_MINUTES (default 60: two thirds of the 90 minutes
# CI may take, a third kept as margin for a slower or busier machine); past
# CI_BUDGET_WARN_MINUTES (default 45, half of them) it warns, naming the stage
# that grew most. Each stage is set
# against its
# time in scripts/ci-budget.ref (2-core seconds of a reference run), so the
# table shows which stage grew.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
times=${1:?usage: scripts/ci-budget.sh <stage times file>}
budget_min=${CI_BUDGET_MINUTES:-60}
warn_min=${CI_BUDGET_WARN_MINUTES:-45}
ref="$here/ci-budget.ref"
[ -f "$ref" ] || ref=/dev/null

awk -v budget="$budget_min" -v warn="$warn_min" -v reffile="$ref" '
  BEGIN {
    while ((getline line < reffile) > 0) {
      if (line ~ /^[ \t]*(#|$)/) continue
      secs = line; sub(/[ \t].*/, "", secs)
      name = line; sub(/^[^ \t]+[ \t]+/, "", name)
      ref[name] = secs + 0
    }
  }
  {
    wall = $1; cores = $2; cpu = $3; load = $4; online = $5; name = $0
    sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", name)
    if (name ~ /^install/ || name ~ /^fuzz/) scaled = wall  # fuzzing runs for a set wall time on any machine
    else {
      scaled = wall * cores / 2
      # Two cores do the stage'"'"'s processor time in half of it at best: where
      # processor time was measured it is the estimate (it does not count
      # time lost to other users of a shared machine).
      if (cpu > 0) scaled = cpu / 2
      # Never below the wall time, unless the machine was oversubscribed at
      # the end of the stage (load above its cores): then the wall time counts time
      # lost to other users and the processor time is the better estimate.
      busy = (load > online && online > 0 && cpu > 0)
      if (busy) shared = 1
      if (scaled < wall && !busy) scaled = wall
    }
    order[++n] = name; measured[name] += wall; scaledv[name] += scaled; total += scaled
    ncores = cores
  }
  END {
    printf "%-34s %9s %12s %10s %8s\n", "stage", "measured", "at 2 cores", "reference", "growth"
    worst = ""; worst_growth = -1e9
    for (i = 1; i <= n; i++) {
      name = order[i]
      if (seen[name]++) continue
      r = (name in ref) ? sprintf("%9.0fs", ref[name]) : "      new"
      g = (name in ref) ? scaledv[name] - ref[name] : scaledv[name]
      printf "%-34s %8.0fs %11.0fs %10s %+7.0fs\n", name, measured[name], scaledv[name], r, g
      if (g > worst_growth) { worst_growth = g; worst = name }
    }
    printf "%-34s %9s %11.0fs   (%.1f min of a %d min budget, measured on %d core(s)%s)\n", "total", "", total, total / 60, budget, ncores, shared ? ", on a shared machine" : ""
    if (total > budget * 60) {
      printf "ci-budget: FAILED: %.1f min at 2 cores is over the %d min budget; the stage that grew most: %s (%+.0f s against its reference)\n", total / 60, budget, worst, worst_growth > "/dev/stderr"
      exit 1
    }
    if (total > warn * 60)
      printf "ci-budget: WARNING: %.1f min at 2 cores is past the %d min mark (half the 90 minutes CI may take); the stage that grew most: %s (%+.0f s)\n", total / 60, warn, worst, worst_growth
    printf "ci-budget: within budget (%.1f of %d min at 2 cores)\n", total / 60, budget
  }' "$times"
