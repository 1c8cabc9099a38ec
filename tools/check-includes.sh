#!/usr/bin/env bash
# The system's own code reaches the machine only through the platform's own headers: no SDL,
# terminal, chafa or termkey header, and no backend folder's header, outside src/platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=$(grep -nE '#include *[<"](SDL|termios|chafa|termkey|sys/ioctl|png\.h|ft2build|platform/(sdl|term)/)' \
        src/driver src/expr src/plot -r || true)
# The backends' own headers stay inside their folders too.
bad2=$(grep -nE '#include *[<"](SDL|chafa|termkey)' src/platform/*.h src/platform/*.cpp \
        src/platform/headless -r 2>/dev/null || true)
if [ -n "$bad$bad2" ]; then
    echo "Backend headers included outside their backend folder:" >&2
    echo "$bad$bad2" >&2
    exit 1
fi

# The platform layer's parts depend on each other in one direction: a part is a header and its
# source (console.h and console.cpp), and the includes between parts form no circle.
edges=$(grep -rHoE '^#include *"platform/[^"]+"' src/platform --include='*.h' --include='*.cpp' |
    sed -E 's|^src/([^:]+)\.[a-z]+:#include *"([^"]+)\.[a-z]+"$|\1 \2|' |
    awk '$1 != $2' | sort -u)
if ! order=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null) || [ -n "$order" ]; then
    echo "The includes of src/platform go round in a circle:" >&2
    printf '%s\n' "$order" >&2
    exit 1
fi
exit 0
