#!/usr/bin/env bash
# Measures the real displays (prints figures; not a test):
#  - idle CPU while the menu waits for a key, in the window (its cursor blinking) and in a terminal
#    (tmux), and at "Press Enter" in the window; each should stay under 1 % of a core;
#  - the time from typing 'g' on the menu to the default plot's last pixel shown in the window at
#    --pace max, found by screenshots of the window (so it includes up to one screenshot's time);
#  - the CPU used during a run at the default pace (4000 steps a second, 2 s) headless, in the
#    window and in a terminal (tmux): the pace sleeps, it must not spin a core.
# Needs Xvfb, xdotool, ImageMagick and tmux. Usage: bench/display_bench.sh [EULER3D_BINARY]
set -euo pipefail
BIN=$(realpath "${1:-build/euler3d}")
IDLE_SECONDS=${IDLE_SECONDS:-10}
RUNS=${RUNS:-5}
for tool in Xvfb xdotool import convert compare tmux; do
    command -v "$tool" >/dev/null || {
        echo "display_bench: $tool is missing" >&2
        exit 1
    }
done
work=$(mktemp -d)
pids=()
sock="euler3d-bench-$$"
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    tmux -L "$sock" kill-server >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# idle_cpu PID: percent of one core used over IDLE_SECONDS.
idle_cpu() {
    local a b
    a=$(cpu_ticks "$1")
    sleep "$IDLE_SECONDS"
    b=$(cpu_ticks "$1")
    awk -v t=$((b - a)) -v s="$IDLE_SECONDS" -v hz="$ticks_per_second" \
        'BEGIN { printf "%.2f %% of a core (%d ticks of 1/%d s in %d s)", 100 * t / hz / s, t, hz, s }'
}
now_ms() { date +%s%3N; }

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1400x1050x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

"$BIN" --headless --keys g --snapshots "$work/hl" >/dev/null 2>&1 || true
# "Press Enter" in the top-left corner appears in the same frame as the run's last pixel.
convert "$work/hl/0002.png" -crop 96x35+0+0 +repage "$work/press-enter.png"

(cd "$work" && exec "$BIN" --window --pace max >/dev/null 2>&1) &
pid=$!
pids+=("$pid")
for _ in $(seq 100); do
    WIN=$(xdotool search --name '^euler3d$' 2>/dev/null | head -1) && [ -n "$WIN" ] && break
    sleep 0.1
done
[ -n "${WIN:-}" ] || {
    echo "display_bench: no window" >&2
    exit 1
}
xdotool windowfocus --sync "$WIN" >/dev/null 2>&1 || true
sleep 1
echo "window, menu waiting (cursor blinking): $(idle_cpu "$pid")"

# The window is 1280 x 960: the corner's 96 x 35 screen pixels are 192 x 96 there.
corner_shows_press_enter() {
    import -window "$WIN" -crop 192x96+0+0 +repage "$work/corner-full.png" 2>/dev/null
    convert "$work/corner-full.png" -sample "96x35!" "$work/corner.png"
    [ "$(compare -metric AE "$work/corner.png" "$work/press-enter.png" null: 2>&1)" = 0 ]
}
start=$(now_ms)
corner_shows_press_enter || true
poll_ms=$(($(now_ms) - start))
total=0
for run in $(seq "$RUNS"); do
    t0=$(now_ms)
    xdotool key g
    until corner_shows_press_enter; do
        (($(now_ms) - t0 > 10000)) && {
            echo "display_bench: the plot did not finish" >&2
            exit 1
        }
    done
    t1=$(now_ms)
    echo "window, run $run: 'g' to the last pixel shown: $((t1 - t0)) ms"
    total=$((total + t1 - t0))
    [ "$run" = 1 ] && echo "window, \"Press Enter\" waiting: $(idle_cpu "$pid")"
    xdotool key q
    sleep 0.5
done
echo "window: mean 'g' to last pixel $((total / RUNS)) ms over $RUNS runs" \
    "(screenshot polling adds up to $poll_ms ms)"
xdotool key q

tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 "exec '$BIN' --terminal"
sleep 1
tpid=$(tmux -L "$sock" list-panes -F '#{pane_pid}' | head -1)
echo "terminal (tmux), menu waiting: $(idle_cpu "$tpid")"
tmux -L "$sock" send-keys q
sleep 0.5

# paced_cpu PID: percent of one core used over the 2 s of a default run.
paced_cpu() {
    local a b
    a=$(cpu_ticks "$1")
    sleep 2
    b=$(cpu_ticks "$1")
    awk -v t=$((b - a)) -v hz="$ticks_per_second" \
        'BEGIN { printf "%.1f %% of a core (%d ticks of 1/%d s in 2 s)", 100 * t / hz / 2, t, hz }'
}
TIMEFORMAT='%R s, CPU %U s user and %S s system'
echo "headless, --pace 4000 --keys g: $({ time "$BIN" --headless --pace 4000 --keys g >/dev/null 2>&1; } 2>&1 | tail -1)"

(cd "$work" && exec "$BIN" --window >/dev/null 2>&1) &
pid=$!
pids+=("$pid")
WIN=
for _ in $(seq 100); do
    WIN=$(xdotool search --all --pid "$pid" --name '^euler3d' 2>/dev/null | head -1) && [ -n "$WIN" ] && break
    sleep 0.1
done
xdotool windowfocus --sync "$WIN" >/dev/null 2>&1 || true
sleep 1
xdotool key g
echo "window, a run at the default pace: $(paced_cpu "$pid")"
xdotool key q
xdotool key q

tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 "exec '$BIN' --terminal"
sleep 1
tpid=$(tmux -L "$sock" list-panes -F '#{pane_pid}' | tail -1)
tmux -L "$sock" send-keys g
echo "terminal (tmux), a run at the default pace: $(paced_cpu "$tpid")"
tmux -L "$sock" send-keys q q
