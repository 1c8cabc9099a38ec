#!/usr/bin/env bash
# The pace of a run, headless: --pace 4000 draws the default 8000 steps in 2 s (within 20 %)
# while the process sleeps most of the time; max and the headless default stay fast; a key of
# the script stops a paced run part-way, after its own number of steps.
# Usage: pace_test.sh EULER3D_BINARY WORKDIR
set -euo pipefail
BIN=$(realpath "$1")
WORKROOT=$2
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"

own_folder pace

# timed NAME ARGS...: runs euler3d headless; sets REAL and CPU (user + system) in milliseconds
# and STATUS.
timed() {
    local name=$1 times
    shift
    TIMEFORMAT='%3R %3U %3S'
    STATUS=0
    times=$({ time "$BIN" --headless "$@" >"$work/$name.out" 2>&1; } 2>&1) || STATUS=$?
    # A failing command leaves its status; time's figures are the last line.
    read -r real user sys <<<"$(tail -1 <<<"$times")"
    REAL=$(awk -v r="$real" 'BEGIN { printf "%d", r * 1000 }')
    CPU=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }')
    echo "$name: $REAL ms, $CPU ms of CPU, status $STATUS"
}

# Snapshots of the paced run equal those of the run at full speed.
"$BIN" --headless --keys g --snapshots "$work/fast" >/dev/null 2>&1 || true
timed paced --pace 4000 --keys g --snapshots "$work/paced"
[ "$STATUS" = 2 ] || fail "paced: exit status $STATUS, expected 2 (script used up)"
((REAL >= 1600 && REAL <= 2400)) || fail "paced: 8000 steps at 4000 a second took $REAL ms, not 2 s within 20 %"
((CPU * 10 <= REAL)) || fail "paced: $CPU ms of CPU in $REAL ms: the pace spins"
for f in "$work/fast"/*.png; do
    cmp -s "$f" "$work/paced/$(basename "$f")" || fail "paced: $(basename "$f") differs from the run at full speed"
done

for args in "--pace max" ""; do
    name=${args:+max}
    # shellcheck disable=SC2086
    timed "${name:-default}" $args --keys g
    [ "$STATUS" = 2 ] || fail "'$args': exit status $STATUS"
    ((REAL < 1000)) || fail "'$args': the run took $REAL ms, not as fast as it goes"
done

# Two runs, each at the pace: 'g' at "Press Enter" runs again from the start.
timed twice --pace 8000 --keys gg
((REAL >= 1600 && REAL <= 2400)) || fail "twice: two runs of 1 s took $REAL ms"

# A key 2000 steps into a paced run stops it after about a quarter of its time.
timed stopped --pace 4000 --keys 'g{during 2000}x'
((REAL >= 350 && REAL <= 800)) || fail "stopped: a run stopped after 2000 steps took $REAL ms"

echo "pace end-to-end: all passed"
