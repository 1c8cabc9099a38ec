#!/usr/bin/env bash
# Two builds of the program (another processor's under its emulator, the page's under node)
# give the same value for every elementary function and the power at hard and random operands,
# as `--explain FORMULA X Y Z` prints it (the shortest decimal that reads back as the double).
# A program may be a command with arguments ("node --no-experimental-fetch build-web/node/euler3d.js").
# Usage: explain_values_test.sh REFERENCE_PROGRAM OTHER_PROGRAM [RANDOM_OPERANDS]
set -euo pipefail
read -r -a reference <<<"$1"
read -r -a other <<<"$2"
count=${3:-12}

# Operands whose extended results lie nearest to a rounding boundary, those where the x87's
# library and binary128 disagreed, and the edges of the ranges.
hard=(1 0.5 13.995492935180664 0.632465124130249 -2.9802322387695312e-08 -7.450580596923828e-09
    1.5707963705062866 3.1415927410125732 2147483648 -1e38 1e-45 1.1754943508222875e-38
    11356.5234375 -11355 709.7827 -745.1332 88.72284 1.0000001192092896 0.9999999403953552)
# Random float32 values of every size, the same in every run.
RANDOM=27
random_operand() {
    local mantissa=$(((RANDOM << 8 | RANDOM & 255) % 8388608 + 8388608))
    local exponent=$((RANDOM % 60 - 40))
    local sign=$((RANDOM % 2))
    awk -v m="$mantissa" -v e="$exponent" -v s="$sign" \
        'BEGIN { v = m * 2 ^ (e - 23); if (s) v = -v; printf "%.9g\n", v }'
}
operands=("${hard[@]}")
for ((i = 0; i < count; ++i)); do operands+=("$(random_operand)"); done

status=0
checked=0
check() {
    local formula=$1 x=$2 y=$3
    local a b
    a=$("${reference[@]}" --explain "$formula" "$x" "$y" 0 2>&1 | grep -E '^value|error' || true)
    b=$("${other[@]}" --explain "$formula" "$x" "$y" 0 2>&1 | grep -E '^value|error' || true)
    checked=$((checked + 1))
    if [ -z "$a" ] || [ "$a" != "$b" ]; then
        echo "FAIL: $formula at x = $x, y = $y: '$a' against '$b'" >&2
        status=1
    fi
}
for f in sin cos tan atan exp log; do
    for x in "${operands[@]}"; do
        check "$f(x)" "$x" 0
    done
done
for x in 2 0.5 13.995492935180664 -3 1.0000001192092896; do
    for y in 0.5 3 -2.5 22 1023.5 "${operands[@]:0:6}"; do
        check "x^y" "$x" "$y"
    done
done
[ "$status" = 0 ] && echo "same values: $checked formulas and operands"
exit "$status"
