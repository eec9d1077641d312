#!/usr/bin/env bash
# Builds the libFuzzer targets in their own clang tree (build-fuzz/, only those targets and
# the libraries under them) and runs each for VT_FUZZ_SECONDS (30) over its seeds. Without
# clang or libFuzzer it says so and succeeds: the fuzz run is skipped, nothing else depends on it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tree="$here/build-fuzz"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: skipped, clang++ is not installed (scripts/setup.sh installs it)"
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
  echo "fuzz: skipped, clang++ cannot link libFuzzer (scripts/setup.sh installs libclang-rt-14-dev)"
  exit 0
fi

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S "$here" -B "$tree" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORMU_FUZZ=ON -DVT_FUZZ_SECONDS="${VT_FUZZ_SECONDS:-30}" >/dev/null
cmake --build "$tree" --parallel "${VORMU_BUILD_JOBS:-$(nproc)}" --target net_hub_envelope_fuzz cmds_args_fuzz
# The targets run side by side: the step takes one run's time.
ctest --test-dir "$tree" --output-on-failure --parallel 2 -L fuzz
