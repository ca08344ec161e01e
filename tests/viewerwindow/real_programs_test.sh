#!/usr/bin/env bash
# End to end with the real programs under a virtual X display: tavlore-viewer
# on a folder of pictures, Tavlore beside it. A click on Connect links them;
# a click on Next makes the viewer show the next picture; SIGTERM closes both
# with exit code 0. Loopback only, on a port block of its own.
# Usage: real_programs_test.sh <tavlore> <tavlore-viewer> <pictures folder>
set -uo pipefail
tavlore=$1
viewer=$2
pictures=$3

source "$(dirname "$0")/../support/virtual_display.sh" 2100x800

# The names of the first two pictures, in the viewer's order (letter case
# ignored; numbers by value, which `sort -f` leaves out: the first two demo
# names hold none).
mapfile -t names < <(cd "$pictures" && LC_ALL=C ls -1 | LC_ALL=C sort -f | grep -Ei '\.(jpe?g|png)$' | head -n 2)
[ ${#names[@]} -eq 2 ] || fail "need two pictures in $pictures"

"$viewer" --images "$pictures" >"$work/viewer.log" 2>&1 </dev/null &
viewer_pid=$!
pids+=($viewer_pid)
wait_for 10 grep -qx "shown ${names[0]}" "$work/viewer.log" || fail "the viewer did not show ${names[0]}"
grep -q '^listening ' "$work/viewer.log" || fail "the viewer does not listen"
# Beside Tavlore, not under it.
viewer_window=$(xdotool search --name '^Tavlore Viewer: ' | head -n 1)
[ -n "$viewer_window" ] || fail "no window titled Tavlore Viewer: <name>"
xdotool windowmove "$viewer_window" 1120 0

"$tavlore" >"$work/tavlore.log" 2>&1 &
tavlore_pid=$!
pids+=($tavlore_pid)

wait_for 10 main_window || fail "the main window did not appear"
xdotool windowmove "$main_id" 0 0
at_origin() { eval "$(xdotool getwindowgeometry --shell "$main_id")"; [ "$X" -eq 0 ]; }
wait_for 5 at_origin || fail "the main window did not move beside the viewer"

# Positions in the main window below its menu bar: Connect at the right end
# of the header, Next the fourth button of the image controls.
menu_height=$((HEIGHT - 520))
xdotool mousemove $((X + WIDTH - 24)) $((Y + menu_height + 22)) click 1
wait_for 10 grep -q '^subscribed CurrentPrevNextImageListOkToSent' "$work/viewer.log" ||
    fail "the viewer saw no subscription after Connect"

xdotool mousemove $((X + 175)) $((Y + menu_height + 293)) click 1
wait_for 10 grep -qx 'action NextImage' "$work/viewer.log" || fail "the viewer ran no NextImage after the click on Next"
wait_for 10 grep -qx "shown ${names[1]}" "$work/viewer.log" || fail "the viewer did not show ${names[1]} after Next"

kill -TERM "$tavlore_pid"
wait "$tavlore_pid"
status=$?
[ "$status" -eq 0 ] || fail "Tavlore ended with $status after SIGTERM, not 0"
wait_for 5 grep -q '^remote-shutdown ' "$work/viewer.log" || fail "the viewer did not hear Tavlore's shutdown"

kill -TERM "$viewer_pid"
wait "$viewer_pid"
status=$?
[ "$status" -eq 0 ] || fail "the viewer ended with $status after SIGTERM, not 0"
grep -qx 'shutdown' "$work/viewer.log" || fail "the viewer did not announce its shutdown"
echo "PASS"
