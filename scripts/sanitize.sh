#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ (a Debug
# build: the assertions on, and the sanitized units compile some times faster than optimised) and
# runs every test there under one virtual display, as scripts/test.sh does (the arguments go to
# ctest). Every process writes its reports into build-asan/sanitizer-reports/, also those whose
# standard error a test keeps or drops (the launcher's goes to its launcher.log, which the
# end-to-end tests keep under test-artifacts/logs for a failed test); the run fails on a failed
# test or on any report. Leaks are reported but for those of the system's libraries
# (scripts/lsan.supp).
#
#   scripts/sanitize.sh [ctest arguments]...
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tree="$here/build-asan"
VORMU_BUILD_TREE="$tree" bash "$here/scripts/build.sh" -DCMAKE_BUILD_TYPE=Debug -DVORMU_SANITIZE=ON -DVORMU_BUILD_BENCH=OFF

reports="$tree/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
common="log_path=$reports/report:print_stacktrace=1"
export ASAN_OPTIONS="$common:detect_leaks=1"
export UBSAN_OPTIONS="$common:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
status=0
bash "$here/scripts/run_tests.sh" "$tree" "$@" || status=$?

found=$(find "$reports" -type f | sort)
if [ -n "$found" ]; then
  echo "Sanitizer reports:"
  for f in $found; do
    echo "== $f"
    cat "$f"
  done
  exit 1
fi
echo "No sanitizer report."
exit "$status"
