#!/usr/bin/env bash
# Runs the tests of a built tree under one virtual display (Xvfb): scripts/test.sh runs build/,
# scripts/sanitize.sh build-asan/. The arguments after the tree go to ctest; with --after, SCRIPT
# runs once the tests have passed (scripts/test.sh: the fuzz targets), before the closing lines.
#
#   scripts/run_tests.sh [--after SCRIPT] TREE [ctest arguments]...
set -euo pipefail
after=
if [ "${1:-}" = "--after" ]; then
  after=${2:?run_tests: --after needs a script}
  shift 2
fi
tree=${1:?run_tests: the build tree}
shift

# One Xvfb for the whole run; -displayfd picks a free display number.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r display <"$fifo"
rm -f "$fifo"
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY=":$display"
export NO_AT_BRIDGE=1

cd "$tree"
# Timing-bound tests (fast hub timings, real windows, the browser) can lose a race on a loaded
# machine; a test that fails is run again, up to three times in all. A test that passed only
# on a later attempt hides a race, so the run ends with their names.
log=$(mktemp)
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$log"' EXIT
status=0
ctest --output-on-failure --parallel "${VORMU_TEST_JOBS:-$(nproc)}" --repeat until-pass:3 "$@" 2>&1 | tee "$log" || status=$?
if [ "$status" -eq 0 ] && [ -n "$after" ]; then
  bash "$after" || status=$?
fi

# The last lines, where a reader sees them.
failed_once=$(sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*.*$/\1/p' "$log" | sort -u)
failed_last=$(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \([^ ]*\) .*$/\1/p' "$log" | sort -u)
rerun=$(comm -23 <(printf '%s\n' "$failed_once") <(printf '%s\n' "$failed_last") | sed '/^$/d')
if [ -n "$rerun" ]; then
  echo "Tests that passed only when run again:"
  printf '  %s\n' $rerun
else
  echo "No test needed a rerun."
fi
exit "$status"
