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
exit 0
