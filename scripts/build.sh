#!/usr/bin/env bash
# Configures and builds the program, the virtual validator and the tests in build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_TEST_DIRS= >/dev/null
cmake --build "$build" -j "$(nproc)"
