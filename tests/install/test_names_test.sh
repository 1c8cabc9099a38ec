#!/usr/bin/env bash
# Every test has a readable name that stays the same from build to build: no parameter shown as
# the bytes of its object (which hold addresses), and no "GetParam()" in CTest's names.
# Usage: test_names_test.sh BUILD_DIR TEST_BINARY
set -euo pipefail
build=$1
tests=$2

listed=$("$tests" --gtest_list_tests)
[ -n "$listed" ] || { echo "FAIL: $tests lists no test" >&2; exit 1; }
raw=$(printf '%s\n' "$listed" | grep -E 'GetParam\(\) = [0-9]+-byte object <' || true)
if [ -n "$raw" ]; then
    echo "FAIL: parameters printed as raw bytes (give the parameter type a PrintTo):" >&2
    printf '%s\n' "$raw" >&2
    exit 1
fi

names=$(ctest --test-dir "$build" -N)
printf '%s\n' "$names" | grep -qE '^ *Test +#[0-9]+: ' || { echo "FAIL: ctest -N lists no test" >&2; exit 1; }
bad=$(printf '%s\n' "$names" | grep -E 'GetParam\(\)|[0-9A-F]{2}-[0-9A-F]{2} [0-9A-F]{2}-[0-9A-F]{2}' || true)
if [ -n "$bad" ]; then
    echo "FAIL: CTest names that show a parameter's value or bytes:" >&2
    printf '%s\n' "$bad" >&2
    exit 1
fi
echo "test names: $(printf '%s\n' "$names" | grep -cE '^ *Test +#') readable names"
