#!/usr/bin/env bash
# euler3d in a terminal that shows sixel images (xterm as a VT340, on Xvfb): the plot must be drawn
# as a real picture. The screenshot of it, scaled back to 640 x 350, is close to the headless
# snapshot of the same keys; coloured blocks in its place would be far off.
# Usage: sixel_test.sh EULER3D_BINARY WORKDIR
set -euo pipefail
BIN=$(realpath "$1")
WORKROOT=$2
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
need_tools Xvfb xterm xdotool import convert compare

mkdir -p "$WORKROOT"
work=$(realpath "$(mktemp -d "$WORKROOT/sixel.XXXXXX")")
trap stop_processes EXIT

start_xvfb "1024x768" "$work"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset COLORTERM TMUX STY

headless_snapshots "$work/hl" "gqq"

cat >"$work/run.sh" <<EOF
'$BIN' --terminal 2> '$work/stderr'
echo \$? > '$work/status'
EOF
xterm -ti vt340 -geometry 100x40 -fa Monospace -fs 10 -e bash "$work/run.sh" &
pids+=($!)
find_window() { WIN=$(xdotool search --class xterm 2>/dev/null | head -1) && [ -n "$WIN" ]; }
wait_until 10 find_window || fail "no xterm window appeared"
timeout 5 xdotool windowfocus --sync "$WIN" >/dev/null 2>&1 || true
sleep 1
xdotool key g

# The picture: what is not the terminal's white background, scaled back to the screen's size.
picture_close() {
    timeout 10 import -window "$WIN" "$work/xterm.png" || return 1
    convert "$work/xterm.png" -bordercolor white -border 1 -fuzz 10% -trim +repage \
        -resize '640x350!' "$work/picture.png" || return 1
    n=$(compare -metric AE -fuzz 25% "$work/picture.png" "$work/hl/0002.png" null: 2>&1 || true)
    # Scaled to another size and to a palette of its own, a sixel picture is off in about one
    # pixel in 35; in block symbols one in ten.
    ((n < 640 * 350 / 20))
}
wait_until 20 picture_close || fail "the plot is not drawn as a picture ($n pixels far off; see $work/xterm.png)"

xdotool key q
xdotool key q
wait_until 10 test -s "$work/status" || fail "euler3d did not end"
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"
echo "sixel end-to-end: all passed"
