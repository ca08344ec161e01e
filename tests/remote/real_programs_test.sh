#!/usr/bin/env bash
# End to end with the real programs under a virtual X display, as on a fresh
# installation (an empty home, no pairing code anywhere): the sample viewer
# in the background makes its pairing code and prints it; Tavlore in front
# asks for it at the click on Connect, stores it readable by the user alone,
# and links (the viewer reports its pairing, the profile connection and the
# subscription); a SIGTERM closes Tavlore with exit code 0, and the viewer
# hears its shutdown. Loopback only, on a port block of its own.
# Usage: real_programs_test.sh <tavlore> <tavlore-sample-viewer>
set -uo pipefail
tavlore=$1
viewer=$2

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
display=":$((200 + RANDOM % 500))"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- sample viewer output"; cat "$work/viewer.log"
    echo "--- tavlore output"; cat "$work/tavlore.log"
    exit 1
}

# wait_for <seconds> <command...>: retries the command every 0.1 s.
wait_for() {
    local limit=$(($1 * 10)); shift
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Each program has a home of its own, as on two machines.
export HOME=$work/home
mkdir -p "$HOME" "$work/viewer-home"
unset XDG_CONFIG_HOME TETHER_CONFIG TETHER_PASSWORD
export TETHER_LOOPBACK_ONLY=1
export TETHER_PORT_BASE=$((32000 + (RANDOM % 200) * 40))
export TETHER_TIME_SCALE=0.2
export DISPLAY=$display
unset QT_QPA_PLATFORM

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 xdotool getmouselocation >/dev/null 2>&1 || fail "the virtual display did not start"

HOME=$work/viewer-home "$viewer" >"$work/viewer.log" 2>&1 </dev/null &
viewer_pid=$!
pids+=($viewer_pid)
wait_for 10 grep -q '^listening ' "$work/viewer.log" || fail "the sample viewer did not start listening"
code=$(sed -n 's/^pairing-code //p' "$work/viewer.log")
[ ${#code} -eq 10 ] || fail "the sample viewer printed no pairing code of 10 characters"
[ "$(stat -c %a "$work/viewer-home/.config/tavlore/tether.conf")" = 600 ] || fail "the viewer's config file is not mode 600"

"$tavlore" >"$work/tavlore.log" 2>&1 &
tavlore_pid=$!
pids+=($tavlore_pid)

main_window() {
    local id
    for id in $(xdotool search --name '^Tavlore$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        [ "$WIDTH" -ge 1100 ] && return 0
    done
    return 1
}
wait_for 10 main_window || fail "the main window did not appear"

# The Connect button is the 46 by 46 button at the right end of the header,
# below the menu bar.
menu_height=$((HEIGHT - 520))
xdotool mousemove $((X + WIDTH - 23)) $((Y + menu_height + 23)) click 1
code_dialog() { dialog=$(xdotool search --name '^Pairing code$' 2>/dev/null | head -n 1) && [ -n "$dialog" ]; }
wait_for 10 code_dialog || fail "Connect did not ask for the pairing code"
xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$code"
xdotool key Return
wait_for 10 grep -q '^subscribed CurrentPrevNextImageListOkToSent' "$work/viewer.log" ||
    fail "the viewer saw no subscription after Connect"
grep -q '^paired ' "$work/viewer.log" || fail "the viewer reported no pairing"
grep -q '^connected ' "$work/viewer.log" || fail "the viewer reported no profile connection"
grep -q "^password = $code\$" "$HOME/.config/tavlore/tether.conf" || fail "Tavlore did not store the code"
[ "$(stat -c %a "$HOME/.config/tavlore/tether.conf")" = 600 ] || fail "Tavlore's config file is not mode 600"

kill -TERM "$tavlore_pid"
wait "$tavlore_pid"
status=$?
[ "$status" -eq 0 ] || fail "Tavlore ended with $status after SIGTERM, not 0"
wait_for 5 grep -q '^remote-shutdown ' "$work/viewer.log" || fail "the viewer did not hear Tavlore's shutdown"
echo "PASS"
