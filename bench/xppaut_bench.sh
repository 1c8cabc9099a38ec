#!/usr/bin/env bash
# Whole process against XPPAUT: the headless default plot saved as PNG
# (euler3d --headless --keys g --snapshots DIR) against XPPAUT's batch run (xppaut -silent) of the
# same Lorenz system, 8000 Euler steps of 0.005 from (1, 1, -50). The two run in turn, REPS times
# each; the medians of the wall-clock times and their ratio are printed.
# Usage: bench/xppaut_bench.sh [EULER3D] [REPS]    (defaults: build-test/euler3d, 21)
set -euo pipefail

euler3d="${1:-build-test/euler3d}"
reps="${2:-21}"

if ! command -v xppaut >/dev/null 2>&1; then
    echo "xppaut_bench: xppaut is not installed (Debian package xppaut); skipped"
    exit 0
fi
if [ ! -x "$euler3d" ]; then
    echo "xppaut_bench: no euler3d binary at $euler3d" >&2
    exit 1
fi
euler3d="$(cd "$(dirname "$euler3d")" && pwd)/$(basename "$euler3d")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The same system in XPPAUT's notation; the formulas read the same in both languages.
cat >"$work/lorenz.ode" <<'EOF'
# Lorenz equations, 8000 Euler steps of 0.005 from (1, 1, -50)
x'=10*(y-x)
y'=28*x-y-x*z
z'=-2.6666*z+x*y
init x=1,y=1,z=-50
@ meth=euler, dt=0.005, total=40, nout=1, maxstor=10000, bounds=100000
done
EOF

# Each run is timed alone: what it leaves behind is removed before the clock starts, and both
# start from the same shell in the work folder.
cd "$work"

run_xppaut() {
    xppaut -silent lorenz.ode >/dev/null 2>&1
}

run_euler3d() {
    local status=0
    "$euler3d" --headless --keys g --snapshots "$work/shots" >/dev/null 2>&1 || status=$?
    # The script is used up at "Press Enter" after the plot: status 2.
    if [ "$status" -ne 2 ]; then
        echo "xppaut_bench: euler3d ended with status $status" >&2
        exit 1
    fi
}

# XPPAUT really makes 8000 steps: t = 0 and one line per step.
rm -f "$work/output.dat"
run_xppaut
lines=$(wc -l <"$work/output.dat")
if [ "$lines" -ne 8001 ]; then
    echo "xppaut_bench: XPPAUT wrote $lines lines, not 8001" >&2
    exit 1
fi
run_euler3d
if ! ls "$work/shots"/*.png >/dev/null 2>&1; then
    echo "xppaut_bench: euler3d saved no snapshot" >&2
    exit 1
fi

# Wall-clock microseconds of one call of a function, in elapsed (no subshell, so a failure
# ends the script).
time_of() {
    local start=$EPOCHREALTIME
    "$1"
    local end=$EPOCHREALTIME
    elapsed=$((${end/./} - ${start/./}))
}

euler_times=()
xpp_times=()
for ((i = 0; i < reps; i++)); do
    rm -rf "$work/shots"
    time_of run_euler3d
    euler_times+=("$elapsed")
    rm -f "$work/output.dat"
    time_of run_xppaut
    xpp_times+=("$elapsed")
done

median() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

euler_median=$(median "${euler_times[@]}")
xpp_median=$(median "${xpp_times[@]}")
awk -v e="$euler_median" -v x="$xpp_median" -v n="$reps" 'BEGIN {
    printf "euler3d --headless --keys g --snapshots DIR: %.1f ms (median of %d)\n", e / 1000, n
    printf "xppaut -silent, 8000 Euler steps:            %.1f ms (median of %d)\n", x / 1000, n
    printf "ratio euler3d / xppaut: %.2f (the aim: 0.3 or less)\n", e / x
}'
