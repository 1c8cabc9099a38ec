#!/usr/bin/env bash
# Installs a build of euler3d under a prefix, and removes it again. tools/setup.sh calls it.
#   install-tree.sh install BUILD_DIR PREFIX
#   install-tree.sh check PREFIX      (stops when an install under PREFIX would be refused)
#   install-tree.sh uninstall PREFIX
# install keeps a manifest of its own in PREFIX/share/euler3d/setup-manifest.txt: the SHA-256 and
# path of every file it put there and the folders it made. uninstall removes the files that are
# still as installed and belong to no Debian package, then those folders once they are empty.
# (cmake's build/install_manifest.txt is no guide: cpack rewrites it with the package's /usr
# paths.) sudo is used only where the user cannot write, and never to write below a folder that
# belongs to another user, so no root-owned file ends up in a home folder.
set -euo pipefail

MANIFEST=share/euler3d/setup-manifest.txt
stage=""

fail() {
    echo "setup: $*" >&2
    exit 1
}

absolute() {
    case "$1" in
    *$'\n'*) fail "a prefix with a line break in it is not supported" ;;
    esac
    realpath -m -- "$1"
}

# The path itself when it exists, else the nearest folder above it that does.
existing() {
    local p=$1
    while [ ! -e "$p" ] && [ ! -L "$p" ]; do p=$(dirname "$p"); done
    printf '%s\n' "$p"
}

# True when the user can make PATH (a missing file or folder) or replace or remove it (one that
# exists): that needs write permission on the folder it is in, and on itself if it exists.
can_change() {
    local p=$1
    if [ -e "$p" ] || [ -L "$p" ]; then
        [ -w "$(dirname "$p")" ] && { [ -L "$p" ] || [ -w "$p" ]; }
    else
        [ -w "$(existing "$p")" ]
    fi
}

# Stops when writing PATH as root would leave root-owned files in a folder that belongs to
# someone else (a home folder, say): PATH, the nearest folder above it that exists, or any folder
# above that is owned by a user other than root. BLOCKED is the path the user cannot write, if any.
refuse_foreign() {
    local d top owner
    d=$(existing "$1")
    top=$d
    while [ "$(stat -c %u -- "$d")" -eq 0 ]; do
        [ "$d" = / ] && return 0
        top=$d
        d=$(dirname "$d")
    done
    owner=$(stat -c %U -- "$d")
    if [ -n "$2" ]; then
        {
            echo "setup: you cannot write $(existing "$2"), and root must not write there: that would"
            echo "leave root-owned files in $d, which belongs to $owner. If an earlier install as root"
            echo "left them, give them back (as root: chown -R $owner: '$top'), or choose another --prefix."
        } >&2
    else
        {
            echo "setup: $what as root would leave root-owned files in $d, which belongs to $owner."
            echo "Run it as $owner, without sudo, or choose another --prefix."
        } >&2
    fi
    exit 1
}

# Chooses how to write the paths in "$@": as the user when the user can change every one of them,
# else as root (being root, or through sudo). Sets as_root.
as_root=()
choose_writer() {
    local p blocked=""
    if [ "$(id -u)" -ne 0 ]; then
        for p in "$@"; do
            if ! can_change "$p"; then
                blocked=$p
                break
            fi
        done
        [ -z "$blocked" ] && return 0
    fi
    for p in "$@"; do refuse_foreign "$p" "$blocked"; done
    [ "$(id -u)" -eq 0 ] && return 0
    if ! command -v sudo >/dev/null 2>&1; then
        {
            echo "setup: $what needs root (you cannot write $(existing "$blocked")), and sudo is not installed."
            if [ "$mode" != uninstall ]; then
                echo "Install sudo (as root: apt-get install sudo), or install as root from a checkout"
                echo "of root's own (root does not build in yours), or use a folder of your own:"
                echo "bash tools/setup.sh install --prefix ~/.local"
            else
                echo "Run this again as root, or install sudo (as root: apt-get install sudo)."
            fi
        } >&2
        exit 1
    fi
    as_root=(sudo)
}

