#!/usr/bin/env bash
# tavlore-viewer's command line on the offscreen platform: --help names the
# picture formats and where the pairing code is shown, a faulty option ends
# with 2, and what the arguments name that cannot be shown is told on
# standard error while the window stays up (the stdin shutdown closes it).
# Usage: command_line_test.sh <tavlore-viewer>
set -uo pipefail
viewer=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home QT_QPA_PLATFORM=offscreen TETHER_LOOPBACK_ONLY=1
unset XDG_CONFIG_HOME TETHER_CONFIG
export TETHER_PASSWORD=ABCDEFGHJK TETHER_PORT_BASE=$((36000 + (RANDOM % 100) * 40))
mkdir -p "$HOME" "$work/pictures"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$(timeout 20 "$viewer" --help 2>&1); status=$?
[ "$status" -eq 0 ] || fail "--help ended with $status"
grep -q '^Picture formats read: .*png' <<<"$out" || fail "--help lists no picture formats: $out"
grep -q 'shows the code over the picture' <<<"$out" || fail "--help does not say where the code is shown"
grep -q -- '--name NAME' <<<"$out" || fail "--help does not list --name"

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

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
