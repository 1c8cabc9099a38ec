#!/usr/bin/env bash
# cpack -G DEB makes euler3d_<version>_amd64.deb: its Depends names the display and picture
# libraries, and unpacked into a throwaway root the program runs and its manual page opens.
# Usage: package_test.sh BUILD_DIR WORKDIR
set -euo pipefail
build=$(realpath "$1")
work=$2
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for tool in cpack dpkg-deb dpkg-shlibdeps man; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed" >&2
        exit 77
    fi
done

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(tail -20 "$work/cpack.log")"
shopt -s nullglob
debs=("$work"/out/euler3d_*_"$(dpkg --print-architecture)".deb)
[ "${#debs[@]}" -eq 1 ] || fail "expected one euler3d_<version>_<arch>.deb, found: $(ls "$work/out")"
deb=${debs[0]}

depends=$(dpkg-deb --field "$deb" Depends)
for lib in libsdl2 libchafa libtermkey libpng; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
for field in Maintainer Description Section Priority; do
    [ -n "$(dpkg-deb --field "$deb" "$field")" ] || fail "the package has no $field"
done
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/euler3d ./usr/share/man/man1/euler3d.1.gz \
    ./usr/share/applications/euler3d.desktop ./usr/share/doc/euler3d/copyright \
    ./usr/share/icons/hicolor/128x128/apps/euler3d.png; do
    grep -qF " $path" <<<"$contents" || fail "the package lacks $path"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
[ "$("$root/usr/bin/euler3d" --version)" = "euler3d $(dpkg-deb --field "$deb" Version)" ] ||
    fail "the unpacked program does not tell its version"
"$root/usr/bin/euler3d" --headless --keys q </dev/null || fail "the unpacked program ended with $?"
MANWIDTH=80 man -l "$root/usr/share/man/man1/euler3d.1.gz" 2>&1 | grep -q '^NAME' ||
    fail "man does not open the packaged page"
echo "package: pass ($(basename "$deb"))"
