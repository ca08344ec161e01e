#!/usr/bin/env bash
# The Windows tests' launcher (scripts/lib/wine-test-launcher) starts a
# program once more only when Wine ended with an error before the program
# printed anything; a test that fails, or passes, is run once and its output
# and exit status are passed on.
# Usage: wine_launcher_test.sh <launcher>
set -uo pipefail
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A stand-in for Wine: each case says what its first and later runs do.
cat >"$work/wine" <<'STANDIN'
#!/usr/bin/env bash
runs=$(($(cat "$WORK/runs" 2>/dev/null || echo 0) + 1))
echo "$runs" >"$WORK/runs"
behaviour=$FIRST; [ "$runs" -gt 1 ] && behaviour=$LATER
case $behaviour in
    silent) exit 3 ;;
    passes) echo "ran $*"; exit 0 ;;
    fails) echo "a test failed"; exit 1 ;;
esac
STANDIN
chmod +x "$work/wine"
failed=0
# first run | later runs | status | runs | printed
while IFS='|' read -r first later status runs printed; do
    rm -f "$work/runs"
    output=$(WORK=$work FIRST=$first LATER=$later "$launcher" "$work/wine" test.exe --a 2>&1)
    got=$?
    if [ "$got" != "$status" ] || [ "$(cat "$work/runs")" != "$runs" ] || ! grep -qF -- "$printed" <<<"$output"; then
        echo "FAIL: first $first, later $later: status $got, runs $(cat "$work/runs"), printed: $output"
        failed=1
    fi
done <<'CASES'
silent|passes|0|2|ran test.exe --a
silent|silent|3|2|starting it once more
fails|passes|1|1|a test failed
passes|fails|0|1|ran test.exe --a
CASES
[ "$failed" -eq 0 ] && echo "PASS: the launcher starts a program again only after Wine failed to start it"
exit "$failed"
