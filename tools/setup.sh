#!/usr/bin/env bash
# One-step set-up on Debian or Ubuntu: installs what is missing, builds, and then
#   run      starts euler3d (further arguments are passed to it)
#   test     runs every test
#   install  installs euler3d (prefix /usr/local, or the one given as --prefix DIR)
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
install)
    bash tools/install-deps.sh build
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DEULER3D_TESTS=OFF -DEULER3D_BENCH=OFF >/dev/null
    cmake --build build -j "$jobs"
    as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || { echo "setup: installing needs root or sudo" >&2; exit 1; }
        as_root=(sudo)
    fi
    "${as_root[@]}" cmake --install build "$@"
    echo "setup: installed; to remove it again: ${as_root[*]}${as_root:+ }xargs rm -f < build/install_manifest.txt"
    ;;
*)
    echo "usage: bash tools/setup.sh [run|test|install]" >&2
    exit 64
    ;;
esac
