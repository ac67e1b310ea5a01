#!/usr/bin/env bash
# Takes the README's screenshot: starts the desktop program on a private X server (Xvfb) with a
# small window manager, waits until both start-up windows are on screen, photographs the part of
# the screen they cover and closes everything again.
#
#   scripts/screenshot.sh [BUILD_DIR [OUT]]      defaults: build, docs/screenshot.png
#
# The environment may set SCREEN (1280x800x24), TIMEOUT (seconds to wait for the windows, 30),
# SETTLE (seconds to let them draw, 2) and MARGIN (pixels around the windows, 12).
# Needs Xvfb, xdotool, xwininfo, xprop, ImageMagick's import and display and, optionally, openbox;
# scripts/install-deps.sh installs them.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/screenshot.png}
program=$build/app/morvane
screen=${SCREEN:-1280x800x24}
timeout=${TIMEOUT:-30}
settle=${SETTLE:-2}
margin=${MARGIN:-12}

# The two windows the program opens at start-up, as anchored patterns for `xdotool search`.
windows=('^morvane/Main Control$' '^morvane / No\.1 with Mesh$')

die() {
    echo "screenshot: $*" >&2
    exit 1
}

[[ -x $program ]] || die "$program is missing; build it first (make build)"
for tool in Xvfb xdotool xwininfo xprop import; do
    command -v "$tool" >/dev/null || die "$tool is missing; run scripts/install-deps.sh"
done

tmp=$(mktemp -d)
part=
pids=()
cleanup() {
    # Program first, then the window manager, the X server last.
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$tmp"
    [[ -z $part ]] || rm -f "$part"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

show_log() {
    [[ -s $tmp/$1.log ]] || return 0
    echo "--- $1 output:" >&2
    tail -n 20 "$tmp/$1.log" >&2
}

# With -displayfd the server picks a free display number itself and writes it out once it
# accepts clients, so neither a guessed number nor a fixed sleep is needed.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
num=
for ((i = 0; i < 100; i++)); do
    # A whole line: the number and its newline.
    read -r num 2>/dev/null <"$tmp/display" && break
    num=
    kill -0 "${pids[0]}" 2>/dev/null || { show_log xvfb; die "Xvfb did not start"; }
    sleep 0.1
done
[[ $num =~ ^[0-9]+$ ]] || { show_log xvfb; die "Xvfb did not report a display"; }
display=:$num
export DISPLAY=$display

read -r screen_w screen_h < <(xwininfo -root | awk '/^  Width:/ {w = $2} /^  Height:/ {h = $2}
    END {print w, h}')
root_id=$(xwininfo -root | awk '/Window id:/ {print $4; exit}')

# A window manager gives the windows their title bars. The picture is still taken without one.
if command -v openbox >/dev/null; then
    openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
    pids+=($!)
    for ((i = 0; i < 50; i++)); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
fi
# A quiet grey desktop instead of black for the margin around the windows (cosmetic only).
display -window root -size 8x8 xc:'#5c6670' >/dev/null 2>&1 || true
# Keep the pointer off the windows so that nothing shows a hover state.
xdotool mousemove "$((screen_w - 1))" "$((screen_h - 1))"

# A clean environment: the xcb platform on this server, no desktop theme, no saved settings.
env -u WAYLAND_DISPLAY -u XDG_CURRENT_DESKTOP -u QT_QPA_PLATFORMTHEME -u QT_STYLE_OVERRIDE \
    -u QT_SCALE_FACTOR QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$tmp/config" \
    "$program" >"$tmp/program.log" 2>&1 &
app=$!
pids+=("$app")

# The outermost window below the root: the window manager's frame around the program's window,
# or the window itself when there is no window manager.
toplevel() {
    local w=$1 parent
    while parent=$(xwininfo -tree -id "$w" | awk '/Parent window id:/ {print $4}') &&
        [[ -n $parent && $parent != "$root_id" ]]; do
        w=$parent
    done
    echo "$w"
}

# Left, top, width and height of a window including its border, in screen coordinates.
geometry() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
        /^  Width:/ {w = $2} /^  Height:/ {h = $2} /Border width:/ {b = $3}
        END {print x - b, y - b, w + 2 * b, h + 2 * b}'
}

ids=()
deadline=$((SECONDS + timeout))
for pattern in "${windows[@]}"; do
    until id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1) &&
        [[ -n $id ]]; do
        kill -0 "$app" 2>/dev/null || { show_log program; die "$program ended early"; }
        ((SECONDS < deadline)) ||
            { show_log program; die "no window matching '$pattern' after $timeout s"; }
        sleep 0.25
    done
    ids+=("$id")
done

# The bounding box of the windows' frames: x0, y0 inclusive, x1, y1 exclusive.
bounds() {
    local id x y w h
    x0=$screen_w y0=$screen_h x1=0 y1=0
    for id in "${ids[@]}"; do
        read -r x y w h < <(geometry "$(toplevel "$id")")
        ((x < x0)) && x0=$x
        ((y < y0)) && y0=$y
        ((x + w > x1)) && x1=$((x + w))
        ((y + h > y1)) && y1=$((y + h))
    done
    return 0
}

# The window manager leaves a window where the program asks, even with its title bar above the
# screen. Shift the windows together, so that their layout stays, until they are MARGIN pixels
# inside the top left corner of the screen.
bounds
dx=$((x0 < margin ? margin - x0 : 0))
dy=$((y0 < margin ? margin - y0 : 0))
if ((dx > 0 || dy > 0)); then
    want=$((x0 + dx)),$((y0 + dy))
    for id in "${ids[@]}"; do
        read -r cx cy _ < <(geometry "$id")
        xdotool windowmove "$id" "$((cx + dx))" "$((cy + dy))"
    done
    for ((i = 0; i < 20; i++)); do
        bounds
        [[ $x0,$y0 == "$want" ]] && break
        sleep 0.1
    done
fi
sleep "$settle"

bounds
x0=$((x0 - margin < 0 ? 0 : x0 - margin))
y0=$((y0 - margin < 0 ? 0 : y0 - margin))
x1=$((x1 + margin > screen_w ? screen_w : x1 + margin))
y1=$((y1 + margin > screen_h ? screen_h : y1 + margin))
crop=$((x1 - x0))x$((y1 - y0))+$x0+$y0
((x1 > x0 && y1 > y0)) || crop=${screen_w}x${screen_h}+0+0

# Written beside the target and moved over it, so a failed run leaves the old picture whole.
mkdir -p "$(dirname "$out")"
part=$(mktemp "$(dirname "$out")/.screenshot.XXXXXX")
import -window root -crop "$crop" +repage -strip "png:$part" || die "import failed"
chmod 644 "$part"
mv -f "$part" "$out"
part=
echo "screenshot: wrote $out ($crop of $screen_w x $screen_h)"
