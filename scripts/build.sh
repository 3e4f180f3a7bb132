#!/usr/bin/env bash
# Configures and builds one build tree (compiles through ccache when present).
#   scripts/build.sh [build-dir] [extra cmake args...]
# BUILD_TYPE picks the CMake build type (default RelWithDebInfo);
# VELKIN_BUILD_TARGET builds one target instead of all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/stages.sh"
dir=${1:-$root/build}
shift || true
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$dir" --parallel "$(nproc)" ${VELKIN_BUILD_TARGET:+--target "$VELKIN_BUILD_TARGET"}
