#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, where they are missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libre2-dev
  qt6-base-dev qt6-serialport-dev libgl-dev libxcb1-dev
  googletest libgtest-dev
  libre2-dev
  fonts-liberation2
  xvfb xauth libx11-dev
  desktop-file-utils appstream dpkg-dev lintian
  clang-format
)
if [ "${VC_SETUP_EXTRA:-}" != "" ]; then
  read -r -a extra <<<"$VC_SETUP_EXTRA"
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
