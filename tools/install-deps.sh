#!/usr/bin/env bash
# Installs the Debian packages euler3d needs to build, run and test. Uses sudo when not root.
# Usage: tools/install-deps.sh [build|test]   (test adds what the end-to-end tests need)
set -euo pipefail

BUILD_PACKAGES="build-essential cmake pkg-config libpng-dev libfreetype-dev zlib1g-dev
  xfonts-terminus-dos console-setup-linux libsdl2-dev libchafa-dev libtermkey-dev"
TEST_PACKAGES="googletest libgtest-dev libbenchmark-dev clang libclang-rt-dev clang-format git
  groff-base man-db desktop-file-utils dpkg-dev xppaut valgrind"
E2E_PACKAGES="xvfb xdotool imagemagick tmux xterm openbox python3"

want="$BUILD_PACKAGES"
if [ "${1:-build}" = test ]; then
    want="$want $TEST_PACKAGES $E2E_PACKAGES"
fi

missing=""
for pkg in $want; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $pkg"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    if ! command -v sudo >/dev/null 2>&1; then
        echo "install-deps: these packages are missing and sudo is not available:$missing" >&2
        exit 1
    fi
    as_root=(sudo)
fi
echo "install-deps: these Debian packages are missing and will be installed:$missing"
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: updating the package lists"
"${as_root[@]}" apt-get update
# shellcheck disable=SC2086
"${as_root[@]}" apt-get install -y --no-install-recommends $missing
echo "install-deps: done"
