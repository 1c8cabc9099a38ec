#!/usr/bin/env bash
# cmake --install puts a working program in place: it runs from its prefix and finds its modules
# there, its manual page renders without a warning and says what --help says, the desktop entry
# is valid and the icon is a 128 x 128 PNG; tools/install-tree.sh installs the same files and
# removes exactly those again.
# Usage: install_test.sh BUILD_DIR WORKDIR
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for tool in man groff desktop-file-validate; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed" >&2
        exit 77
    fi
done

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install failed"
bin="$prefix/bin/euler3d"

"$bin" --headless --keys q </dev/null || fail "the installed program ended with $? after q"
if [ -d "$build/CMakeFiles/euler3d_window.dir" ]; then
    # The module's own message shows it was found and loaded from the installed library folder.
    set +e
    "$bin" --terminal </dev/null >/dev/null 2>"$work/err"
    status=$?
    set -e
    [ "$status" -eq 69 ] || fail "--terminal without a terminal ended with $status"
    grep -q 'standard input and output are not a terminal' "$work/err" ||
        fail "the installed terminal module did not load: $(cat "$work/err")"
fi

page="$prefix/share/man/man1/euler3d.1"
[ -f "$page" ] || fail "no manual page at $page"
groff -ww -z -man "$page" 2>"$work/groff.err" || fail "groff failed on the manual page"
[ ! -s "$work/groff.err" ] || fail "groff warns about the manual page: $(cat "$work/groff.err")"
MANWIDTH=80 man -l "$page" >"$work/man.txt" 2>"$work/man.err" || fail "man -l failed"
[ ! -s "$work/man.err" ] || fail "man -l warns: $(cat "$work/man.err")"
grep -q 'EXIT STATUS' "$work/man.txt" || fail "the rendered page has no EXIT STATUS"
# Every option of --help, and every exit status it lists, is in the manual page.
"$bin" --help >"$work/help.txt"
sed 's/\xe2\x80\x90/-/g' "$work/man.txt" | tr -s ' \n' ' ' >"$work/man.flat"
for option in $(grep -oE -- '--[a-z][a-z-]*' "$work/help.txt" | sort -u); do
    grep -qF -- "$option" "$work/man.flat" || fail "the manual page does not mention $option"
done
statuses=$(sed -n '/^Exit statuses:/,$p' "$work/help.txt" | grep -oE '(^| )[0-9]{1,3} ' | tr -d ' ')
[ -n "$statuses" ] || fail "--help lists no exit status"
for status in $statuses; do
    grep -qE "^ {7}$status( |$)" "$work/man.txt" || fail "the manual page lacks exit status $status"
done

entry="$prefix/share/applications/euler3d.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
grep -qx 'Exec=euler3d --window' "$entry" || fail "the desktop entry does not start the window"

icon="$prefix/share/icons/hicolor/128x128/apps/euler3d.png"
[ -f "$icon" ] || fail "no icon at $icon"
# PNG signature, then the IHDR chunk's width and height.
[ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the icon is no PNG"
[ "$(head -c 24 "$icon" | tail -c 8 | od -An -tx1 | tr -d ' \n')" = 0000008000000080 ] ||
    fail "the icon is not 128 x 128"

for doc in README.md Terminus-OFL-1.1.txt copyright changelog.gz; do
    [ -f "$prefix/share/doc/euler3d/$doc" ] || fail "no $doc in share/doc/euler3d"
done
# tools/install-tree.sh (setup.sh install and uninstall) puts the same files in place and takes
# them all away again, leaving the folders they shared with other files as they were.
shared="$work/shared"
mkdir -p "$shared/bin" "$shared/share/man/man1" "$shared/share/applications"
echo other >"$shared/bin/other"
echo other >"$shared/share/applications/other.desktop"
(cd "$shared" && find . -printf '%y %m %p\n' | sort) >"$work/shared.before"
bash "$source/tools/install-tree.sh" install "$build" "$shared" >"$work/tree.log" 2>&1 ||
    fail "install-tree.sh install failed: $(cat "$work/tree.log")"
(cd "$prefix" && find . ! -type d | sort) >"$work/cmake.files"
(cd "$shared" && find . ! -type d | sort | grep -vxF -e ./bin/other -e ./share/applications/other.desktop \
    -e ./share/euler3d/setup-manifest.txt) >"$work/tree.files"
diff "$work/cmake.files" "$work/tree.files" >&2 || fail "install-tree.sh installs other files than cmake --install"
"$shared/bin/euler3d" --headless --keys q </dev/null || fail "the program installed by install-tree.sh ended with $?"
bash "$source/tools/install-tree.sh" uninstall "$shared" >>"$work/tree.log" 2>&1 ||
    fail "install-tree.sh uninstall failed: $(cat "$work/tree.log")"
(cd "$shared" && find . -printf '%y %m %p\n' | sort) | diff "$work/shared.before" - >&2 ||
    fail "uninstall did not leave the folder as it was before install"
echo "install: pass"
