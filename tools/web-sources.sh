#!/usr/bin/env bash
# Fetches the Debian sources of the libraries that the web build compiles with emcc: zlib and
# libpng, so that its snapshots come from the same compressor as the native program's, giflib,
# so that its GIFs are the native program's byte for byte, and double-conversion, for the
# floating-point conversions emscripten's C++ library lacks.
#   tools/web-sources.sh DIR   unpacks them into DIR/zlib, DIR/libpng, DIR/giflib and
#                              DIR/double-conversion
# Emscripten's own ports of these libraries download from elsewhere; these come from Debian's
# main archive, for which a deb-src entry is added when there is none.
set -euo pipefail
dir="${1:?usage: tools/web-sources.sh DIR}"
if [ -f "$dir/zlib/deflate.c" ] && [ -f "$dir/libpng/pngwrite.c" ] &&
    [ -f "$dir/giflib/egif_lib.c" ] &&
    [ -f "$dir/double-conversion/double-conversion/strtod.cc" ]; then
    exit 0
fi

# Root is needed only to install dpkg-dev or to add the deb-src entry; apt-get source itself runs
# as anyone. Without root and without sudo it prints the line to run as root, and stops.
as_root=()
need_root() {
    [ "$(id -u)" -eq 0 ] && return 0
    if command -v sudo >/dev/null 2>&1; then
        as_root=(sudo)
        return 0
    fi
    {
        echo "web-sources: $1 needs root, and sudo is not installed. As root, run this line, then"
        echo "run this again as yourself:"
        echo "  $2"
    } >&2
    exit 1
}
command -v dpkg-source >/dev/null 2>&1 || {
    need_root "installing dpkg-dev (for apt-get source)" \
        "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends dpkg-dev"
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends dpkg-dev
}

# Debian's main archive only: the security archive's sources are not reachable everywhere, and
# the compressor is the same there.
list=/etc/apt/sources.list.d/euler3d-sources.sources
if ! apt-get source --print-uris --only-source zlib >/dev/null 2>&1; then
    . /etc/os-release
    entry="Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME $VERSION_CODENAME-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
    need_root "adding the deb-src entry $list" \
        "printf '${entry//$'\n'/\\n}\\n' >$list && apt-get update"
    echo "web-sources: adding $list (deb-src of Debian $VERSION_CODENAME)"
    printf '%s\n' "$entry" | "${as_root[@]}" tee "$list" >/dev/null
    "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=900 update
fi

work="$(mktemp -d)"
# apt fetches as its own user where that user may write.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$work"; fi
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source --only-source zlib libpng1.6 giflib double-conversion >/dev/null)
mkdir -p "$dir"
rm -rf "$dir/zlib" "$dir/libpng" "$dir/giflib" "$dir/double-conversion"
mv "$work"/zlib-*/ "$dir/zlib"
mv "$work"/libpng1.6-*/ "$dir/libpng"
mv "$work"/giflib-*/ "$dir/giflib"
mv "$work"/double-conversion-*/ "$dir/double-conversion"
echo "web-sources: zlib, libpng, giflib and double-conversion sources in $dir"
