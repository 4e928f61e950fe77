#!/usr/bin/env bash
# Sets up, checks the formatting, builds and runs every test: the whole program in build/, then
# the models again under AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
bash scripts/format.sh --check
bash scripts/build.sh
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300 -j 2)

if [ "${VC_SKIP_SANITIZERS:-}" != "1" ]; then
  bash scripts/sanitize.sh
fi
