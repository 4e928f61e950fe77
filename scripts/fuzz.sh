#!/usr/bin/env bash
# Builds the libFuzzer targets over the plain C++ models with clang in build-fuzz/, replays their
# committed seeds (the regression cases), then fuzzes each target for a bounded time.
#
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_TARGETS   targets to run (default: all three)
#
# Each target keeps its growing corpus in build-fuzz/corpus/<target>/, seeded from
# tests/fuzz/corpus/<target>/; a crashing or mismatching input lands in
# build-fuzz/artifacts/<target>/ and fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"
read -r -a targets <<<"${FUZZ_TARGETS:-number_fuzz settings_fuzz decoder_fuzz}"

VC_SETUP_EXTRA="clang-14 libclang-rt-14-dev ${VC_SETUP_EXTRA:-}" bash "$root/scripts/setup.sh"

cc="$(command -v clang || command -v clang-14)"
cxx="$(command -v clang++ || command -v clang++-14)"
CC="$cc" CXX="$cxx" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVC_MODELS_ONLY=ON -DVC_FUZZ=ON -DVC_SANITIZE=OFF -DVC_TEST_DIRS=fuzz >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

declare -A max_len=([number_fuzz]=512 [settings_fuzz]=2048 [decoder_fuzz]=1024)
summary=()
status=0
for target in "${targets[@]}"; do
  binary="$build/fuzz/$target"
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  log="$build/$target.log"
  mkdir -p "$corpus" "$artifacts"

  # The committed seeds hold the findings kept as regression cases. Each is replayed on its own;
  # one that still fails is reported and kept out of the corpus, since libFuzzer stops at the
  # first failing input it loads.
  failing=()
  for seed in "$root/tests/fuzz/corpus/$target/"*; do
    if "$binary" "$seed" >"$build/$target.replay.log" 2>&1; then
      [ -e "$corpus/$(basename "$seed")" ] || cp "$seed" "$corpus/"
    else
      failing+=("$(basename "$seed")")
      grep -A3 "^$target:" "$build/$target.replay.log" | cut -c1-200 || true
    fi
  done
  if [ ${#failing[@]} -gt 0 ]; then
    status=1
    echo "fuzz: $target: kept findings still failing: ${failing[*]}"
  fi

  options=(-max_total_time="$seconds" -max_len="${max_len[$target]:-1024}" -timeout=10
           -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/")
  dict="$root/tests/fuzz/$target.dict"
  [ -f "$dict" ] && options+=(-dict="$dict")

  echo "fuzz: $target for ${seconds}s"
  result=ok
  "$binary" "${options[@]}" "$corpus" >"$log" 2>&1 || result=FAILED
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  time="$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)"
  size="$(find "$corpus" -type f | wc -l)"
  if [ "$result" != ok ]; then
    status=1
    grep -A3 "^$target:" "$log" | cut -c1-200 || tail -n 40 "$log"
    echo "fuzz: $target found a failure; the input is in $artifacts/:"
    ls -1t "$artifacts" | head -n 1
  fi
  summary+=("$(printf '%-14s %-7s %12s executions %6s s  corpus %5s files%s' \
    "$target" "$result" "${runs:-?}" "${time:-?}" "$size" \
    "${failing[*]:+  still failing: ${failing[*]}}")")
done

echo "fuzz: summary (logs in $build/<target>.log)"
printf '  %s\n' "${summary[@]}"
exit "$status"
