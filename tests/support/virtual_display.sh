# Sourced by the end-to-end tests of the real programs. Gives them a virtual
# X display of their own (or skips with 77 when Xvfb or xdotool is missing),
# loopback-only networking on a port block of their own (port_block.sh), a
# home of their own (nothing is written to the user's) with a random pairing
# code for both programs in TETHER_PASSWORD, a work folder `$work` for the
# programs' logs, and cleanup of every process in `pids`.
# Usage: source virtual_display.sh <screen size, such as 1280x800>
# shellcheck shell=bash

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# fail <message>: prints it and every program's log, and ends the test.
fail() {
    echo "FAIL: $*"
    for log in "$work"/*.log; do
        echo "--- $(basename "$log" .log) output"
        cat "$log"
    done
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

# main_window: finds Tavlore's main window; sets main_id and its geometry
# X, Y, WIDTH, HEIGHT.
main_window() {
    local id
    for id in $(xdotool search --name '^Tavlore$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        [ "$WIDTH" -ge 1100 ] && main_id=$id && return 0
    done
    return 1
}

export HOME=$work/home
mkdir -p "$HOME"
unset XDG_CONFIG_HOME TETHER_CONFIG
TETHER_PASSWORD=$("$(dirname "${BASH_SOURCE[0]}")/../../scripts/random-code")
export TETHER_PASSWORD
export TETHER_LOOPBACK_ONLY=1
source "$(dirname "${BASH_SOURCE[0]}")/port_block.sh"
export TETHER_TIME_SCALE=0.2
unset QT_QPA_PLATFORM

# The server picks a free display number and writes it to descriptor 3, so
# tests that run side by side never share or take down each other's display.
# -noreset: by default the server resets when its last client leaves, and a
# program started at that moment (a remote started again right after the
# killed one) is refused its connection.
Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || fail "the virtual display did not start"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
wait_for 10 xdotool getmouselocation >/dev/null 2>&1 || fail "the virtual display did not start"
