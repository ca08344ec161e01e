#!/usr/bin/env bash
# tavlore-viewer's command line on the offscreen platform: --help names the
# picture formats and where the pairing code is shown, --version and
# --show-pairing-code print, a faulty option ends with 2, the stdin commands
# are the viewer's own (no test controls), and what the arguments name that
# cannot be shown is told on standard error while the window stays up (the
# stdin shutdown closes it). Without a place to store its code (no HOME, a
# folder that cannot be made) the window still comes up with a code of this
# run.
# Usage: command_line_test.sh <tavlore-viewer>
set -uo pipefail
viewer=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home QT_QPA_PLATFORM=offscreen TETHER_LOOPBACK_ONLY=1
unset XDG_CONFIG_HOME TETHER_CONFIG
export TETHER_PASSWORD=K7RMQX9PD2
source "$(dirname "$0")/../support/port_block.sh"
mkdir -p "$HOME" "$work/pictures"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$(timeout 20 "$viewer" --help 2>&1); status=$?
[ "$status" -eq 0 ] || fail "--help ended with $status"
grep -q '^Picture formats read: .*png' <<<"$out" || fail "--help lists no picture formats: $out"
grep -q 'shows the code over the picture' <<<"$out" || fail "--help does not say where the code is shown"
grep -q -- '--name NAME' <<<"$out" || fail "--help does not list --name"
grep -q '^  status ' <<<"$out" || fail "--help lists no status command"
grep -qE '^  (stall|answer|publish|vanish)' <<<"$out" && fail "--help lists the sample viewer's test commands"

# The window takes the commands every viewer takes, and none of the sample
# viewer's test controls.
printf 'status\nstall 10\nshutdown\n' | timeout 20 "$viewer" --images "$work/pictures" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "the commands run ended with $status: $(cat "$work/err")"
grep -qx 'ok status' "$work/out" || fail "status was not answered: $(cat "$work/out")"
grep -q "unknown command 'stall'" "$work/err" || fail "stall was not refused: $(cat "$work/err")"

out=$(timeout 20 "$viewer" --version 2>&1); status=$?
[ "$status" -eq 0 ] || fail "--version ended with $status"
grep -qx 'tavlore-viewer [0-9.]*' <<<"$out" || fail "--version printed '$out'"
out=$(timeout 20 "$viewer" --show-pairing-code 2>&1); status=$?
[ "$status" -eq 0 ] || fail "--show-pairing-code ended with $status: $out"
[ "$out" = "pairing-code K7RMQ-X9PD2" ] || fail "--show-pairing-code printed '$out', not the code as shown"

for bad in "--name=" "--name ''" "--colour"; do
    eval "set -- $bad"
    timeout 20 "$viewer" "$@" >/dev/null 2>"$work/err"; status=$?
    [ "$status" -eq 2 ] || fail "'$bad' ended with $status, not 2: $(cat "$work/err")"
done

touch "$work/notes.txt"
cases=(
    "--images $work/notes.txt|'$work/notes.txt' is not a folder"
    "$work/gone|'$work/gone' does not exist"
    "--images $work/pictures|holds no pictures"
    "$work/notes.txt|'$work/notes.txt' is not a picture"
)
for entry in "${cases[@]}"; do
    arguments=${entry%%|*}
    says=${entry#*|}
    # shellcheck disable=SC2086
    echo shutdown | timeout 20 "$viewer" $arguments >"$work/out" 2>"$work/err"; status=$?
    [ "$status" -eq 0 ] || fail "'$arguments' ended with $status: $(cat "$work/err")"
    grep -qF "${says//\'/\"}" "$work/err" || fail "'$arguments' did not say \"$says\" on standard error: $(cat "$work/err")"
    grep -qx 'shutdown' "$work/out" || fail "'$arguments' did not keep the window up until the shutdown command"
done

# No place for the code: the window comes up with a code made for this run
# and says why; --show-pairing-code has no code to show.
touch "$work/not-a-folder"
cases=(
    "-u HOME -u XDG_CONFIG_HOME|No place for the Tavlore settings file: set HOME, XDG_CONFIG_HOME or TETHER_CONFIG"
    "TETHER_CONFIG=$work/not-a-folder/tether.conf|Cannot make the folder $work/not-a-folder of the Tavlore settings file"
)
for entry in "${cases[@]}"; do
    environment=${entry%%|*}
    says=${entry#*|}
    # shellcheck disable=SC2086
    echo shutdown | timeout 20 env -u TETHER_PASSWORD $environment "$viewer" >"$work/out" 2>"$work/err"; status=$?
    [ "$status" -eq 0 ] || fail "'$environment' ended with $status: $(cat "$work/err")"
    grep -qE '^pairing-code [A-Z2-9]{10}$' "$work/out" || fail "'$environment' printed no pairing code: $(cat "$work/out")"
    grep -qx 'shutdown' "$work/out" || fail "'$environment' did not keep the window up until the shutdown command"
    grep -qF "for this run only, as it could not be stored: $says" "$work/err" ||
        fail "'$environment' did not say why the code is not stored: $(cat "$work/err")"
    [ ! -e /.config/tavlore ] || fail "'$environment' wrote into /.config/tavlore"
    # shellcheck disable=SC2086
    timeout 20 env -u TETHER_PASSWORD $environment "$viewer" --show-pairing-code >"$work/out" 2>&1; status=$?
    [ "$status" -eq 1 ] || fail "'$environment' --show-pairing-code ended with $status, not 1"
    grep -qF "the pairing code cannot be stored, so each start makes one of its own: $says" "$work/out" ||
        fail "'$environment' --show-pairing-code did not say why: $(cat "$work/out")"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
