#!/usr/bin/env bash
# Configures and builds everything (launcher, page, tests, benchmarks) into build/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
# Several checkouts of the tree share one compiler cache: paths relative to the checkout.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S "$here" -B "$here/build" -G Ninja "$@"
cmake --build "$here/build" --parallel "$(nproc)"
