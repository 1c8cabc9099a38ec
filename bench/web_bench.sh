#!/usr/bin/env bash
# Measures the web build's program under node against the native program (prints figures; not a
# test), both headless at --pace max, each figure the fastest of RUNS:
#  - the whole default plot (8000 steps) as a process: start, plot, end;
#  - the plot alone: 401 runs of the default plot less 1, divided by 400, which leaves out the
#    start-up (node's own and the compiling of the WebAssembly);
# and the size of the page's folder.
# Usage: bench/web_bench.sh [NATIVE_BINARY [NODE_JS [PAGE_DIR]]]
set -euo pipefail
native=$(realpath "${1:-build-test/euler3d}")
node_js=$(realpath "${2:-build-web/node/euler3d.js}")
page=$(realpath "${3:-build-web/page}")
RUNS=${RUNS:-7}

# fastest_ms KEYS COMMAND...: the fastest of RUNS runs of the command with these keys, in ms.
fastest_ms() {
    local keys=$1 best="" start end ms
    shift
    for _ in $(seq "$RUNS"); do
        start=$(date +%s%N)
        "$@" --headless --pace max --keys "$keys" >/dev/null 2>&1 || true
        end=$(date +%s%N)
        ms=$(((end - start) / 1000))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    awk -v us="$best" 'BEGIN { printf "%.3f", us / 1000 }'
}

one=g
many=g$(printf "g%.0s" $(seq 400))
native_one=$(fastest_ms "$one" "$native")
native_many=$(fastest_ms "$many" "$native")
node_one=$(fastest_ms "$one" node --no-experimental-fetch "$node_js")
node_many=$(fastest_ms "$many" node --no-experimental-fetch "$node_js")
awk -v a="$native_one" -v b="$node_one" -v c="$native_many" -v d="$node_many" 'BEGIN {
    na = (c - a) / 400; nb = (d - b) / 400
    printf "default plot, whole process:  native %8.2f ms   node %8.2f ms   node/native %6.1fx\n", a, b, b / a
    printf "default plot, the run alone:  native %8.3f ms   node %8.3f ms   node/native %6.2fx\n", na, nb, nb / na
    printf "  (%.1f ns a step natively, %.1f ns under node)\n", na * 1e6 / 8000, nb * 1e6 / 8000
}'
du -b "$page"/index.html "$page"/euler3d.js "$page"/euler3d.wasm |
    awk '{ total += $1; printf "%-12s %8d bytes\n", substr($2, length($2) - index(reverse($2), "/") + 2), $1 }
         END { printf "page folder  %8d bytes (%.0f KB)\n", total, total / 1024 }
         function reverse(s,  r, i) { r = ""; for (i = length(s); i > 0; --i) r = r substr(s, i, 1); return r }'
