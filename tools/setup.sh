#!/usr/bin/env bash
# One-step set-up on Debian or Ubuntu: installs what is missing, builds, and then
#   run   starts euler3d (further arguments are passed to it)
#   test  runs every test
set -euo pipefail
cd "$(dirname "$0")/.."

what="${1:-run}"
[ $# -gt 0 ] && shift
jobs="$(nproc 2>/dev/null || echo 2)"

case "$what" in
run)
    bash tools/install-deps.sh build
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DEULER3D_TESTS=OFF -DEULER3D_BENCH=OFF >/dev/null
    cmake --build build -j "$jobs"
    exec build/euler3d "$@"
    ;;
test)
    bash tools/install-deps.sh test
    cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEULER3D_WERROR=ON >/dev/null
    cmake --build build-test -j "$jobs"
    cd build-test
    exec ctest --output-on-failure -j "$jobs" "$@"
    ;;
*)
    echo "usage: bash tools/setup.sh [run|test]" >&2
    exit 64
    ;;
esac
