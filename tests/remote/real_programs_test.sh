#!/usr/bin/env bash
# End to end with the real programs under a virtual X display, as on a fresh
# installation (an empty home, no pairing code anywhere): the sample viewer
# in the background makes its pairing code and prints it; Tavlore in front
# asks for it once the first click on Connect found the viewer, stores it
# under the viewer's identifier readable by the user alone, and links (the viewer reports its pairing, the profile connection
# and the subscription); a click on Next reaches the viewer. Tavlore is then killed
# (SIGKILL) and started again a few times: each time the viewer counts it as
# shut down, a click on Connect links again, and the viewer's open
# connections and memory do not grow with the restarts; a click on Next
# reaches the viewer from the last one. Last, a SIGTERM closes Tavlore with
# exit code 0, and the viewer hears its shutdown. Loopback only, on a port
# block of its own.
# Usage: real_programs_test.sh <tavlore> <tavlore-sample-viewer>
set -uo pipefail
tavlore=$1
viewer=$2

source "$(dirname "$0")/../support/virtual_display.sh" 1280x800

# Each program has a home of its own, as on two machines, and no code yet.
mkdir -p "$work/viewer-home"
unset TETHER_PASSWORD

HOME=$work/viewer-home "$viewer" >"$work/viewer.log" 2>&1 </dev/null &
viewer_pid=$!
pids+=($viewer_pid)
wait_for 10 grep -q '^listening ' "$work/viewer.log" || fail "the sample viewer did not start listening"
code=$(sed -n 's/^pairing-code //p' "$work/viewer.log")
[ ${#code} -eq 10 ] || fail "the sample viewer printed no pairing code of 10 characters"
[ "$(stat -c %a "$work/viewer-home/.config/tavlore/tether.conf")" = 600 ] || fail "the viewer's config file is not mode 600"

start_tavlore() {
    "$tavlore" >"$work/tavlore.log" 2>&1 &
    tavlore_pid=$!
    pids+=($tavlore_pid)
}

# Scoped to the running Tavlore: a killed one's window may linger a moment.
main_window() {
    local id
    for id in $(xdotool search --all --pid "$tavlore_pid" --name '^Tavlore$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        [ "$WIDTH" -ge 1100 ] && return 0
    done
    return 1
}

# The Connect button is the 46 by 46 button at the right end of the header,
# below the menu bar.
click_connect() {
    wait_for 10 main_window || fail "the main window did not appear"
    menu_height=$((HEIGHT - 520))
    xdotool mousemove $((X + WIDTH - 23)) $((Y + menu_height + 23)) click 1
}

# connect_until <n>: clicks Connect until the viewer reports its n-th
# subscription; a click that came while the new window was still being
# placed is repeated (at most three clicks).
connect_until() {
    local attempt
    for attempt in 1 2 3; do
        click_connect
        wait_for 6 more_than '^subscribed CurrentPrevNextImageListOkToSent' $(($1 - 1)) && return 0
    done
    return 1
}

# Next is the fourth 46 by 46 button of the image control panel, which lies
# 225 below the top of the scroll box under the 46 high header.
# click_next <n>: clicks it and waits for the viewer's n-th NextImage.
click_next() {
    xdotool mousemove $((X + 153 + 23)) $((Y + menu_height + 46 + 225 + 23)) click 1
    wait_for 10 more_than '^action NextImage' $(($1 - 1)) || fail "a click on Next did not reach the viewer"
}

count() { grep -c "$1" "$work/viewer.log"; }
# more_than <pattern> <n>: the viewer printed more than n lines matching.
more_than() { [ "$(count "$1")" -gt "$2" ]; }
# The viewer's open TCP connections and its resident memory in kB.
viewer_connections() { ls -l "/proc/$viewer_pid/fd" 2>/dev/null | grep -c 'socket:'; }
viewer_rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$viewer_pid/status"; }

# The first Connect of a fresh installation finds the viewer and asks for its code.
start_tavlore
click_connect
code_dialog() { dialog=$(xdotool search --name '^Pairing code$' 2>/dev/null | head -n 1) && [ -n "$dialog" ]; }
wait_for 10 code_dialog || fail "Connect did not ask for the pairing code"
xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$code"
xdotool key Return
wait_for 10 more_than '^subscribed CurrentPrevNextImageListOkToSent' 0 || fail "the viewer saw no subscription after Connect"
viewer_id=$(sed -n 's/^listening //p' "$work/viewer.log" | head -n 1)
grep -qxF "paired-viewer $viewer_id = ${code:0:5}-${code:5}" "$HOME/.config/tavlore/tether.conf" ||
    fail "Tavlore did not store the code under the viewer's identifier"
[ "$(stat -c %a "$HOME/.config/tavlore/tether.conf")" = 600 ] || fail "Tavlore's config file is not mode 600"
[ "$(stat -c %a "$HOME/.config/tavlore")" = 700 ] || fail "Tavlore's config folder is not mode 700"
! grep -q '^viewer-code' "$HOME/.config/tavlore/tether.conf" || fail "Tavlore wrote a viewer's own code"
grep -q '^paired ' "$work/viewer.log" || fail "the viewer reported no pairing"
grep -q '^connected ' "$work/viewer.log" || fail "the viewer reported no profile connection"

click_next 1
restarts=4
for ((round = 1; round <= restarts; round++)); do
    shutdowns=$(count '^remote-shutdown ')
    subscriptions=$(count '^subscribed CurrentPrevNextImageListOkToSent')
    kill -KILL "$tavlore_pid"
    wait "$tavlore_pid" 2>/dev/null
    wait_for 5 more_than '^remote-shutdown ' "$shutdowns" ||
        fail "round $round: the viewer did not count the killed Tavlore as shut down"
    if [ "$round" -eq 1 ]; then
        # The state per remote once one is gone: the baseline.
        sleep 0.5
        base_connections=$(viewer_connections)
        base_rss=$(viewer_rss)
    fi
    start_tavlore
    connect_until $((subscriptions + 1)) || fail "round $round: the restarted Tavlore did not link again"
done
kill -KILL "$tavlore_pid"
wait "$tavlore_pid" 2>/dev/null
wait_for 5 more_than '^remote-shutdown ' "$restarts" || fail "the last killed Tavlore was not counted as shut down"
sleep 0.5
connections=$(viewer_connections)
rss=$(viewer_rss)
echo "viewer after $restarts restarts: $connections sockets (first $base_connections), RSS $rss kB (first $base_rss kB)"
[ "$connections" -le "$base_connections" ] || fail "the viewer keeps $connections sockets, $base_connections before"
# A little heap growth from the allocator is normal; a per-remote leak of
# links, sessions or subscriptions would grow with every round.
[ "$rss" -le $((base_rss + 2048)) ] || fail "the viewer's RSS grew from $base_rss kB to $rss kB"

start_tavlore
connect_until $((restarts + 2)) || fail "the last Tavlore did not link"
sleep 0.3  # the label turns "Connected" right after the subscription
click_next 2
kill -TERM "$tavlore_pid"
wait "$tavlore_pid"
status=$?
[ "$status" -eq 0 ] || fail "Tavlore ended with $status after SIGTERM, not 0"
wait_for 5 more_than '^remote-shutdown ' $((restarts + 1)) || fail "the viewer did not hear Tavlore's shutdown"
echo "PASS"
