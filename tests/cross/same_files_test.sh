#!/usr/bin/env bash
# Two builds of the program (another processor's under its emulator, say) write the same bytes:
# the snapshots, the trajectory file and the GIF of the default plot and of plots with and without
# the elementary functions (at the root of a formula, where their last bits reach the trajectory,
# and inside), with the same exit status.
# Usage: same_files_test.sh REFERENCE_PROGRAM OTHER_PROGRAM WORK_DIR
set -euo pipefail
reference=$1
other=$2
work=$3
rm -rf "$work"
mkdir -p "$work"

# name|key script
cases=(
    'default|g\nq'
    'default_oblique|v4\ng\nq'
    'default_long|s16000\n0.004\ng\nq'
    'quotients|fy/x\n1\n0-x\ni1\n2\n3\ns3000\n0.01\ng\nq'
    'poles|f1/(z-2)\nx/y*z\ny/x/z\ni1\n0.5\n2.2\ns2000\n0.01\nv2\ng\nq'
    'frozen|fx*x*x*x*x\ny\nz\ni2\n1\n1\ns2000\n0.5\ng\nq'
    'small_terms|fx+0.0000001\ny-1000000\nz+x*0.000000001\ni1\n1\n1\ng\nq'
    'constants|f0.13/2.99\nx/3\n1/z\ni3\n7\n11\nv3\ng\nq'
    'paren_leaves|f(x)(y)\n1+(x)(y)\nx-y+z-1\ni1\n2\n3\ng\nq'
    'growing|fx\n0\n0\ni1\n0\n0\nw20000\n65\n65\ng\nq'
    'divide_by_zero|f1/y\nx\nz\ni1\n0\n0\ng\nq'
    'spiral|f0-y-z\nx+0.2*y\n0.2+z*(x-5.7)\ni1\n1\n0\ns16000\n0.01\nw20\n20\n30\ng\nq'
    'functions|f10*sin(y-x)\n28*x-y-x*z\nexp(0-z*z/1000)*log(abs(x)+1)-z\ng\nq'
    'roots|fsin(x*y)\natan(x)*10\nsqrt(abs(z))^1.5-z\ni1\n2\n3\ns4000\n0.01\ng\nq'
    'messages|fsqrt(0-1)+x\nsin(y)\nlog(z)\ni1\n1\n1\ns40\n0.005\ng\nq'
    'function_roots|fcos(y)\ntan(x/4)\nexp(0-x*x)\ni0.3\n0.7\n0.1\ns6000\n0.01\nw3\n3\n3\ng\nq'
    'logarithms|flog(abs(y)+1)\nlog(abs(x)+2)\natan(z-y)\ni13.995492935180664\n0.5\n0\ns6000\n0.001\nw20\n20\n20\ng\nq'
    'crafted_log|flog(y)\n0.1\n0\ni1\n13.995492935180664\n0\ns500\n0.01\nw20\n20\n20\ng\nq'
    'powers|fx^2-y^3*0.1\n(abs(y)+1)^0.5-z^2\n2^x-1.5^y\ni0.5\n0.25\n0.125\ns3000\n0.005\nw5\n5\n5\ng\nq'
    'lorenz_functions|f10*(y-x)+sin(z)\n28*x-y-x*z+exp(0-y*y)\n0-2.6666*z+x*y+atan(x)\ng\nq'
)
status=0
for entry in "${cases[@]}"; do
    name=${entry%%|*}
    keys=${entry#*|}
    for side in reference other; do
        program=$reference
        [ "$side" = other ] && program=$other
        mkdir -p "$work/$side/$name"
        code=0
        "$program" --headless --keys "$keys" --snapshots "$work/$side/$name" \
            --trajectory "$work/$side/$name.csv" --gif "$work/$side/$name.gif" \
            >/dev/null 2>"$work/$side/$name.err" ||
            code=$?
        echo "$code" >"$work/$side/$name/status"
    done
    if ! diff -r "$work/reference/$name" "$work/other/$name" >/dev/null ||
        ! cmp -s "$work/reference/$name.csv" "$work/other/$name.csv" ||
        ! cmp -s "$work/reference/$name.gif" "$work/other/$name.gif"; then
        echo "FAIL: $name differs:" >&2
        diff -rq "$work/reference/$name" "$work/other/$name" >&2 || true
        cmp "$work/reference/$name.csv" "$work/other/$name.csv" >&2 || true
        cmp "$work/reference/$name.gif" "$work/other/$name.gif" >&2 || true
        status=1
        continue
    fi
    files=$(find "$work/reference/$name" -type f | wc -l)
    steps=$(wc -l <"$work/reference/$name.csv")
    echo "same: $name ($files files, $steps trajectory lines, status $(cat "$work/reference/$name/status"))"
done
exit "$status"
