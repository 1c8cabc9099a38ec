#!/usr/bin/env bash
# The include check passes on the tree as it is and fails on each kind of wrong include, tried on
# a copy of the sources.
# Usage: check_includes_test.sh SOURCE_DIR WORKDIR
set -euo pipefail
src=$(realpath "$1")
work=$2
check="$src/tools/check-includes.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

fresh_copy() {
    rm -rf "$work"
    mkdir -p "$work"
    cp -r "$src/src" "$work/src"
}

fresh_copy
bash "$check" "$work" || fail "the check refuses the tree as it is"

# Each case: a file, the line added at its top, and what the message must say.
while IFS='|' read -r file line expected; do
    fresh_copy
    printf '%s\n' "$line" | cat - "$work/$file" >"$work/$file.new"
    mv "$work/$file.new" "$work/$file"
    if out=$(bash "$check" "$work" 2>&1); then
        fail "$file with '$line' passed the check"
    fi
    grep -qF "$expected" <<<"$out" || fail "$file with '$line': expected '$expected', got: $out"
done <<'CASES'
src/plot/view.cpp|#include "host/pace.h"|The system's own code includes something other than machine/
src/driver/entry.cpp|#include "host/headless/headless.h"|The system's own code includes something other than machine/
src/expr/eval.cpp|#include <SDL.h>|A display's or a file format's library included below the host
src/machine/display.cpp|#include "host/snapshot.h"|The machine includes something outside src/machine
src/machine/console.cpp|#include <png.h>|A display's or a file format's library included below the host
src/host/pace.cpp|#include <chafa.h>|A display's library included outside its folder
src/host/sdl/window.cpp|#include <termkey.h>|One display's library included in another display's folder
CASES

# A circle between two parts of the machine.
fresh_copy
printf '#include "machine/fpu.h"\n' | cat - "$work/src/machine/heap.h" >"$work/heap.new"
mv "$work/heap.new" "$work/src/machine/heap.h"
printf '#include "machine/heap.h"\n' | cat - "$work/src/machine/fpu.h" >"$work/fpu.new"
mv "$work/fpu.new" "$work/src/machine/fpu.h"
out=$(bash "$check" "$work" 2>&1) && fail "a circle between heap and fpu passed the check"
grep -qF "go round in a circle" <<<"$out" || fail "a circle: got $out"
echo "include check: the tree passes, every wrong include fails"
