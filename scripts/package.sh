#!/usr/bin/env bash
# Builds the Debian package build/validator-console_VERSION_ARCH.deb from the install rules and
# checks it with lintian. Install it with: sudo apt install ./build/validator-console_*.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
bash scripts/build.sh
(cd build && cpack -G DEB)
package="$(ls -t build/validator-console_*.deb | head -n 1)"
echo "package: $package"
dpkg-deb -f "$package" Package Version Architecture Depends
# Errors fail the script; warnings and notes are shown.
lintian --fail-on error --display-info "$package"
