#!/usr/bin/env bash
# tools/setup.sh and tools/install-tree.sh on a small stand-in project (its "euler3d" prints the
# folder it runs in and its arguments): run starts the program in the caller's folder; install
# and uninstall take a relative --prefix from there, and uninstall removes exactly what install
# put there, keeping what was there before, what has changed since and what a Debian package owns;
# sudo is used only where the user cannot write, root never writes into a user's folder, and
# without sudo the messages say what to do (one apt-get line to copy for the missing packages).
# Usage: setup_test.sh SOURCE_DIR WORKDIR
set -euo pipefail
source_dir=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# The folder's tree, one line a path with its type, to compare before and after.
tree_of() { (cd "$1" && find . -printf '%y %p\n' | sort); }

# The stand-in repository: the real set-up scripts, a package step that installs nothing, and a
# CMake project whose build makes the stand-in program and installs it with a manual page.
repo="$work/repo"
mkdir -p "$repo/tools"
cp "$source_dir/tools/setup.sh" "$source_dir/tools/install-tree.sh" "$repo/tools/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$repo/tools/install-deps.sh"
cat >"$repo/euler3d.in" <<'EOF'
#!/bin/sh
echo "cwd=$(pwd)"
for a in "$@"; do echo "arg=$a"; done
EOF
echo "stand-in page" >"$repo/euler3d.1"
cat >"$repo/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(standin NONE)
set(EULER3D_TESTS "" CACHE STRING "")
set(EULER3D_BENCH "" CACHE STRING "")
file(COPY euler3d.in DESTINATION ${CMAKE_BINARY_DIR}/in)
file(COPY_FILE ${CMAKE_BINARY_DIR}/in/euler3d.in ${CMAKE_BINARY_DIR}/euler3d)
file(CHMOD ${CMAKE_BINARY_DIR}/euler3d PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${CMAKE_BINARY_DIR}/euler3d DESTINATION bin)
install(FILES euler3d.1 DESTINATION share/man/man1)
install(FILES euler3d.1 DESTINATION share/doc/standin RENAME README)
EOF

# run: built in the repository, started where the caller stands, with the arguments as given.
caller="$work/caller"
mkdir -p "$caller"
(cd "$caller" && bash "$repo/tools/setup.sh" run --snapshots "shots here" g) >"$work/run.out" 2>&1 ||
    fail "setup.sh run failed: $(cat "$work/run.out")"
printf 'cwd=%s\narg=--snapshots\narg=shots here\narg=g\n' "$caller" >"$work/run.want"
tail -n 4 "$work/run.out" | diff "$work/run.want" - >&2 ||
    fail "setup.sh run did not start the program in the caller's folder with its arguments"
[ -x "$repo/build/euler3d" ] || fail "setup.sh run did not build in the repository"

# install and uninstall with a relative prefix, into folders that already hold other files.
shared="$caller/local"
mkdir -p "$shared/bin" "$shared/share/man/man1" "$shared/share/empty"
echo other >"$shared/bin/other"
echo other >"$shared/share/man/man1/other.1"
tree_of "$shared" >"$work/before"
(cd "$caller" && bash "$repo/tools/setup.sh" install --prefix local) >"$work/install.out" 2>&1 ||
    fail "setup.sh install failed: $(cat "$work/install.out")"
for f in bin/euler3d share/man/man1/euler3d.1 share/doc/standin/README share/euler3d/setup-manifest.txt; do
    [ -f "$shared/$f" ] || fail "install did not put $f under the relative prefix"
done
grep -qF "uninstall --prefix '$shared'" "$work/install.out" || fail "install does not say how to remove it"
# cpack rewrites cmake's manifest with the package's /usr paths: uninstall must not follow it.
printf '%s\n' /usr/bin/euler3d "$shared/bin/other" >"$repo/build/install_manifest.txt"
(cd "$caller" && bash "$repo/tools/setup.sh" uninstall --prefix=local) >"$work/uninstall.out" 2>&1 ||
    fail "setup.sh uninstall failed: $(cat "$work/uninstall.out")"
tree_of "$shared" | diff "$work/before" - >&2 ||
    fail "uninstall did not leave the prefix exactly as it was before install"

# A file changed since, and one a Debian package owns, stay; the rest goes, and the folders
# install made go once empty.
prefix="$work/fresh"
bash "$repo/tools/install-tree.sh" install "$repo/build" "$prefix" >/dev/null
echo changed >"$prefix/share/doc/standin/README"
mkdir -p "$work/stub"
printf '#!/bin/sh\n[ "$1" = -S ] || exit 1\necho "someone: %s"\n' "$prefix/share/man/man1/euler3d.1" \
    >"$work/stub/dpkg-query"
