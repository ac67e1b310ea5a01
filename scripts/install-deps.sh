#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running morvane need (with the
# image plugins for TIFF, WebP and more, and the tools that check the desktop files and the
# manual pages), the renderer of the icons, and the X server, window manager and X tools that
# `make screenshot` uses.
# Quick when everything is present: it only asks dpkg which packages are missing.
set -euo pipefail

packages=(
  g++ make cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-image-formats-plugins
  libgtest-dev libgmock-dev libbenchmark-dev libopencv-dev
  clang clang-format libclang-rt-14-dev libomp-dev
  fontconfig fonts-dejavu-core
  desktop-file-utils appstream shared-mime-info groff-base librsvg2-bin
  xvfb x11-utils xdotool imagemagick openbox
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
