#!/usr/bin/env bash
# Builds everything and runs every test (native, page units, page end-to-end, real window)
# under one virtual display, then the fuzz targets (scripts/fuzz.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"

# A run of chosen tests (arguments for ctest) leaves the fuzz targets out.
after=()
[ $# -ne 0 ] || after=(--after "$here/scripts/fuzz.sh")
exec bash "$here/scripts/run_tests.sh" "${after[@]}" "$here/build" "$@"