chmod +x "$work/stub/dpkg-query"
PATH="$work/stub:$PATH" bash "$repo/tools/install-tree.sh" uninstall "$prefix" >"$work/keep.out" 2>&1 ||
    fail "uninstall failed: $(cat "$work/keep.out")"
(cd "$prefix" && find . | sort) >"$work/kept"
printf '%s\n' . ./share ./share/doc ./share/doc/standin ./share/doc/standin/README ./share/man \
    ./share/man/man1 ./share/man/man1/euler3d.1 >"$work/kept.want"
diff "$work/kept.want" "$work/kept" >&2 || fail "uninstall removed or kept the wrong files"
grep -q "kept $prefix/share/doc/standin/README: it has changed" "$work/keep.out" ||
    fail "uninstall does not say why it kept the changed file: $(cat "$work/keep.out")"
grep -q "euler3d.1: it belongs to a Debian package" "$work/keep.out" ||
    fail "uninstall does not say why it kept the package's file: $(cat "$work/keep.out")"
set +e
bash "$repo/tools/install-tree.sh" uninstall "$prefix" >"$work/none.out" 2>&1
status=$?
set -e
[ "$status" -eq 1 ] && grep -q "nothing to remove" "$work/none.out" ||
    fail "uninstall without an install ended with $status: $(cat "$work/none.out")"

# Who writes. The rest needs root, to act as an ordinary user (nobody) and to own files.
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null 2>&1; then
    echo "setup: pass (the cases of users and root need root and setpriv; skipped)"
    exit 0
fi
# In a folder of its own that nobody can reach, with the stand-in repository owned by nobody.
base=$(mktemp -d "${TMPDIR:-/tmp}/euler3d-setup-test.XXXXXX")
trap 'rm -rf "$base"' EXIT
chmod 755 "$base"
cp -a "$repo" "$base/repo"
rm -rf "$base/repo/build"
# A checkout of root's own beside it.
cp -a "$base/repo" "$base/rootrepo"
rootrepo="$base/rootrepo"
repo="$base/repo"
work="$base"
chown -R 65534:65534 "$repo"
mkdir -p "$work/home" "$work/stub" && chown 65534:65534 "$work/home"
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/home" "$@"; }
# A PATH without sudo, and one with a sudo that only notes that it was called.
nosudo="$work/nosudo"
mkdir -p "$nosudo"
for tool in bash sh env cmake realpath dirname stat mktemp find sort sha256sum awk cut chmod \
    chown mkdir cp rm rmdir ls id cat grep tail nproc make; do
    ln -s "$(command -v "$tool")" "$nosudo/$tool"
done
withsudo="$work/withsudo"
mkdir -p "$withsudo"
printf '#!/bin/sh\necho "$*" >>%s/sudo.log\nexit 1\n' "$work" >"$withsudo/sudo"
chmod +x "$withsudo/sudo"

# A user's own folder: no sudo, and the files are the user's.
as_nobody env PATH="$withsudo:$nosudo" bash "$repo/tools/setup.sh" install --prefix "$work/home/.local" \
    >"$work/own.out" 2>&1 || fail "install into the user's own folder failed: $(cat "$work/own.out")"
[ ! -e "$work/sudo.log" ] || fail "install into the user's own folder used sudo: $(cat "$work/sudo.log")"
[ -z "$(find "$work/home" ! -user 65534)" ] || fail "install left files the user does not own"
as_nobody env PATH="$withsudo:$nosudo" bash "$repo/tools/setup.sh" uninstall --prefix "$work/home/.local" \
    >"$work/own-un.out" 2>&1 || fail "uninstall from the user's own folder failed: $(cat "$work/own-un.out")"
[ ! -e "$work/home/.local" ] && [ ! -e "$work/sudo.log" ] ||
    fail "uninstall from the user's own folder left files or used sudo"

# A folder the user cannot write, and no sudo: status 1, what to do, and nothing written.
mkdir -p "$work/system"
set +e
as_nobody env PATH="$nosudo" bash "$repo/tools/setup.sh" install --prefix "$work/system/usr" \
    >"$work/nosudo.out" 2>&1
status=$?
set -e
[ "$status" -eq 1 ] || fail "install into a root folder without sudo ended with $status"
grep -q "needs root" "$work/nosudo.out" && grep -q "Install sudo (as root: apt-get install sudo)" "$work/nosudo.out" &&
    grep -q -- "--prefix ~/.local" "$work/nosudo.out" ||
    fail "the message without sudo does not say what to do: $(cat "$work/nosudo.out")"
[ ! -e "$work/system/usr" ] || fail "install without sudo wrote into the root folder"

# A user whose folder holds root's files (an earlier install as root): refused, no sudo.
mkdir -p "$work/home/.local/bin" && chown 65534:65534 "$work/home/.local" && touch "$work/home/.local/bin/euler3d"
set +e
as_nobody env PATH="$withsudo:$nosudo" bash "$repo/tools/setup.sh" install --prefix "$work/home/.local" \
    >"$work/stale.out" 2>&1
