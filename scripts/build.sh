#!/usr/bin/env bash
# Configures and builds into build/: everything (launcher, page, tests, benchmarks), or with
# leading "--target NAME" pairs only those targets and what they need. The other arguments go
# to CMake's configure step. VORMU_BUILD_TREE names another build folder (scripts/warnings.sh,
# scripts/sanitize.sh).
#
#   scripts/build.sh [--target NAME]... [-DNAME=VALUE]...
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tree=${VORMU_BUILD_TREE:-$here/build}
targets=()
while [ "${1:-}" = "--target" ]; do
  targets+=(--target "${2:?build: --target needs a name}")
  shift 2
done
bash "$here/scripts/setup.sh"
# Several checkouts of the tree share one compiler cache: paths relative to the checkout.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# The precompiled headers (cmake/VtPch.cmake): ccache caches a unit that uses one only when told
# that the header's macros and __DATE__/__TIME__ need not be checked, and that the header,
# built a moment before the unit, is not too new to be trusted.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros,include_file_mtime,include_file_ctime"
cmake -S "$here" -B "$tree" -G Ninja "$@"
# A compiler job of the test sources (Boost.Beast, GoogleTest) takes up to 1.5 GiB: no more jobs
# than the free memory holds, so a full build never drives the machine into thrashing.
jobs=$(awk -v cores="$(nproc)" '/^MemAvailable:/ { j = int($2 / 1572864); if (j < 1) j = 1; if (j > cores) j = cores; print j }' /proc/meminfo)
# VORMU_BUILD_JOBS caps the jobs where several builds share the machine.
[ -z "${VORMU_BUILD_JOBS:-}" ] || jobs=$VORMU_BUILD_JOBS
cmake --build "$tree" --parallel "${jobs:-$(nproc)}" "${targets[@]}"
