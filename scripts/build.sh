#!/usr/bin/env bash
# Configures and builds the program, the virtual validator and the tests in build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
# ccache, where installed, makes rebuilds in several work trees cheap; the build never needs it.
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_TEST_DIRS= \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
