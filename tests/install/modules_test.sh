#!/usr/bin/env bash
# The window and the terminal are modules loaded only when chosen: runs without a display map
# none of their libraries, and a module that cannot be loaded is a clear message and status 69.
# Usage: modules_test.sh EULER3D C_COMPILER WORKDIR
set -euo pipefail
bin=$(realpath "$1")
cc=$2
work=$3
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

DISPLAY_LIBS='lib(SDL2|chafa|glib|termkey|X11|xcb|wayland|unibilium)'

# The libraries the dynamic loader opened during a run: loaded_libs OUT ARGS...
loaded_libs() {
    local out=$1
    shift
    LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" "$bin" "$@" </dev/null >/dev/null 2>&1 || true
    cat "$work"/ld.* | sed -nE 's/.*(find library=|calling init: )([^ ]+).*/\2/p' | sort -u >"$out"
    rm -f "$work"/ld.*
}

# Runs without a display: no display library at all.
while IFS= read -r args; do
    # shellcheck disable=SC2086
    loaded_libs "$work/libs" $args
    [ -s "$work/libs" ] || fail "LD_DEBUG showed no library for '$args'"
    if grep -E "$DISPLAY_LIBS" "$work/libs"; then
        fail "'euler3d $args' loaded display libraries (above)"
    fi
done <<EOF_RUNS
--version
--help
--explain x*y+1 1 2 3
--headless --keys q
--headless --keys g --snapshots $work/snapshots
EOF_RUNS

# The same measure sees them when a display is chosen: the terminal module and its libraries.
loaded_libs "$work/libs" --terminal
grep -q 'libchafa' "$work/libs" || fail "--terminal did not load chafa: $(cat "$work/libs")"
grep -qE 'libSDL2' "$work/libs" && fail "--terminal loaded SDL2 too"

# A program without its modules beside it: the message names the missing module, status 69.
mkdir -p "$work/alone"
cp "$bin" "$work/alone/euler3d"
expect_refusal() {  # expect_refusal TEXT ARGS...
    local text=$1
    shift
    set +e
    DISPLAY=:0 "$work/alone/euler3d" "$@" </dev/null >"$work/out" 2>"$work/err"
    local status=$?
    set -e
    [ "$status" -eq 69 ] || fail "'$*' ended with $status, not 69: $(cat "$work/err")"
    grep -qF -- "$text" "$work/err" || fail "'$*' did not say '$text': $(cat "$work/err")"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "'$*' wrote more than its message: $(cat "$work/err")"
}
expect_refusal "the module euler3d-window.so is not installed" --window
expect_refusal "the module euler3d-terminal.so is not installed" --terminal

# A module that is no shared object: the loader's own words.
printf 'not a module' >"$work/alone/euler3d-terminal.so"
expect_refusal "cannot load $work/alone/euler3d-terminal.so: " --terminal

# A module whose library is missing: the message names that library.
printf 'int gone(void) { return 1; }\n' >"$work/gone.c"
printf 'int gone(void);\nint euler3d_backend_module(void) { return gone(); }\n' >"$work/mod.c"
"$cc" -shared -fPIC -o "$work/libeuler3d-gone.so" "$work/gone.c"
"$cc" -shared -fPIC -o "$work/alone/euler3d-window.so" "$work/mod.c" -L"$work" -leuler3d-gone
rm "$work/libeuler3d-gone.so"
expect_refusal "libeuler3d-gone.so: cannot open shared object file" --window

# A shared object that is no module of this program.
"$cc" -shared -fPIC -o "$work/alone/euler3d-window.so" "$work/gone.c"
expect_refusal "is no module of this program" --window
# A module of another version of the program.
cat >"$work/old.c" <<'EOF_C'
#include <stddef.h>
struct table { const char* version; size_t sizes; void* reachable; void* make; };
static const struct table old = {"0.0.1", 0, NULL, NULL};
const struct table* euler3d_backend_module(void) { return &old; }
EOF_C
"$cc" -shared -fPIC -o "$work/alone/euler3d-window.so" "$work/old.c"
expect_refusal "was built with another version of the program" --window

version=$("$bin" --version | cut -d' ' -f2)
real_dir=$(dirname "$bin")
rm -f "$work/alone/"*.so

# A module of this version from another build: the records it shares with the program may have
# changed since. Once with the build's name in its table, once as a module built before modules
# named their build (its version, and the layout check of that time, which a changed display
# record passes: a table of 32 bytes, options of 32, a backend of 8).
cat >"$work/other-build.c" <<EOF_C
#include <stddef.h>
#include <unistd.h>
static int reachable(void) { return 1; }
static void* make(void) { _exit(42); }
struct table { const char* identity; void* reachable; void* make; };
static const struct table t = {"euler3d $version terminal 0000000000000000", (void*)reachable, (void*)make};
const struct table* euler3d_backend_module(void) { return &t; }
EOF_C
"$cc" -shared -fPIC -o "$work/alone/euler3d-terminal.so" "$work/other-build.c"
expect_refusal "was built by another build of euler3d $version" --terminal
cat >"$work/before-builds.c" <<EOF_C
#include <stddef.h>
#include <unistd.h>
static int reachable(void) { return 1; }
static void* make(void) { _exit(42); }
struct table { const char* version; size_t sizes; void* reachable; void* make; };
static const struct table t = {"$version", 32 << 16 | 32 << 8 | 8, (void*)reachable, (void*)make};
const struct table* euler3d_backend_module(void) { return &t; }
EOF_C
"$cc" -shared -fPIC -o "$work/alone/euler3d-terminal.so" "$work/before-builds.c"
expect_refusal "was built by another build of euler3d $version" --terminal

# Swapped modules: each is the other's file.
cp "$real_dir/euler3d-window.so" "$work/alone/euler3d-terminal.so"
cp "$real_dir/euler3d-terminal.so" "$work/alone/euler3d-window.so"
expect_refusal "euler3d-terminal.so is the window module, not the terminal module" --terminal
expect_refusal "euler3d-window.so is the terminal module, not the window module" --window

# A module cut short (a copy that did not finish): refused before it is mapped, never a crash.
size=$(stat -c %s "$real_dir/euler3d-terminal.so")
for cut in 10 1000 5000 20000 50000 $((size / 2)) $((size - 100)) $((size - 1)); do
    head -c "$cut" "$real_dir/euler3d-terminal.so" >"$work/alone/euler3d-terminal.so"
    if [ "$cut" -lt 64 ]; then
        expect_refusal "not a shared object (no ELF header)" --terminal
    else
        expect_refusal "the file is damaged: it is cut short at $cut bytes" --terminal
    fi
done
# A shared object for another machine.
cp "$real_dir/euler3d-terminal.so" "$work/alone/euler3d-terminal.so"
printf '\267\000' | dd of="$work/alone/euler3d-terminal.so" bs=1 seek=18 conv=notrunc status=none
expect_refusal "not a shared object for this machine" --terminal
echo "modules: pass"
