#!/usr/bin/env bash
# Runs the benchmarks on demand (never in CI): the cost of one log line (model and view), then
# the real console against a general serial terminal, CuteCom, on a pseudo-terminal under an Xvfb
# of its own, then the console after its line is lost for good. Installs what it needs with
# apt-get, builds in build/, prints the figures.
#
#   scripts/bench.sh                   everything (about ten minutes on two cores)
#   scripts/bench.sh log               the log benchmark only
#   scripts/bench.sh console [ARGS]    the console benchmarks only; ARGS go to console_bench, e.g.
#                                      --only flood,flood-record,paced,paced-bursts,query,startup
#                                      --flood-bytes 2000000
#   scripts/bench.sh line-loss [ARGS]  the lost line only; ARGS go to line_loss_bench
#                                      (default --seconds 10)
#   scripts/bench.sh tap [ARGS]        validator-tap at line rate (ARGS go to tap_bench, default
#                                      --seconds 20), then the console at the same line rate
#                                      (console_bench --only paced) for its CPU in the same run
#   scripts/bench.sh replay [ARGS]     validator-sim --replay of a 100,000-line record at --speed 1
#                                      (ARGS go to replay_bench, e.g. --lines 20000 --speed 2)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

what="${1:-all}"
[ $# -gt 0 ] && shift
case "$what" in
  all | log | console | line-loss | tap | replay) ;;
  *)
    echo "usage: scripts/bench.sh [all|log|console [console_bench options]|line-loss [line_loss_bench options]|tap [tap_bench options]|replay [replay_bench options]]" >&2
    exit 2
    ;;
esac

VC_SETUP_EXTRA="cutecom xdotool dbus libx11-dev ${VC_SETUP_EXTRA:-}" bash scripts/setup.sh
build_log="$(mktemp /tmp/vc-bench-build.XXXXXX)"
if ! bash scripts/build.sh >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  exit 1
fi
rm -f "$build_log"

echo "Date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "Machine: $(nproc) CPUs ($(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1))," \
  "memory $(free -h | awk '/^Mem:/ {print $2}') total, $(free -h | awk '/^Mem:/ {print $7}') available"
echo "Load:    $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
echo

if [ "$what" = all ] || [ "$what" = log ]; then
  timeout 900 build/bench/log_bench
  echo
fi

tmp="$(mktemp -d /tmp/vc-bench.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT

if [ "$what" = all ] || [ "$what" = console ]; then
  timeout 1800 build/bench/console_bench \
    --console build/validator-console \
    --probe build/bench/libvc_log_probe.so \
    --cutecom "$(command -v cutecom || echo none)" \
    --tmp "$tmp" "$@"
fi

# A pulled adapter that never comes back: short, after the rest. ARGS of `line-loss` replace the
# default span.
if [ "$what" = all ] || [ "$what" = line-loss ]; then
  [ "$what" = all ] && echo
  loss_args=(--seconds 10)
  [ "$what" = line-loss ] && [ $# -gt 0 ] && loss_args=("$@")
  timeout 300 build/bench/line_loss_bench \
    --console build/validator-console \
    --tmp "$tmp" "${loss_args[@]}"
fi

# The tap between the line's two ends; with `tap` alone, the console at the same line rate after
# it, so the two CPU figures come from one run.
if [ "$what" = all ] || [ "$what" = tap ]; then
  echo
  tap_args=(--seconds 20)
  [ "$what" = tap ] && [ $# -gt 0 ] && tap_args=("$@")
  timeout 600 build/bench/tap_bench --tap build/validator-tap --tmp "$tmp" "${tap_args[@]}"
  if [ "$what" = tap ]; then
    echo
    timeout 600 build/bench/console_bench \
      --console build/validator-console \
      --probe build/bench/libvc_log_probe.so \
      --cutecom none --only paced --tmp "$tmp"
  fi
fi

# A record played back by the simulator: how closely it keeps the recorded delays.
if [ "$what" = all ] || [ "$what" = replay ]; then
  echo
  replay_args=()
  [ "$what" = replay ] && [ $# -gt 0 ] && replay_args=("$@")
  timeout 900 build/bench/replay_bench --sim build/validator-sim --tmp "$tmp" "${replay_args[@]}"
fi
