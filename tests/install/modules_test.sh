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
echo "modules: pass"
