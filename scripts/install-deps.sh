#!/usr/bin/env bash
# Installs every Debian package that QUOR-LYN needs to build, test and run.
# Non-interactive and idempotent: when everything is present it changes nothing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgdcm-dev libgdcm-tools
  libgtest-dev googletest
  freeglut3-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dri libegl-dev libegl-mesa0 libcli11-dev
  xvfb xauth xdotool x11-utils imagemagick libxres-dev libpng-dev
  libhdf5-dev libtomlplusplus-dev python3-pydicom
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
