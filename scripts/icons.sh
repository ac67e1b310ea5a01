#!/usr/bin/env bash
# Renders the program's PNG icons from data/icons/org.morvane.morvane.svg with rsvg-convert
# (Debian package librsvg2-bin, which scripts/install-deps.sh installs). The PNGs are kept in
# git; run this after a change of the SVG.
set -euo pipefail
cd "$(dirname "$0")/.."
svg=data/icons/org.morvane.morvane.svg
for n in 16 24 32 48 64 128 256; do
  mkdir -p "data/icons/${n}x${n}"
  rsvg-convert -w "$n" -h "$n" "$svg" -o "data/icons/${n}x${n}/org.morvane.morvane.png"
done
