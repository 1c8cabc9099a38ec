#!/usr/bin/env bash
# One-step set-up on Debian or Ubuntu: installs the packages that are missing, builds in the
# repository, and then
#   run ARGS                  starts euler3d in the current folder, with ARGS
#   test ARGS                 runs every test (ARGS go to ctest)
#   install [--prefix DIR]    installs euler3d under DIR (default /usr/local)
#   uninstall [--prefix DIR]  removes what install put there
#   web                       builds the web page into build-web/page (and the program for
#                             node into build-web/node) with Debian's emscripten; the lab's
#                             npm packages come from its lock file (npm ci, once)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

what="${1:-run}"
[ $# -gt 0 ] && shift
jobs="$(nproc 2>/dev/null || echo 2)"

build_release() {
    cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=Release -DEULER3D_TESTS=OFF \
        -DEULER3D_BENCH=OFF >/dev/null
    cmake --build "$repo/build" -j "$jobs"
}

# --prefix DIR (or --prefix=DIR) and nothing else; sets prefix.
prefix=/usr/local
read_prefix() {
    while [ $# -gt 0 ]; do
        case "$1" in
        --prefix)
            [ $# -ge 2 ] || usage
            prefix=$2
            shift 2
            ;;
        --prefix=*)
            prefix=${1#--prefix=}
            shift
            ;;
        *) usage ;;
        esac
    done
    [ -n "$prefix" ] || usage
}

usage() {
    echo "usage: bash tools/setup.sh run [ARGS] | test [ARGS] | install [--prefix DIR] | uninstall [--prefix DIR] | web" >&2
    exit 64
}

case "$what" in
run)
    bash "$repo/tools/install-deps.sh" build
    build_release
    # Run where the caller stands, so that relative paths in ARGS mean what they meant.
    exec "$repo/build/euler3d" "$@"
    ;;
test)
    bash "$repo/tools/install-deps.sh" test
    cmake -S "$repo" -B "$repo/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEULER3D_WERROR=ON >/dev/null
    cmake --build "$repo/build-test" -j "$jobs"
    cd "$repo/build-test"
    exec ctest --output-on-failure -j "$jobs" "$@"
    ;;
install)
    read_prefix "$@"
    bash "$repo/tools/install-deps.sh" install
    build_release
    bash "$repo/tools/install-tree.sh" install "$repo/build" "$prefix"
    prefix=$(realpath -m -- "$prefix")
    again=""
    [ "$prefix" = /usr/local ] || again=" --prefix '$prefix'"
    echo "setup: installed under $prefix; to remove it again: bash tools/setup.sh uninstall$again"
    case ":$PATH:" in
    *":$prefix/bin:"*) ;;
    *) echo "setup: $prefix/bin is not on your PATH; add it (export PATH=\"$prefix/bin:\$PATH\"), and euler3d and man euler3d find it" ;;
    esac
    ;;
uninstall)
    read_prefix "$@"
    exec bash "$repo/tools/install-tree.sh" uninstall "$prefix"
    ;;
web)
    [ $# -eq 0 ] || usage
    bash "$repo/tools/install-deps.sh" web
    # Debian's emcc runs on the node on PATH; its own JavaScript packages are in
    # /usr/share/nodejs, which a node from elsewhere does not look into.
    export NODE_PATH=/usr/share/nodejs
    emcmake cmake -S "$repo" -B "$repo/build-web" -DCMAKE_BUILD_TYPE=Release -DEULER3D_WEB=ON \
        -DEULER3D_WERROR=ON >/dev/null
    cmake --build "$repo/build-web" -j "$jobs"
    echo "setup: the page is $repo/build-web/page (index.html, euler3d.js, euler3d.wasm, lab.js, lab.css);"
    echo "serve it with  python3 -m http.server 8000 --bind 127.0.0.1 --directory $repo/build-web/page"
    echo "and open http://127.0.0.1:8000/"
    ;;
*) usage ;;
esac
