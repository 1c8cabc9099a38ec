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
    own_build build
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

# Root building in a checkout that belongs to someone else would leave root-owned files in it
# (build/), and that user's next build would fail; refused before anything is built. Root is
# needed there only for the packages, which install-deps.sh installs without touching the checkout.
deps_group() {
    case "$what" in
    run) echo build ;;
    test | install | web) echo "$what" ;;
    esac
}
owner=$(stat -c %U -- "$repo")
if [ "$(id -u)" -eq 0 ] && [ "$(stat -c %u -- "$repo")" -ne 0 ] && [ -n "$(deps_group)" ]; then
    {
        echo "setup: this checkout belongs to $owner; as root, $what would leave root-owned files in it"
        echo "and $owner's own builds would fail. As root, install only the packages:"
        echo "  bash $repo/tools/install-deps.sh $(deps_group)"
        echo "and then, as $owner: bash tools/setup.sh $what"
    } >&2
    exit 1
fi
# A build folder that an earlier run as root left behind: say so, rather than let CMake fail.
own_build() {
    local dir="$repo/$1"
    if [ -e "$dir" ] && [ "$(id -u)" -ne 0 ] && [ "$(stat -c %u -- "$dir")" -ne "$(id -u)" ]; then
        {
            echo "setup: $dir belongs to $(stat -c %U -- "$dir"), not to you (an earlier run as root?)."
            echo "As root, give it back: chown -R $(id -un): '$dir'   (or remove it: rm -rf '$dir')"
        } >&2
        exit 1
    fi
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
    own_build build-test
    cmake -S "$repo" -B "$repo/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEULER3D_WERROR=ON >/dev/null
    cmake --build "$repo/build-test" -j "$jobs"
    cd "$repo/build-test"
    exec ctest --output-on-failure -j "$jobs" "$@"
    ;;
install)
    read_prefix "$@"
    # Refused installs (root into another user's folder, no root and no sudo) stop before the build.
    bash "$repo/tools/install-tree.sh" check "$prefix"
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
    own_build build-web
    emcmake cmake -S "$repo" -B "$repo/build-web" -DCMAKE_BUILD_TYPE=Release -DEULER3D_WEB=ON \
        -DEULER3D_WERROR=ON >/dev/null
    cmake --build "$repo/build-web" -j "$jobs"
    echo "setup: the page is $repo/build-web/page (index.html, euler3d.js, euler3d.wasm, lab.js, lab.css);"
    echo "serve it with  python3 -m http.server 8000 --bind 127.0.0.1 --directory $repo/build-web/page"
    echo "and open http://127.0.0.1:8000/"
    ;;
*) usage ;;
esac
