# shellcheck shell=bash
# Helpers of the end-to-end scripts (sourced). Every wait is bounded. The scripts set BIN (the
# program) and work (their folder).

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

# Processes to stop when the script ends: add each background pid to pids. They are waited
# for, so that an X server has removed its lock file before the script ends.
pids=()
stop_processes() {
    local p tries
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do
        tries=50
        while kill -0 "$p" 2>/dev/null && ((tries-- > 0)); do sleep 0.1; done
        kill -s KILL "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
}

# tm ARGS...: tmux on a server of this script's own, its socket in the script's folder, reading
# no configuration; stop_tmux ends it and removes the socket.
tm() { tmux -S "$work/tmux.socket" -f /dev/null "$@"; }
stop_tmux() {
    tm kill-server >/dev/null 2>&1 || true
    rm -f "$work/tmux.socket"
}

# own_folder NAME: makes the script's folder (work, in WORKROOT) and gives everything the script
# starts a home of its own there: shells, tmux, xterm, openbox and the program write nothing into
# the user's home (an interactive bash writes its history on exit, openbox its log into
# ~/.cache). Servers and sockets are stopped and removed when the script ends, unless E2E_KEEP is
# set (to look at them).
own_folder() {
    mkdir -p "$WORKROOT"
    work=$(realpath "$(mktemp -d "$WORKROOT/$1.XXXXXX")")
    mkdir -p "$work/home"
    export HOME="$work/home" HISTFILE="$work/home/.bash_history"
    unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME
    trap end_folder EXIT
    [ -n "${E2E_KEEP:-}" ] && trap - EXIT
    return 0
}
end_folder() {
    stop_processes
    stop_tmux
}

# start_xvfb WIDTHxHEIGHT WORKDIR: an X server of its own; exports DISPLAY. It listens on an
# abstract socket only, which goes with it: no socket in the system's /tmp/.X11-unix, which the
# first server to start would otherwise make, owned by its user. The display number is
# drawn at random, not the lowest free one: a server that is shutting down gives its number up
# before it removes its socket, and a new server on that number would find the socket taken. The
# server does not reset when its last client leaves (-noreset): the check that it answers is a
# client, and a reset just after it would refuse the next one and close the windows.
start_xvfb() {
    local n tries wait pid
    n=$((100 + (RANDOM * 32768 + RANDOM + $$) % 5000))
    for ((tries = 0; tries < 20; tries++, n++)); do
        Xvfb ":$n" -screen 0 "$1x24" -nolisten tcp -nolisten unix -noreset >"$2/xvfb.log" 2>&1 &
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

# start_openbox WORKDIR: a window manager on DISPLAY, for full screen, maximising and closing as
# on a desktop. Without key bindings of its own: its default ones take PrintScreen.
start_openbox() {
    cat >"$1/openbox.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard></keyboard></openbox_config>
XML
    openbox --sm-disable --config-file "$1/openbox.xml" >"$1/openbox.log" 2>&1 &
    pids+=($!)
    wm_up() { xdotool get_desktop >/dev/null 2>&1; }
    wait_until 10 wm_up || fail "the window manager did not start"
}

# start_window NAME [ARGS...]: runs euler3d --window ARGS in $work/NAME, its output in files
# there; sets PID and WIN (its window, whose title begins with "euler3d").
# shellcheck disable=SC2154
start_window() {
    local name=$1 dir="$work/$1"
    shift
    mkdir -p "$dir"
    (cd "$dir" && exec "$BIN" --window "$@" >"$dir/stdout" 2>"$dir/stderr") &
    PID=$!
    pids+=("$PID")
    find_window() {
        WIN=$(xdotool search --all --pid "$PID" --name '^euler3d' 2>/dev/null | head -1) &&
            [ -n "$WIN" ]
    }
    wait_until 10 find_window || fail "$name: no window appeared"
    timeout 5 xdotool windowactivate --sync "$WIN" >/dev/null 2>&1 || true
}

# expect_status NAME STATUS: euler3d (PID) ended within 10 s, with STATUS.
expect_status() {
    local status=0 tries=100
    while kill -0 "$PID" 2>/dev/null && ((tries-- > 0)); do sleep 0.1; done
    kill -0 "$PID" 2>/dev/null && fail "$1: euler3d did not end"
    wait "$PID" || status=$?
    [ "$status" = "$2" ] || fail "$1: exit status $status, expected $2"
}

# window_screen CAPTURE OUT [CONVERT-ARGS...]: the screen in a screenshot of the window: the 4:3
# picture in its middle, scaled back to 640 x 350 by taking each emulated pixel's centre; the
# arguments are applied after that.
window_screen() {
    local w h aw ah
    read -r w h <<<"$(identify -format '%w %h' "$1")"
    if ((w * 3 <= h * 4)); then aw=$w ah=$((w * 3 / 4)); else ah=$h aw=$((h * 4 / 3)); fi
    convert "$1" -crop "${aw}x${ah}+$(((w - aw) / 2))+$(((h - ah) / 2))" +repage \
        -sample '640x350!' "${@:3}" "$2"
}