# Reads the manifest at $1 into the arrays files, hashes and dirs (paths relative to the prefix).
files=()
hashes=()
dirs=()
read_manifest() {
    local kind hash path
    while IFS= read -r line; do
        case "$line" in '' | '#'*) continue ;; esac
        kind=${line%% *}
        line=${line#* }
        hash=${line%% *}
        path=${line#* }
        [ "$kind $path" = "dir ." ] ||
            case "/$path/" in
            */../* | */./* | //*) fail "the manifest $1 names an unsafe path: $path" ;;
            esac
        case "$kind" in
        file)
            files+=("$path")
            hashes+=("$hash")
            ;;
        dir) dirs+=("$path") ;;
        *) fail "the manifest $1 has a line it does not understand: $kind $line" ;;
        esac
    done <"$1"
}

install_tree() {
    local build prefix
    build=$(absolute "$1")
    prefix=$(absolute "$2")
    [ -f "$build/cmake_install.cmake" ] || fail "$build is no build folder"

    # An earlier setup.sh ran cmake --install with sudo, which left cmake's own manifest owned by
    # root in the build folder; cmake rewrites that file on every install, so it goes.
    if [ -e "$build/install_manifest.txt" ] && [ ! -w "$build/install_manifest.txt" ]; then
        rm -f "$build/install_manifest.txt"
    fi
    # The files an install makes, found by installing into a staging folder first.
    stage=$(mktemp -d "${TMPDIR:-/tmp}/euler3d-stage.XXXXXX")
    trap 'rm -rf "$stage"' EXIT
    DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >"$stage.log" 2>&1 ||
        {
            cat "$stage.log" >&2
            rm -f "$stage.log"
            fail "cmake --install failed"
        }
    rm -f "$stage.log"
    [ -d "$stage$prefix" ] || fail "the build installs nothing under $prefix"
    [ -z "$(find "$stage" -path "$stage$prefix" -prune -o \( -type f -o -type l \) -print)" ] ||
        fail "the build installs files outside $prefix"
    local -a new_files=() new_dirs=() targets=()
    local p
    while IFS= read -r p; do new_files+=("${p#./}"); done < <(cd "$stage$prefix" && find . \( -type f -o -type l \) | sort)
    [ "${#new_files[@]}" -gt 0 ] || fail "the build installs nothing"
    # The folders this install makes: those the files need that are not there yet.
    while IFS= read -r p; do
        p=${p#./}
        [ -e "$prefix/$p" ] || new_dirs+=("$p")
    done < <(cd "$stage$prefix" && find . -mindepth 1 -type d | sort)
    [ -e "$prefix/$(dirname "$MANIFEST")" ] || new_dirs+=("$(dirname "$MANIFEST")")
    [ -e "$prefix" ] || new_dirs=(. "${new_dirs[@]}")

    for p in "${new_files[@]}" "$MANIFEST"; do targets+=("$prefix/$p"); done
    choose_writer "${targets[@]}"

    "${as_root[@]}" cmake --install "$build" --prefix "$prefix"
    if [ "${#as_root[@]}" -gt 0 ]; then
        # cmake wrote its manifest into the build folder as root: give it back.
        "${as_root[@]}" chown --reference="$build/CMakeCache.txt" "$build/install_manifest.txt"
    fi

    # An earlier install here is merged in: its folders and the files this one no longer has.
    files=()
    hashes=()
    dirs=()
    [ -f "$prefix/$MANIFEST" ] && read_manifest "$prefix/$MANIFEST"
    local manifest_text i hash
    manifest_text="# What 'bash tools/setup.sh install' put under $prefix; 'bash tools/setup.sh uninstall"
    manifest_text+=" --prefix $prefix' removes it. Nothing else writes this file."$'\n'
    for p in "${dirs[@]}" "${new_dirs[@]}"; do
        manifest_text+="dir - $p"$'\n'
    done
    local -A installed_now=()
    for p in "${new_files[@]}"; do installed_now["$p"]=1; done
    for i in "${!files[@]}"; do
        [ -n "${installed_now[${files[$i]}]:-}" ] && continue
        manifest_text+="file ${hashes[$i]} ${files[$i]}"$'\n'
    done
    for p in "${new_files[@]}"; do
        hash=$(sha256sum -- "$prefix/$p")
        manifest_text+="file ${hash%% *} $p"$'\n'
    done
    local tmp="$stage/manifest"
    printf '%s' "$manifest_text" | awk '!seen[$0]++' >"$tmp"
    chmod 644 "$tmp"
    "${as_root[@]}" mkdir -p "$prefix/$(dirname "$MANIFEST")"
    "${as_root[@]}" cp -- "$tmp" "$prefix/$MANIFEST"
}

uninstall_tree() {
    local prefix manifest
    prefix=$(absolute "$1")
    manifest="$prefix/$MANIFEST"
    [ -f "$manifest" ] || fail "nothing to remove: no install by setup.sh under $prefix ($manifest is not there)"
    read_manifest "$manifest"

    # Files a Debian package owns stay, whatever put them here.
    local -A owned=()
    local -a paths=() remove=() targets=()
    local i p line
    for p in "${files[@]}"; do paths+=("$prefix/$p"); done
    if [ "${#paths[@]}" -gt 0 ] && command -v dpkg-query >/dev/null 2>&1; then
        while IFS= read -r line; do
            case "$line" in diversion*) continue ;; esac
            owned["${line#*: }"]=1
        done < <(dpkg-query -S -- "${paths[@]}" 2>/dev/null || true)
    fi
    local kept=0 gone=0
    for i in "${!files[@]}"; do
        p="$prefix/${files[$i]}"
        if [ ! -e "$p" ] && [ ! -L "$p" ]; then
            gone=$((gone + 1))
        elif [ -n "${owned[$p]:-}" ]; then
            echo "setup: kept $p: it belongs to a Debian package now" >&2
            kept=$((kept + 1))
        elif [ ! -f "$p" ] || [ "$(sha256sum -- "$p" | cut -d' ' -f1)" != "${hashes[$i]}" ]; then
            echo "setup: kept $p: it has changed since it was installed" >&2
            kept=$((kept + 1))
        else
            remove+=("$p")
        fi
    done
    targets=("${remove[@]}" "$manifest")
    for p in "${dirs[@]}"; do [ "$p" = . ] || targets+=("$prefix/$p"); done
    choose_writer "${targets[@]}"

    [ "${#remove[@]}" -eq 0 ] || "${as_root[@]}" rm -f -- "${remove[@]}"
    "${as_root[@]}" rm -f -- "$manifest"
    # The folders install made, deepest first, each only once it is empty.
    # A folder kept only because a kept folder is in it goes unmentioned.
    local d e others
    local -A kept_dirs=()
    while IFS= read -r d; do
        [ -n "$d" ] || continue
        if [ "$d" = . ]; then d="$prefix"; else d="$prefix/$d"; fi
        [ -d "$d" ] || continue
        if [ -z "$(ls -A -- "$d")" ]; then
            "${as_root[@]}" rmdir -- "$d"
            continue
        fi
        kept_dirs["$d"]=1
        others=0
        for e in "$d"/* "$d"/.*; do
            case "${e##*/}" in . | ..) continue ;; esac
            [ -e "$e" ] || [ -L "$e" ] || continue
            [ -n "${kept_dirs[$e]:-}" ] || others=1
        done
        [ "$others" -eq 0 ] || echo "setup: kept the folder $d: other files are in it" >&2
    done < <(for p in "${dirs[@]}"; do printf '%s\n' "$p"; done | awk '{ print length($0) "\t" $0 }' |
        sort -rn | cut -f2-)
    local summary="setup: removed ${#remove[@]} file"
    [ "${#remove[@]}" -eq 1 ] || summary+=s
    summary+=" from $prefix"
    [ "$gone" -eq 0 ] || summary+=", $gone were gone already"
    [ "$kept" -eq 0 ] || summary+=", kept $kept"
    echo "$summary"
}

mode=${1:-}
case "$mode" in
install)
    [ $# -eq 3 ] || fail "usage: install-tree.sh install BUILD_DIR PREFIX"
    what="installing under $3"
    install_tree "$2" "$3"
    ;;
check)
    # Before a build: stops when installing under PREFIX is bound to be refused, so that
    # nothing is built for it (as root, a build in another user's checkout would be root's).
    [ $# -eq 2 ] || fail "usage: install-tree.sh check PREFIX"
    what="installing under $2"
    choose_writer "$(absolute "$2")/$MANIFEST"
    ;;
uninstall)
    [ $# -eq 2 ] || fail "usage: install-tree.sh uninstall PREFIX"
    what="removing the install under $2"
    uninstall_tree "$2"
    ;;
*) fail "usage: install-tree.sh install BUILD_DIR PREFIX | check PREFIX | uninstall PREFIX" ;;
esac
