#!/usr/bin/env bash
# The version that the Windows files carry is the project's: each resource
# script's version record, each application manifest and vcpkg.json.
# Usage: versions_test.sh <project version a.b.c.d> <source dir>
set -uo pipefail
version=$1
source=$2
commas=${version//./,}
failed=0
expect() {  # expect <file> <fixed text that must occur in it>
    grep -qF -- "$2" "$1" || { echo "FAIL: ${1#"$source"/} lacks $2"; failed=1; }
}
for rc in "$source"/resources/*.rc; do
    expect "$rc" "FILEVERSION     $commas"
    expect "$rc" "PRODUCTVERSION  $commas"
    expect "$rc" "VALUE \"FileVersion\", \"$version\""
    expect "$rc" "VALUE \"ProductVersion\", \"$version\""
done
for manifest in "$source"/resources/*.manifest; do
    expect "$manifest" "version=\"$version\""
done
expect "$source/vcpkg.json" "\"version\": \"$version\""
[ "$failed" -eq 0 ] && echo "PASS: the Windows files carry version $version"
exit "$failed"
