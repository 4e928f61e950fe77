#!/usr/bin/env bash
# Sets up and builds, then starts the console.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run-demo: no display; run it under Xvfb: xvfb-run -a -s '-screen 0 1024x768x24' scripts/run-demo.sh"
  exit 1
fi
exec build/validator-console
