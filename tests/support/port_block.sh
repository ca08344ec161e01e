# Sourced by the shell tests: reserves a block of 40 test ports and exports
# it as TETHER_PORT_BASE. The blocks and their lock files are those of the
# C++ tests' ReservePortBase (20000 to 31999, below the usual ephemeral
# ports, so no outgoing connection takes one), and the lock is held on
# descriptor 9 until this shell and the programs it starts have ended, so
# tests that run side by side never share a block.
# shellcheck shell=bash

reserve_port_block() {
    local i base
    for ((i = 0; i < 300; i++)); do
        base=$((20000 + ((RANDOM + i) % 300) * 40))
        exec 9>>"/tmp/tavlore-tether-ports-$base.lock" || continue
        if flock -n 9; then
            export TETHER_PORT_BASE=$base
            return 0
        fi
        exec 9>&-
    done
    echo "FAIL: no free test port block: every /tmp/tavlore-tether-ports-*.lock is held"
    exit 1
}
reserve_port_block
