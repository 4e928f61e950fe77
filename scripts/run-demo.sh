#!/usr/bin/env bash
# Sets up and builds, then starts the console against the virtual validator on port 1.
#
# The virtual validator reads its commands (vend 3, busy, ready, event 255, status, help) from
# this terminal while the console runs; without a terminal it reads them from the FIFO
# build/sim.fifo instead (echo "vend 3" > build/sim.fifo). It ends when the console does.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: no display (DISPLAY and WAYLAND_DISPLAY are unset); run it under Xvfb instead: xvfb-run -a scripts/run-demo.sh"
  exit 1
fi

bash scripts/build.sh

build="$root/build"
sim_log="$build/validator-sim.log"
console_log="$build/validator-console.log"
fifo="$build/sim.fifo"
sim_pid=""

stop_sim() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -f "$fifo"
}
trap stop_sim EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A script runs background jobs with standard input from /dev/null unless told otherwise: give
# the simulator this terminal, or a FIFO that stays open (this shell holds a writer on it, so
# the simulator never reads an end of input between two echo commands).
: >"$sim_log"
if [ -t 0 ]; then
  input_hint="type commands for the virtual validator in this terminal"
  "$build/validator-sim" --port 1 <&0 > >(tee -a "$sim_log") 2>&1 &
else
  rm -f "$fifo"
  mkfifo "$fifo"
  exec 3<>"$fifo"
  input_hint="send commands to the virtual validator through its FIFO, e.g. echo \"vend 3\" > build/sim.fifo"
  "$build/validator-sim" --port 1 <"$fifo" > >(tee -a "$sim_log") 2>&1 &
fi
sim_pid=$!

for _ in $(seq 100); do
  grep -q '^validator-sim: port 1 -> ' "$sim_log" && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "run-demo: the virtual validator did not start (see $sim_log)"
    exit 1
  fi
  sleep 0.1
done
if ! grep -q '^validator-sim: port 1 -> ' "$sim_log"; then
  echo "run-demo: the virtual validator did not report ready within 10 s (see $sim_log)"
  exit 1
fi

# The console reads prog.cfg beside its executable; a first run gets port 1 at 9600 baud. An
# existing file is the operator's and is never overwritten.
if [ ! -e "$build/prog.cfg" ]; then
  printf 'COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\nLEFT =1200\r\nTOP =900\r\n' \
    >"$build/prog.cfg"
elif ! grep -q $'^COMM=1\r\?$' "$build/prog.cfg"; then
  echo "run-demo: build/prog.cfg names another port; choose port 1 in Setup > Options to reach the virtual validator"
fi

echo "run-demo: virtual validator on port 1; starting the console (its messages go to build/validator-console.log)"
echo "run-demo: $input_hint (vend 3, busy, ready, event 255, status, help)"
status=0
"$build/validator-console" >"$console_log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "run-demo: the console ended with status $status (see $console_log)"
fi
exit "$status"
