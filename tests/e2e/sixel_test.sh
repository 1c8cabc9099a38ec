#!/usr/bin/env bash
# euler3d in a terminal that shows sixel images (xterm as a VT340, on Xvfb): the plot must be drawn
# as a real picture. The screenshot of it, scaled back to 640 x 350, is close to the headless
# snapshot of the same keys; coloured blocks in its place would be far off. In an xterm maximised
# on a 1920 x 1080 screen the picture keeps within the largest xterm shows (1000 x 1000), where a
# larger one would leave the screen blank. Alt+S saves the screen in both.
# Usage: sixel_test.sh EULER3D_BINARY WORKDIR
set -euo pipefail
BIN=$(realpath "$1")
WORKROOT=$2
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
need_tools Xvfb xterm xdotool import convert compare identify openbox

own_folder sixel
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset COLORTERM TMUX STY

headless_snapshots "$work/hl" "gqq"

# run_xterm NAME XTERM-ARGS...: euler3d in an xterm of these arguments on the X server of
# DISPLAY: g must draw the plot as a picture; then q q ends the program.
run_xterm() {
    local name=$1 dir="$work/$1" xpid n
    shift
    mkdir -p "$dir"
    cat >"$dir/run.sh" <<EOF
cd '$dir'
'$BIN' --terminal 2> '$dir/stderr'
echo \$? > '$dir/status'
EOF
    xterm -ti vt340 "$@" -fa Monospace -fs 10 -e bash "$dir/run.sh" &
    xpid=$!
    pids+=("$xpid")
    find_window() { WIN=$(xdotool search --pid "$xpid" 2>/dev/null | head -1) && [ -n "$WIN" ]; }
    wait_until 10 find_window || fail "$name: no xterm window appeared"
    timeout 5 xdotool windowfocus --sync "$WIN" >/dev/null 2>&1 || true
    sleep 1
    xdotool key g
    # The picture: what is not the terminal's white background, scaled back to the screen's size.
    picture_close() {
        timeout 10 import -window "$WIN" "$dir/xterm.png" || return 1
        convert "$dir/xterm.png" -bordercolor white -border 1 -fuzz 10% -trim +repage \
            "$dir/trimmed.png" || return 1
        convert "$dir/trimmed.png" -resize '640x350!' "$dir/picture.png" || return 1
        n=$(compare -metric AE -fuzz 25% "$dir/picture.png" "$work/hl/0002.png" null: 2>&1 || true)
        # Scaled to another size and to a palette of its own, a sixel picture is off in about
        # one pixel in 35; in block symbols one in ten.
        ((n < 640 * 350 / 20))
    }
    wait_until 20 picture_close ||
        fail "$name: the plot is not drawn as a picture ($n pixels far off; see $dir/xterm.png)"
    echo "$name: in a window of $(identify -format '%wx%h' "$dir/xterm.png") the picture is" \
        "$(identify -format '%wx%h' "$dir/trimmed.png")"
    # Alt+S saves the screen; xterm's Alt sends Esc before the key while the program runs.
    xdotool key alt+s
    saved() { compgen -G "$dir/euler3d-*.png" >/dev/null; }
    wait_until 10 saved || fail "$name: Alt+S saved no file"
    xdotool key q
    xdotool key q
    wait_until 10 test -s "$dir/status" || fail "$name: euler3d did not end"
    [ "$(cat "$dir/status")" = 0 ] || fail "$name: exit status $(cat "$dir/status")"
}

start_xvfb "1024x768" "$work"
run_xterm small -geometry 100x40

# Maximised on a large screen (by a window manager, as on a desktop).
start_xvfb "1920x1080" "$work"
start_openbox "$work"
run_xterm wide -maximized
read -r w h <<<"$(identify -format '%w %h' "$work/wide/xterm.png")"
((w > 1500)) || fail "wide: the xterm is $w pixels wide, not maximised"
read -r w h <<<"$(identify -format '%w %h' "$work/wide/trimmed.png")"
((w <= 1000 && h <= 1000 && w >= 900)) || fail "wide: the picture is $w x $h, not fitted to 1000 x 1000"
echo "sixel end-to-end: all passed"
