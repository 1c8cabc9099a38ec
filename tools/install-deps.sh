#!/usr/bin/env bash
# Installs the Debian packages euler3d needs to build, run and test. Uses sudo when not root.
# Usage: tools/install-deps.sh [build|install|test|arm64|web|web-test]
#   build    what building and running needs
#   install  also man-db (so that man euler3d works once installed) and file (cpack -G DEB
#            needs it to work out the package's dependencies)
#   test     also what the tests need, the end-to-end tests' X server, terminals and tools included
#   arm64    the cross build for 64-bit ARM: Debian's cross compilers, qemu-user, and the arm64
#            libraries beside the native ones (the arm64 architecture is added to dpkg first)
#   web      what the web page is built with (emscripten; the sources of zlib, libpng and
#            double-conversion come by apt-get source, tools/web-sources.sh; npm, which
#            installs the lab's packages from their lock file)
#   web-test also the browser the page is tested in
set -euo pipefail

BUILD_PACKAGES="build-essential cmake pkg-config libpng-dev libgif-dev libfreetype-dev zlib1g-dev
  xfonts-terminus-dos console-setup-linux libsdl2-dev libx11-dev libchafa-dev libtermkey-dev"
INSTALL_PACKAGES="man-db file"
TEST_PACKAGES="googletest libgtest-dev libbenchmark-dev nlohmann-json3-dev clang libclang-rt-dev
  clang-format git groff-base desktop-file-utils dpkg-dev xppaut valgrind libmpfr-dev"
E2E_PACKAGES="xvfb xdotool imagemagick tmux xterm openbox python3"
ARM64_PACKAGES="g++-aarch64-linux-gnu qemu-user libpng-dev:arm64 libgif-dev:arm64 zlib1g-dev:arm64
  libfreetype-dev:arm64 libgtest-dev:arm64 libsdl2-dev:arm64 libx11-dev:arm64 libchafa-dev:arm64
  libtermkey-dev:arm64"
WEB_PACKAGES="emscripten node-acorn dpkg-dev"
WEB_TEST_PACKAGES="chromium chromium-driver python3-selenium"
# The page's lab installs its npm packages with npm: Debian's, unless a Node.js with its own npm
# is already there.
web_npm() { command -v npm >/dev/null 2>&1 || echo npm; }

case "${1:-build}" in
build) want="$BUILD_PACKAGES" ;;
install) want="$BUILD_PACKAGES $INSTALL_PACKAGES" ;;
test) want="$BUILD_PACKAGES $INSTALL_PACKAGES $TEST_PACKAGES $E2E_PACKAGES" ;;
arm64) want="$ARM64_PACKAGES" ;;
web) want="$BUILD_PACKAGES $WEB_PACKAGES $(web_npm)" ;;
web-test) want="$BUILD_PACKAGES $WEB_PACKAGES $(web_npm) $WEB_TEST_PACKAGES" ;;
*)
    echo "usage: tools/install-deps.sh [build|install|test|arm64|web|web-test]" >&2
    exit 64
    ;;
esac

# The packages of the list "$1" that are not installed, each once and after a blank.
missing_of() {
    local pkg out=""
    local -A seen=()
    for pkg in $1; do
        [ -n "${seen[$pkg]:-}" ] && continue
        seen[$pkg]=1
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            out="$out $pkg"
        fi
    done
    printf '%s' "$out"
}
missing=$(missing_of "$want")
[ -z "$missing" ] && exit 0
# shellcheck disable=SC2086
count=$(set -- $missing && echo $#)

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    if ! command -v sudo >/dev/null 2>&1; then
        {
            echo "install-deps: $count Debian packages are missing; installing them needs root, and sudo is not installed."
            echo "As root, install them with this line, then run this again as yourself (or install sudo):"
            echo "  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends$missing"
            # The set-up commands run, test and web each need packages of their own: one line
            # for all of them saves coming back as root for each.
            all=$(missing_of "$BUILD_PACKAGES $INSTALL_PACKAGES $TEST_PACKAGES $E2E_PACKAGES $WEB_PACKAGES")
            if [ "$all" != "$missing" ]; then
                echo "Or this one, for every set-up command (run, test, install and web):"
                echo "  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends$all"
            fi
        } >&2
        exit 1
    fi
    as_root=(sudo)
fi
if [ "${1:-build}" = arm64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "install-deps: adding the arm64 architecture, for its libraries"
    "${as_root[@]}" dpkg --add-architecture arm64
fi
echo "install-deps: these Debian packages are missing and will be installed:$missing"
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: updating the package lists"
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=900 update
# shellcheck disable=SC2086
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends $missing
echo "install-deps: done"
