#!/usr/bin/env bash
# The tree's two houses and who may include whom:
#   src/driver, src/expr, src/plot  the system's own code: includes only machine/ headers and
#                                   each other's, and no library of a display or a file format;
#   src/machine                     the emulated PC: includes only its own headers;
#   src/host                        drives the machine: includes anything above, and a display's
#                                   library (SDL, chafa, termkey, emscripten) only in that
#                                   display's folder.
# Within each house the parts (a header and its source) depend on each other in one direction,
# and the houses' includes go round in no circle.
# Usage: check-includes.sh [SOURCE_ROOT]   (default: this checkout)
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"
status=0

report() {
    echo "$1" >&2
    printf '%s\n' "$2" >&2
    status=1
}

includes_of() {  # includes_of DIR... : FILE:LINE:#include "..." for every quoted include
    grep -rnE '^ *# *include *"' "$@" --include='*.h' --include='*.cpp' || true
}

system_dirs=(src/driver src/expr src/plot)
bad=$(includes_of "${system_dirs[@]}" | grep -vE '#include *"(machine|driver|expr|plot)/' || true)
[ -z "$bad" ] || report "The system's own code includes something other than machine/ headers:" "$bad"
bad=$(grep -rnE '#include *<(SDL|termios|chafa|termkey|emscripten|sys/ioctl|png\.h|zlib\.h|ft2build|dlfcn)' \
    "${system_dirs[@]}" src/machine || true)
[ -z "$bad" ] || report "A display's or a file format's library included below the host:" "$bad"

bad=$(includes_of src/machine | grep -vE '#include *"machine/' || true)
[ -z "$bad" ] || report "The machine includes something outside src/machine:" "$bad"

# A display's library stays inside its own folder of the host.
bad=$(grep -rnE '#include *<(SDL|chafa|termkey|emscripten)' src/host --include='*.h' --include='*.cpp' |
    grep -vE '^src/host/(sdl|term|web)/' || true)
[ -z "$bad" ] || report "A display's library included outside its folder:" "$bad"
bad=$(grep -rnE '#include *<SDL' src/host/term 2>/dev/null || true)
bad+=$(grep -rnE '#include *<(chafa|termkey)' src/host/sdl 2>/dev/null || true)
bad+=$(grep -rnE '#include *<(SDL|chafa|termkey)' src/host/web 2>/dev/null || true)
bad+=$(grep -rnE '#include *<emscripten' src/host/sdl src/host/term 2>/dev/null || true)
[ -z "$bad" ] || report "One display's library included in another display's folder:" "$bad"

# The parts: a header and its source are one part (console.h and console.cpp). Their includes
# must form no circle, within a house or across the two.
edges=$(includes_of src |
    sed -nE 's|^src/([^:]+)\.[a-z]+:[0-9]+: *# *include *"([^"]+)\.[a-z]+"$|\1 \2|p' |
    awk '$1 != $2' | sort -u)
if ! order=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null) || [ -n "$order" ]; then
    report "The includes go round in a circle:" "$order"
fi
exit "$status"
