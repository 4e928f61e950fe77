#!/usr/bin/env bash
# Builds the plain C++ models and their tests under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ (no Qt there) and runs them. Any failing test
# and any sanitizer report, leaks included, fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-sanitize"

generator=Ninja
command -v ninja >/dev/null || generator="Unix Makefiles"
# A build directory made with another generator cannot be reused.
if [ -f "$build/CMakeCache.txt" ] &&
  ! grep -qx "CMAKE_GENERATOR:INTERNAL=$generator" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi

cmake -S "$root" -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=Debug \
  -DVC_MODELS_ONLY=ON -DVC_SANITIZE=ON -DVC_FUZZ=OFF -DVC_TEST_DIRS= >/dev/null
cmake --build "$build" -j "$(nproc)"

# Reports go to files as well as failing their process: a report in a child process (the
# virtual validator that the sim tests start) must not pass unseen.
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"

status=0
(cd "$build" && ctest --output-on-failure --timeout 300 -j "$(nproc)") || status=$?

if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "---- $report"
    cat "$report"
  done
  echo "sanitize: sanitizer reports above"
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitize: FAILED"
  exit "$status"
fi
echo "sanitize: every model test passes under AddressSanitizer and UndefinedBehaviorSanitizer"
