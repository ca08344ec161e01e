# Sourced by the scripts that install Debian packages.
# shellcheck shell=bash

# install_packages <who> <package>...: installs those of the packages that are
# missing (with sudo when not root). Fails with a line naming them.
install_packages() {
    local who=$1; shift
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "$who: installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; } || {
        echo "$who: installing ${missing[*]} failed" >&2
        return 1
    }
}

# require_tools <who> <tool>=<package>...: every tool must be on the PATH now;
# names the package of each one that is not.
require_tools() {
    local who=$1; shift
    local pair tool absent=0
    for pair in "$@"; do
        tool=${pair%%=*}
        command -v "$tool" >/dev/null 2>&1 && continue
        echo "$who: '$tool' is missing; it comes with the Debian package ${pair#*=}" >&2
        absent=1
    done
    return $absent
}
