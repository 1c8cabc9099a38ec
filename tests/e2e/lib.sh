# Helpers of the end-to-end scripts (sourced). Every wait is bounded.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Skips the test (status 77) when a tool is missing.
need_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is not installed" >&2
            exit 77
        fi
    done
}

# wait_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails after SECONDS.
wait_until() {
    local limit=$1
    shift
    local tries=$((limit * 10))
    while ((tries-- > 0)); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    return 1
}

# The text of a screen without trailing blanks.
trim_lines() {
    sed -e 's/[[:space:]]*$//' "$1"
}

# A headless run of the same keys, its snapshots in DIR: headless_snapshots DIR KEYS
headless_snapshots() {
    rm -rf "$1"
    mkdir -p "$1"
    "$BIN" --headless --keys "$2" --snapshots "$1" >/dev/null 2>&1 || true
    [ -f "$1/0001.png" ] || fail "the headless run of '$2' saved no snapshot"
}

# Processes to stop when the script ends: add each background pid to pids.
pids=()
stop_processes() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}

# start_xvfb WIDTHxHEIGHT WORKDIR: an X server of its own; exports DISPLAY. The display number is
# drawn at random, not the lowest free one: a server that is shutting down gives its number up
# before it removes its socket, and a new server on that number would find the socket taken. The
# server does not reset when its last client leaves (-noreset): the check that it answers is a
# client, and a reset just after it would refuse the next one and close the windows.
start_xvfb() {
    local n tries wait pid
    n=$((100 + (RANDOM * 32768 + RANDOM + $$) % 5000))
    for ((tries = 0; tries < 20; tries++, n++)); do
        Xvfb ":$n" -screen 0 "$1x24" -nolisten tcp -noreset >"$2/xvfb.log" 2>&1 &
        pid=$!
        for ((wait = 0; wait < 100; wait++)); do
            kill -0 "$pid" 2>/dev/null || break
            if grep -q "already running" "$2/xvfb.log"; then break; fi
            if [ "$(DISPLAY=":$n" xdotool getdisplaygeometry 2>/dev/null)" = "${1/x/ }" ]; then
                pids+=("$pid")
                export DISPLAY=":$n"
                unset WAYLAND_DISPLAY
                return 0
            fi
            sleep 0.1
        done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    fail "Xvfb did not start"
}
