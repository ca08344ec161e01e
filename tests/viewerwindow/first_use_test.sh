#!/usr/bin/env bash
# First use as a person does it: installs to a temporary prefix, and with a
# fresh home starts the installed tavlore-viewer and Tavlore on a virtual X
# display with the accessibility bus up. first_use_driver.py reads the
# pairing code off the viewer window, pairs Tavlore with it through the
# dialog and drives the viewer (see there). Skips (77) when Xvfb, xdotool,
# a session bus or the accessibility bus and its Python client are missing.
# Usage: first_use_test.sh <cmake> <build dir> <pictures folder>
set -uo pipefail
cmake=$1
build=$2
pictures=$3
here=$(dirname "$0")

for tool in dbus-run-session /usr/libexec/at-spi-bus-launcher /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi" 2>/dev/null ||
    { echo "SKIP: the accessibility client (gir1.2-atspi-2.0, python3-gi) is not installed"; exit 77; }

source "$here/../support/virtual_display.sh" 2100x800
unset TETHER_PASSWORD  # a fresh start: the viewer makes its own code
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install failed"
for program in tavlore tavlore-viewer; do
    [ -x "$prefix/bin/$program" ] || fail "the install holds no $program"
done

# A session bus of its own, the accessibility bus on it, then the driver;
# all of it bounded in time.
timeout 120 dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    launcher=$!
    for _ in $(seq 50); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
            >/dev/null 2>&1 && break
        sleep 0.1
    done
    /usr/bin/python3 "$0" "$1" "$2"
    status=$?
    kill $launcher 2>/dev/null
    exit $status
' "$here/first_use_driver.py" "$prefix/bin" "$pictures" 2>&1 | tee "$work/driver.log"
status=${PIPESTATUS[0]}
[ "$status" -eq 124 ] && fail "the first use did not end within 120 s"
[ "$status" -eq 0 ] || { echo "FAIL: the first use did not succeed (exit $status)"; exit 1; }
echo "PASS"
