#!/usr/bin/env bash
# Makes docs/walkthrough.png, the picture in the README's walk-through: the real console under
# Xvfb against the virtual validator, after ticking channel 3, a vend of channel 3 from the
# simulator and a status query. The window is grabbed by the test inspector, so no screenshot
# tool is needed.
#
# Usage: tests/console/program/walkthrough.sh [BUILD_DIR]   (default build/, built with its tests)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi

inspector="$build/tests/lib/libvc_inspector.so"
for file in "$build/validator-console" "$build/validator-sim" "$inspector"; do
  [ -e "$file" ] || { echo "walkthrough: $file is missing; build the tests first" >&2; exit 1; }
done

work="$(mktemp -d)"
sim_pid=""
console_pid=""
cleanup() {
  [ -n "$console_pid" ] && kill "$console_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

snapshot="$work/window.json"
seq=0

# Waits up to 10 s for the extended regular expression $1 in the file $2.
wait_for() {
  for _ in $(seq 200); do
    grep -Eq -- "$1" "$2" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "walkthrough: gave up waiting for $1 in $2" >&2
  exit 1
}

inspect() {
  seq=$((seq + 1))
  echo "$seq $*" >"$work/window.cmd.tmp"
  mv "$work/window.cmd.tmp" "$work/window.cmd"
  wait_for "\"done\":$seq," "$snapshot"
}

mkfifo "$work/sim.in"
exec 3<>"$work/sim.in"
"$build/validator-sim" --link "$work/com1" <"$work/sim.in" >"$work/sim.out" 2>&1 &
sim_pid=$!
wait_for '^validator-sim: ready' "$work/sim.out"

cp "$build/validator-console" "$work/"
printf 'COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\nLEFT =1200\r\nTOP =900\r\n' >"$work/prog.cfg"
LD_PRELOAD="$inspector" VC_INSPECT_FILE="$snapshot" VC_INSPECT_CMD="$work/window.cmd" \
  "$work/validator-console" >"$work/console.out" 2>&1 &
console_pid=$!

wait_for 'Port 1: enabled : Baud rate = 9600' "$snapshot"
# The silent status query of the first showing is answered before the operator starts.
wait_for '-> 0 ' "$work/sim.out"
sleep 0.5

inspect click inhibitBox_2
wait_for 'Receive 133  - Inhibit Channel 3' "$snapshot"
echo "vend 3" >&3
wait_for '"vendLamp_2":\{[^}]*"pixel":"#000000"' "$snapshot"
inspect click checkStatusButton
wait_for 'Escrow Status 0' "$snapshot"

mkdir -p "$root/docs"
inspect grab mainWindow "$root/docs/walkthrough.png"
grep -q '"error":""' "$snapshot" || { echo "walkthrough: the grab failed" >&2; exit 1; }
inspect close mainWindow
wait "$console_pid" || true
console_pid=""
echo "walkthrough: wrote docs/walkthrough.png"
