#!/usr/bin/env bash
# A session kept with --record and replayed headless: in a window (Xvfb, keys typed with xdotool,
# one of them during a paced run) and in a terminal (tmux), the replay of the kept keys must end
# the same way, on the same final screen, with the same trajectory file and the same --gif file
# (whose frames follow the steps, whatever the display and its pace).
# Usage: record_test.sh EULER3D_BINARY WORKDIR
set -euo pipefail
BIN=$(realpath "$1")
WORKROOT=$2
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
need_tools Xvfb xdotool import convert compare identify openbox tmux

own_folder record
export LANG=C.UTF-8 LC_ALL=C.UTF-8

# rows_of FILE RUN: how many rows of run RUN the trajectory file holds.
rows_of() { grep -c "^$2," "$1" || true; }
# has_row FILE PREFIX: the trajectory file holds a row starting with PREFIX.
has_row() { grep -q "^$2" "$1" 2>/dev/null; }

# replay NAME: the kept keys of NAME typed headless; its status, snapshots and trajectory there.
replay() {
    local dir="$work/$1"
    local status=0
    "$BIN" --headless --keys-file "$dir/session.keys" --trajectory "$dir/replay.csv" \
        --gif "$dir/replay.gif" --snapshots "$dir/replay" >"$dir/replay.out" 2>&1 || status=$?
    echo "$status"
}

# check_kept NAME: the kept keys hold a key that came during a run, and the first run stopped
# part-way, where the key came.
check_kept() {
    local dir="$work/$1" during rows
    [ -s "$dir/session.keys" ] || fail "$1: no session was kept"
    during=$(grep -o '{during [0-9]*}' "$dir/session.keys" | head -1 | tr -dc 0-9)
    [ -n "$during" ] || fail "$1: no key was kept as arriving during a run: $(cat "$dir/session.keys")"
    rows=$(rows_of "$dir/window.csv" 1)
    ((rows > 0 && rows < 3000)) || fail "$1: the first run has $rows rows, not part of 3000"
    [ "$rows" = "$during" ] || fail "$1: the first run took $rows steps, the kept key says $during"
    echo "$1: the first run stopped after $rows steps; kept: $(tr '\n' '|' <"$dir/session.keys")"
    compgen -G "$dir/*.tmp.*" >/dev/null && fail "$1: a temporary file was left"
    return 0
}

# --- In a window ---------------------------------------------------------------------------------
start_xvfb 1400x1050 "$work"
start_openbox "$work"
dir="$work/window"
start_window window --steps 3000 --record session.keys --trajectory window.csv --gif window.gif
sleep 0.3

# The circle from (50, 0, 0): formulas and start typed at the menu.
xdotool key f
xdotool type --delay 30 'y'
xdotool key Return
xdotool type --delay 30 '0-x'
xdotool key Return 0 Return i 5 0 Return 0 Return 0 Return
# A run at the window's pace (3000 steps take 0.75 s), stopped part-way by a key: at "Press
# Enter" the same key brings back the menu.
xdotool key g
sleep 0.3
xdotool key x
# Then a run to its end.
sleep 0.5
xdotool key g
wait_until 10 has_row "$dir/window.csv" "2,2999," || fail "window: the second run did not end"
sleep 0.3
import -window "$WIN" "$dir/final.full.png"
window_screen "$dir/final.full.png" "$dir/final.png"
# The break ends the session.
xdotool key ctrl+c
expect_status window 130
check_kept window

status=$(replay window)
[ "$status" = 130 ] || fail "window: the replay ended with $status, not 130: $(cat "$dir/replay.out")"
last=$(compgen -G "$dir/replay/*.png" | sort | tail -1)
n=$(compare -metric AE "$dir/final.png" "$last" null: 2>&1 || true)
[ "$n" = 0 ] || fail "window: the replay's final screen differs in $n pixels ($dir/final.png, $last)"
cmp -s "$dir/window.csv" "$dir/replay.csv" || fail "window: the replay's trajectory differs"
[ -s "$dir/window.gif" ] || fail "window: no GIF was written"
cmp -s "$dir/window.gif" "$dir/replay.gif" || fail "window: the headless replay's GIF differs"

# --- In a terminal -------------------------------------------------------------------------------
dir="$work/terminal"
mkdir -p "$dir"
unset COLORTERM TMUX
cat >"$dir/run.sh" <<EOF
cd '$dir'
'$BIN' --terminal --steps 3000 --record session.keys --trajectory window.csv --gif window.gif 2>stderr
echo \$? > status
exec sleep 600
EOF
tm new-session -d -s term -x 80 -y 25 "bash '$dir/run.sh'"
tm set-option -t term status off >/dev/null
shows() { tm capture-pane -p -t term | grep -q -- "$1"; }
wait_until 10 shows "System of ODE" || fail "terminal: no menu"
tm send-keys -t term f y Enter 0-x Enter 0 Enter i 50 Enter 0 Enter 0 Enter
tm send-keys -t term g
sleep 0.3
tm send-keys -t term x
sleep 0.5
tm send-keys -t term g
wait_until 10 has_row "$dir/window.csv" "2,2999," || fail "terminal: the second run did not end"
# At "Press Enter" a key brings back the menu, whose text the replay must show too.
tm send-keys -t term q
wait_until 10 shows "System of ODE" || fail "terminal: no menu after the run"
sleep 0.3
tm capture-pane -p -t term | sed -e 's/[[:space:]]*$//' >"$dir/final.txt"
tm send-keys -t term q
wait_until 10 test -s "$dir/status" || fail "terminal: euler3d did not end"
[ "$(cat "$dir/status")" = 0 ] || fail "terminal: exit status $(cat "$dir/status"), expected 0"
check_kept terminal

status=$(replay terminal)
[ "$status" = 0 ] || fail "terminal: the replay ended with $status, not 0: $(cat "$dir/replay.out")"
# The last snapshot is the screen at the end; the one before it the menu after the run.
menu=$(compgen -G "$dir/replay/*.txt" | sort | tail -2 | head -1)
diff <(trim_lines "$menu") "$dir/final.txt" >/dev/null ||
    fail "terminal: the replay's menu differs from the terminal's ($menu, $dir/final.txt)"
cmp -s "$dir/window.csv" "$dir/replay.csv" || fail "terminal: the replay's trajectory differs"
[ -s "$dir/window.gif" ] || fail "terminal: no GIF was written"
cmp -s "$dir/window.gif" "$dir/replay.gif" || fail "terminal: the headless replay's GIF differs"

echo "record end-to-end: all passed"
