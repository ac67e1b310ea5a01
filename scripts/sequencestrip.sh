#!/bin/sh
# Makes docs/sequence-strip.png: six frames of the morph between the two test pictures, rendered
# by morvane-render from the project files beside them and set side by side (ImageMagick).
#   scripts/sequencestrip.sh [BUILD]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/app/morvane-render" \
  --project "$root/tests/data/morph_a.mvproj" --tween "$root/tests/data/morph_b.mvproj" \
  --frames 6 --ease smooth -o "$tmp/frame%d.png"
convert "$tmp/frame0.png" "$tmp/frame1.png" "$tmp/frame2.png" "$tmp/frame3.png" \
  "$tmp/frame4.png" "$tmp/frame5.png" +append -strip "$root/docs/sequence-strip.png"
echo "wrote $root/docs/sequence-strip.png"
