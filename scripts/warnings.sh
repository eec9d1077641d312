#!/usr/bin/env bash
# Builds everything of ours into build-warnings/ with every warning on and fails on the first:
# each source compiled alone and without precompiled headers, since the units of four and the
# precompiled headers turn some of GCC's flow warnings off (cmake/VtPch.cmake). The arguments go
# to CMake's configure step.
#
#   scripts/warnings.sh [-DNAME=VALUE]...
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
VORMU_BUILD_TREE="$here/build-warnings" bash "$here/scripts/build.sh" \
  -DVORMU_WERROR=ON -DVORMU_UNITY=OFF -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON "$@"
echo "No warning."
