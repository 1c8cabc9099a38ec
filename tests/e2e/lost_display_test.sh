#!/usr/bin/env bash
# euler3d in a window whose X server goes away: it ends with a status of its own (69) and a line
# that names the display, and leaves the trajectory and the --record file as every ending does.
# Usage: lost_display_test.sh EULER3D_BINARY WORKDIR
set -euo pipefail
BIN=$(realpath "$1")
WORKROOT=$2
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
need_tools Xvfb xdotool

own_folder lost-display

for moment in waiting running; do
    start_xvfb 1024x768 "$work"
    server=${pids[-1]}
    # Waiting: "Press Enter" after a short run. Running: a long run, slowly.
    if [ "$moment" = waiting ]; then
        start_window "$moment" --steps 20 --keys g --record r.keys --trajectory t.csv
        wait_until 10 eval '[ "$(wc -l <"$work/$moment/t.csv")" = 21 ]' ||
            fail "$moment: the run did not finish"
    else
        start_window "$moment" --pace 500 --keys g --record r.keys --trajectory t.csv
        sleep 1
    fi
    kill "$server"
    expect_status "$moment" 69
    grep -qx "euler3d: the window's display $DISPLAY was lost (its X server went away)" \
        "$work/$moment/stderr" || fail "$moment: no message naming the display: $(cat "$work/$moment/stderr")"
    [ "$(wc -l <"$work/$moment/stderr")" = 1 ] || fail "$moment: more than one line: $(cat "$work/$moment/stderr")"
    # The record and the rows, as at any other ending.
    expected=$'s20\n0.005\ng'
    [ "$moment" = running ] && expected=g
    [ "$(cat "$work/$moment/r.keys")" = "$expected" ] ||
        fail "$moment: the record is '$(cat "$work/$moment/r.keys" 2>/dev/null)'"
    rows=$(wc -l <"$work/$moment/t.csv")
    ((rows > 20)) || fail "$moment: $rows lines in the trajectory"
    tail -c 1 "$work/$moment/t.csv" | od -An -c | grep -q '\\n' || fail "$moment: the last row is cut"
    ! compgen -G "$work/$moment/*.tmp.*" >/dev/null || fail "$moment: a temporary file was left"
done

echo "lost display end-to-end: all passed"
