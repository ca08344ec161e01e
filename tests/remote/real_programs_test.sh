#!/usr/bin/env bash
# End to end with the real programs under a virtual X display: the sample
# viewer in the background, Tavlore in front; a click on Connect links them
# (the viewer reports its pairing, the profile connection and the
# subscription); a click on Next reaches the viewer; a SIGTERM closes Tavlore with exit code 0, and the viewer
# hears its shutdown. Loopback only, on a port block of its own.
# Usage: real_programs_test.sh <tavlore> <tavlore-sample-viewer>
set -uo pipefail
tavlore=$1
viewer=$2

source "$(dirname "$0")/../support/virtual_display.sh" 1280x800

"$viewer" >"$work/viewer.log" 2>&1 </dev/null &
viewer_pid=$!
pids+=($viewer_pid)
wait_for 10 grep -q '^listening ' "$work/viewer.log" || fail "the sample viewer did not start listening"

"$tavlore" >"$work/tavlore.log" 2>&1 &
tavlore_pid=$!
pids+=($tavlore_pid)

wait_for 10 main_window || fail "the main window did not appear"

# The Connect button is the 46 by 46 button at the right end of the header,
# below the menu bar.
menu_height=$((HEIGHT - 520))
xdotool mousemove $((X + WIDTH - 23)) $((Y + menu_height + 23)) click 1
wait_for 10 grep -q '^subscribed CurrentPrevNextImageListOkToSent' "$work/viewer.log" ||
    fail "the viewer saw no subscription after Connect"
grep -q '^paired ' "$work/viewer.log" || fail "the viewer reported no pairing"
grep -q '^connected ' "$work/viewer.log" || fail "the viewer reported no profile connection"

# Next is the fourth 46 by 46 button of the image control panel, which lies
# 225 below the top of the scroll box under the 46 high header.
xdotool mousemove $((X + 153 + 23)) $((Y + menu_height + 46 + 225 + 23)) click 1
wait_for 10 grep -q '^action NextImage' "$work/viewer.log" || fail "a click on Next did not reach the viewer"

kill -TERM "$tavlore_pid"
wait "$tavlore_pid"
status=$?
[ "$status" -eq 0 ] || fail "Tavlore ended with $status after SIGTERM, not 0"
wait_for 5 grep -q '^remote-shutdown ' "$work/viewer.log" || fail "the viewer did not hear Tavlore's shutdown"
echo "PASS"
