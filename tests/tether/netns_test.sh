#!/usr/bin/env bash
# Two test peers in two network namespaces of their own, joined by a veth
# pair with private addresses, find each other by real broadcast discovery,
# pair, connect, run an action and receive a change notice. Then the veth
# link goes down: an action fails within the keepalive limit, the serving
# peer counts as shut down, and once the link is back the peers link again.
# Nothing leaves the two namespaces; they are always deleted. Exits 77
# (skipped) where namespaces cannot be made.
set -u
peer=$1
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "creating network namespaces needs root"
command -v ip >/dev/null || skip "ip (iproute2) is not installed"

id=$$
a=tavlore-a-$id
b=tavlore-b-$id
va=tva$((id % 100000))
vb=tvb$((id % 100000))
log=$(mktemp)
signals=$(mktemp -d)
cleanup() {
    [ -n "${server:-}" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    [ -n "${dropper:-}" ] && kill "$dropper" 2>/dev/null && wait "$dropper" 2>/dev/null
    ip netns del "$a" 2>/dev/null
    ip netns del "$b" 2>/dev/null
    rm -rf "$log" "$signals"
}
trap cleanup EXIT

ip netns add "$a" 2>/dev/null || skip "network namespaces cannot be created here"
ip netns add "$b" 2>/dev/null || skip "network namespaces cannot be created here"
ip link add "$va" netns "$a" type veth peer name "$vb" netns "$b" 2>/dev/null || skip "a veth pair cannot be created here"
ip -n "$a" addr add 10.250.1.1/24 broadcast 10.250.1.255 dev "$va" || exit 1
ip -n "$b" addr add 10.250.1.2/24 broadcast 10.250.1.255 dev "$vb" || exit 1
for ns in "$a" "$b"; do ip -n "$ns" link set lo up || exit 1; done
ip -n "$a" link set "$va" up || exit 1
ip -n "$b" link set "$vb" up || exit 1

# Inside the namespaces only: all interfaces, real broadcast.
# A fresh random pairing code for this run.
code=$("$(dirname "$0")/../../scripts/random-code" 12)
export TETHER_LOOPBACK_ONLY=0 TETHER_PASSWORD=$code TETHER_TIME_SCALE=0.5
unset TETHER_PORT_BASE

ip netns exec "$b" timeout 100 "$peer" serve 95 >"$log" 2>&1 < <(sleep 100) &
server=$!
for _ in $(seq 100); do
    grep -q ready "$log" && break
    sleep 0.1
done
grep -q ready "$log" || { echo "serving peer did not start:"; cat "$log"; exit 1; }

ip netns exec "$a" timeout 30 "$peer" client 25 || exit 1

# The link drops and comes back.
drop_log=$signals/linkdrop.log
ip netns exec "$a" timeout 90 "$peer" linkdrop "$signals" >"$drop_log" 2>&1 &
dropper=$!
for _ in $(seq 300); do
    grep -q linked "$drop_log" && break
    sleep 0.1
done
grep -q linked "$drop_log" || { echo "FAIL: the peers did not link:"; cat "$drop_log"; exit 1; }
ip -n "$a" link set "$va" down || exit 1
touch "$signals/down"
for _ in $(seq 200); do
    grep -q '^dead ' "$drop_log" && break
    sleep 0.1
done
ip -n "$a" link set "$va" up || exit 1
touch "$signals/up"
wait "$dropper"
status=$?
dropper=
cat "$drop_log"
[ "$status" -eq 0 ] || { echo "FAIL: linkdrop ended with $status"; exit 1; }
# The keepalive finds a silent link within 12.5 s (10 s of silence, checked
# every 2.5 s); the action and the shutdown come no later.
awk '/^action failed after/ { if ($4 > 13000) bad = 1 } /^dead / { if ($2 > 13000) bad = 1 }
     END { exit bad }' "$drop_log" || { echo "FAIL: the dead link was found too late"; exit 1; }
grep -q '^dead .* 0 remote profiles' "$drop_log" || { echo "FAIL: the dead peer's profiles stayed"; exit 1; }
echo PASS
