#!/usr/bin/env bash
# The web remote in headless Chromium at phone size against tavlore-viewer on
# a virtual display: the QR code read off the screen, then linking, previews,
# taps, changes on the viewer, refused links, a restart and forgotten phones
# (viewer/web/page/test/browser.mjs). Screenshots go to <artifacts>.
# Usage: browser_test.sh <node> <page mirror> <tavlore-viewer> <pictures> <artifacts>
set -uo pipefail
node=$1
mirror=$2
viewer=$3
pictures=$4
artifacts=$5

# Skipped where a tool is missing, but never in CI (scripts/deps installs them).
for tool in zbarimg xwd chromium; do
    command -v "$tool" >/dev/null && continue
    if [ -n "${CI:-}" ]; then
        echo "FAIL: $tool is not installed (scripts/deps installs it)"
        exit 1
    fi
    echo "SKIP: $tool is not installed (scripts/deps installs it)"
    exit 77
done
source "$(dirname "$0")/../support/virtual_display.sh" 1280x800

cd "$mirror" || fail "no page mirror at $mirror"
TAVLORE_VIEWER=$viewer TAVLORE_PICTURES=$pictures TAVLORE_ARTIFACTS=$artifacts \
    "$node" test/browser.mjs 2>&1 | tee "$work/browser.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
