#!/usr/bin/env bash
# tavlore-viewer at QT_SCALE_FACTOR=2 on a 1920x1080 virtual screen, 960x540
# logical pixels, less than the window's usual 960x640: it opens smaller,
# inside the screen, its top (where the title bar goes) on it.
# Usage: fits_the_screen_test.sh <tavlore-viewer> <pictures folder>
set -uo pipefail
viewer=$1
pictures=$2

source "$(dirname "$0")/../support/virtual_display.sh" 1920x1080

QT_SCALE_FACTOR=2 "$viewer" --images "$pictures" >"$work/viewer.log" 2>&1 </dev/null &
pids+=($!)
wait_for 10 grep -q '^shown ' "$work/viewer.log" || fail "the viewer showed no picture"
window=$(xdotool search --onlyvisible --name '^Tavlore Viewer: ' | head -n 1)
[ -n "$window" ] || fail "no window titled Tavlore Viewer: <name>"
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "the viewer's window: ${WIDTH}x${HEIGHT} at $X,$Y"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] || fail "the window starts outside the screen, at $X,$Y"
[ $((X + WIDTH)) -le 1920 ] && [ $((Y + HEIGHT)) -le 1080 ] ||
    fail "the window (${WIDTH}x${HEIGHT} at $X,$Y) reaches beyond the 1920x1080 screen"
echo "PASS"
