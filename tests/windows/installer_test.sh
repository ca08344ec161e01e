#!/usr/bin/env bash
# The Windows installer as a person runs it, minus the programs: cpack makes
# the NSIS installer from this build (its programs are Linux ones, which is
# all the same to the installer script), built for x86-64 so that wine64
# runs it, in a fresh Wine prefix whose netsh only notes its command lines.
# Checks the files, Start menu entries, desktop shortcuts and firewall rules
# an installation makes and that the uninstaller takes them all away again.
# Skips (77) when NSIS, Wine or the mingw-w64 compiler is missing.
# Usage: installer_test.sh <cpack> <build dir>
set -uo pipefail
cpack=$1
build=$2

for tool in makensis wine x86_64-w64-mingw32-g++-posix; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d "$build/installer-test.XXXXXX")
export WINEPREFIX=$work/wine WINEDEBUG=-all DISPLAY=
# No Mono or Gecko prompts; the netsh below instead of Wine's own.
export WINEDLLOVERRIDES="mscoree,mshtml=;netsh.exe=n"
cleanup() {
    timeout 20 wineserver -k >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for log in "$work"/*.log; do [ -f "$log" ] && { echo "--- $log"; tail -n 30 "$log"; }; done
    exit 1
}

# The installer script from the build's CPack configuration.
"$cpack" -G NSIS --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    fail "cpack -G NSIS failed"
nsi=$(find "$work/package/_CPack_Packages" -name project.nsi | head -n 1)
[ -n "$nsi" ] || fail "cpack left no project.nsi"
# Wine here runs 64-bit programs only: the same script for x86-64 (after its
# byte order mark).
{
    printf '\xef\xbb\xbfTarget amd64-unicode\n'
    tail -c +4 "$nsi" | sed "s|^ *OutFile .*|  OutFile \"$work/setup.exe\"|"
} >"${nsi%.nsi}-x64.nsi"
makensis -V2 "${nsi%.nsi}-x64.nsi" >"$work/makensis.log" 2>&1 || fail "makensis refused the installer script"

timeout 120 wineboot --init >"$work/wineboot.log" 2>&1 || fail "the Wine prefix could not be made"
drive=$WINEPREFIX/drive_c
cat >"$work/netsh.cpp" <<'CPP'
#include <windows.h>
#include <cstdio>
int main()
{
    FILE* log = _wfopen(L"C:\\netsh-calls.txt", L"a");
    if (log == nullptr)
        return 1;
    fwprintf(log, L"%ls\n", GetCommandLineW());
    fclose(log);
    return 0;
}
CPP
x86_64-w64-mingw32-g++-posix -static -O1 -o "$drive/windows/system32/netsh.exe" "$work/netsh.cpp" ||
    fail "the stand-in netsh did not compile"

timeout 120 wine "$work/setup.exe" /S >"$work/install.log" 2>&1 || fail "the installer failed"
timeout 30 wineserver -w
install="$drive/Program Files/Tavlore"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Tavlore"
desktop="$drive/users/Public/Desktop"
for file in "$install/bin/tavlore" "$install/bin/tavlore-viewer" "$install/Uninstall.exe" \
    "$menu/Tavlore.lnk" "$menu/Tavlore Viewer.lnk" "$desktop/Tavlore.lnk" "$desktop/Tavlore Viewer.lnk"; do
    [ -f "$file" ] || fail "the installation holds no ${file#"$drive"/}"
done
for link in Tavlore:tavlore.exe "Tavlore Viewer:tavlore-viewer.exe"; do
    strings -el "$desktop/${link%%:*}.lnk" | grep -qxF "${link#*:}" ||
        fail "the desktop shortcut ${link%%:*} does not start ${link#*:}"
done

# Rules of the installation before: gone; then one per program and protocol,
# for the private profile only.
expected='netsh advfirewall firewall delete rule name="Tavlore Viewer"
netsh advfirewall firewall delete rule name="Tavlore"
netsh advfirewall firewall add rule name="Tavlore Viewer" dir=in action=allow program="C:\Program Files\Tavlore\bin\tavlore-viewer.exe" enable=yes profile=private protocol=UDP localport=47120-47139
netsh advfirewall firewall add rule name="Tavlore Viewer" dir=in action=allow program="C:\Program Files\Tavlore\bin\tavlore-viewer.exe" enable=yes profile=private protocol=TCP localport=47140-47159
netsh advfirewall firewall add rule name="Tavlore Viewer" dir=in action=allow program="C:\Program Files\Tavlore\bin\tavlore-viewer.exe" enable=yes profile=private protocol=TCP localport=47160
netsh advfirewall firewall add rule name="Tavlore" dir=in action=allow program="C:\Program Files\Tavlore\bin\tavlore.exe" enable=yes profile=private protocol=UDP localport=47120-47139'
calls=$(tr -d '\r' <"$drive/netsh-calls.txt" 2>/dev/null)
[ "$calls" = "$expected" ] || fail "the installer's firewall commands differ; got:
$calls"
rm -f "$drive/netsh-calls.txt"

timeout 120 wine "C:\\Program Files\\Tavlore\\Uninstall.exe" /S >"$work/uninstall.log" 2>&1 ||
    fail "the uninstaller failed"
# The uninstaller runs a copy of itself and returns at once.
for _ in $(seq 60); do
    [ -e "$install" ] || break
    sleep 1
done
timeout 30 wineserver -w
for left in "$install" "$menu" "$desktop/Tavlore.lnk" "$desktop/Tavlore Viewer.lnk"; do
    [ -e "$left" ] && fail "the uninstaller left ${left#"$drive"/}"
done
calls=$(tr -d '\r' <"$drive/netsh-calls.txt" 2>/dev/null)
[ "$calls" = "$(head -n 2 <<<"$expected")" ] || fail "the uninstaller's firewall commands differ; got:
$calls"
echo "PASS: the installer makes the shortcuts and the private-profile firewall rules; the uninstaller removes them"