status=$?
set -e
[ "$status" -eq 1 ] && grep -q "chown -R nobody: '$work/home/.local/bin'" "$work/stale.out" ||
    fail "a root-owned file in the user's folder ended with $status: $(cat "$work/stale.out")"
[ ! -e "$work/sudo.log" ] || fail "sudo was used to write into the user's folder"

# Missing packages and no sudo: the apt-get line to copy holds every one of them, on one line,
# and does not stop at questions; a second line covers every set-up command.
printf '#!/bin/sh\nexit 1\n' >"$work/stub/dpkg-query"
cp "$source_dir/tools/install-deps.sh" "$work/install-deps.sh"
chmod +x "$work/stub/dpkg-query"
ln -s "$work/stub/dpkg-query" "$nosudo/dpkg-query"
set +e
as_nobody env PATH="$nosudo" bash "$work/install-deps.sh" test >"$work/deps.out" 2>&1
status=$?
set -e
[ "$status" -eq 1 ] || fail "install-deps without sudo ended with $status"
apt_line='^  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends '
lines=$(grep -E "$apt_line" "$work/deps.out" || true)
[ "$(printf '%s\n' "$lines" | grep -c .)" -eq 2 ] || fail "not two apt-get lines: $(cat "$work/deps.out")"
line=$(head -n 1 <<<"$lines")
all=$(tail -n 1 <<<"$lines")
for pkg in build-essential cmake file man-db xvfb; do
    grep -qw -- "$pkg" <<<"$line" || fail "the apt-get line lacks $pkg: $line"
    grep -qw -- "$pkg" <<<"$all" || fail "the line for every command lacks $pkg: $all"
done
! grep -qw emscripten <<<"$line" || fail "the test line holds the web packages: $line"
grep -qw emscripten <<<"$all" || fail "the line for every command lacks emscripten: $all"
[ "$(tr ' ' '\n' <<<"$all" | grep -cx dpkg-dev)" -eq 1 ] || fail "a package twice on the line: $all"
grep -q "As root, install them with this line, then run this again as yourself" "$work/deps.out" ||
    fail "install-deps does not say what to do: $(cat "$work/deps.out")"
# Root into a user's folder: refused, nothing written.
set +e
bash "$repo/tools/install-tree.sh" install "$repo/build" "$work/home/mine" >"$work/root-home.out" 2>&1
status=$?
set -e
[ "$status" -eq 1 ] && grep -q "would leave root-owned files in $work/home" "$work/root-home.out" ||
    fail "root installing into a user's folder ended with $status: $(cat "$work/root-home.out")"
[ ! -e "$work/home/mine" ] || fail "root wrote into the user's folder"

# Root in the user's checkout: every set-up command that builds is refused before anything is
# built, and says what to run instead; install through setup.sh from root's own checkout into
# the user's folder is refused before it builds.
before=$(tree_of "$repo")
for command in run test install web; do
    set +e
    bash "$repo/tools/setup.sh" "$command" >"$work/root-$command.out" 2>&1
    status=$?
    set -e
    [ "$status" -eq 1 ] && grep -q "this checkout belongs to nobody" "$work/root-$command.out" &&
        grep -q "tools/install-deps.sh " "$work/root-$command.out" &&
        grep -q "as nobody: bash tools/setup.sh $command" "$work/root-$command.out" ||
        fail "root's $command in the user's checkout ended with $status: $(cat "$work/root-$command.out")"
done
[ "$(tree_of "$repo")" = "$before" ] || fail "root's set-up commands changed the user's checkout"
set +e
bash "$rootrepo/tools/setup.sh" install --prefix "$work/home/mine" >"$work/root-prefix.out" 2>&1
status=$?
set -e
[ "$status" -eq 1 ] && grep -q "would leave root-owned files in $work/home" "$work/root-prefix.out" ||
    fail "root's install into a user's folder ended with $status: $(cat "$work/root-prefix.out")"
[ ! -e "$rootrepo/build" ] || fail "root's install into a user's folder built before it was refused"
[ ! -e "$work/home/mine" ] || fail "root wrote into the user's folder"

# A build folder that root left in the user's checkout: the user is told how to get it back.
mkdir -p "$repo/build"
chown 0:0 "$repo/build"
set +e
as_nobody env PATH="$nosudo" bash "$repo/tools/setup.sh" run >"$work/stale-build.out" 2>&1
status=$?
set -e
[ "$status" -eq 1 ] && grep -q "chown -R nobody: '$repo/build'" "$work/stale-build.out" ||
    fail "a root-owned build folder ended with $status: $(cat "$work/stale-build.out")"
chown 65534:65534 "$repo/build"
echo "setup: pass"
