#!/usr/bin/env bash
# euler3d in a window, as a person uses it: the window opens on an X server (Xvfb), keys are typed
# with xdotool and the screen is read back from screenshots, which, scaled back to 640 x 350, must
# equal the headless snapshots of the same keys pixel for pixel.
# Usage: window_test.sh EULER3D_BINARY WORKDIR
set -euo pipefail
BIN=$(realpath "$1")
WORKROOT=$2
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
need_tools Xvfb xdotool import convert compare python3 openbox setxkbmap

own_folder window
SCREEN_W=1400
SCREEN_H=1050


start_xvfb "${SCREEN_W}x${SCREEN_H}" "$work"
# Typed text is UTF-8 (xdotool needs a UTF-8 locale for it), also where the caller set none.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
start_openbox "$work"

# lit IMAGE: how many pixels of the plot area (right of the panel, inside the frame) are not
# black: the frame's axes and the trajectory.
lit() {
    convert "$1" -crop 456x346+182+2 +repage -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:
}
now_ms() { date +%s%3N; }
title_is() { [ "$(xdotool getwindowname "$WIN" 2>/dev/null)" = "$1" ]; }

geometry() {
    eval "$(xdotool getwindowgeometry --shell "$WIN")"
    echo "${WIDTH}x${HEIGHT}+${X}+${Y}"
}

# shot OUT [MASK [CAPTURE]]: the window's 4:3 picture of the screen, scaled back to 640 x 350 by
# taking each emulated pixel's centre. MASK "x1,y1 x2,y2" (screen pixels) is painted black, for the
# cursor. CAPTURE: a screenshot of the window taken already.
shot() {
    if [ -n "${3:-}" ]; then cp "$3" "$1.full.png"; else import -window "$WIN" "$1.full.png"; fi
    window_screen "$1.full.png" "$1" ${2:+-fill black -draw "rectangle $2"}
}

# differing OUT REF [MASK]: how many pixels differ.
differing() {
    local ref=$2
    if [ -n "${3:-}" ]; then
        convert "$2" -fill black -draw "rectangle $3" "$1.ref.png"
        ref="$1.ref.png"
    fi
    compare -metric AE "$1" "$ref" null: 2>&1 || true
}

# close_to OUT REF: the screen read back from a window of any size is close to REF: at most one
# pixel in 50 far off (edges between pixels are blended where the scale is not whole).
close_to() {
    local n
    n=$(compare -metric AE -fuzz 30% "$1" "$2" null: 2>&1 || true)
    ((n < 640 * 350 / 50))
}

# expect_shot NAME REF WHAT [MASK]: waits until the window shows REF exactly.
expect_shot() {
    local out="$work/$1.png" n
    for _ in $(seq 50); do
        shot "$out" "${4:-}"
        n=$(differing "$out" "$2" "${4:-}")
        [ "$n" = 0 ] && return 0
        sleep 0.2
    done
    fail "$1: $3 ($n pixels differ; see $out)"
}

# The menu's cursor blinks at row 4, column 78 (8 x 14 cells).
MENU_CURSOR="616,42 623,55"

headless_snapshots "$work/hl-menu" "q"
# The script types bytes: code page 437's e acute is 0x82.
headless_snapshots "$work/hl-title" $'tAb{Backspace}\x82{Up}{F1}{Home}{Del}xY{Backspace}{Esc}\\nq'
headless_snapshots "$work/hl-plot" "gqq"
headless_snapshots "$work/hl-empty" "g{during 0}x"
headless_snapshots "$work/hl-circle" 'fy\n0-x\n0\ngq'
headless_snapshots "$work/hl-fault" 'f1/y\n0\n0\ni1\n0\n0\ng'


# --- The window, the menu, typing -------------------------------------------------------------
start_window main
g=$(geometry)
case "$g" in
1280x960+*) ;;
*) fail "main: the first window is $g, expected 1280 x 960 (twice 640 x 480) on a $SCREEN_W x $SCREEN_H desktop" ;;
esac
expect_shot menu "$work/hl-menu/0001.png" "the menu differs from the headless one" "$MENU_CURSOR"

# The cursor blinks: some screenshot shows it, some does not.
cursor_seen=no blank_seen=no
for _ in $(seq 20); do
    shot "$work/blink.png"
    if [ "$(differing "$work/blink.png" "$work/hl-menu/0001.png")" = 0 ]; then
        blank_seen=yes
    else
        convert "$work/blink.png" -fill black -draw "rectangle $MENU_CURSOR" "$work/blink-masked.png"
        [ "$(differing "$work/blink-masked.png" "$work/hl-menu/0001.png" "$MENU_CURSOR")" = 0 ] &&
            cursor_seen=yes
    fi
    [ $cursor_seen$blank_seen = yesyes ] && break
    sleep 0.07
done
[ $cursor_seen$blank_seen = yesyes ] || fail "main: no blinking cursor (seen: $cursor_seen, off: $blank_seen)"

# Backspace, text input outside ASCII, cursor and function keys (ignored by the line editor), a
# character code page 437 lacks (dropped), Ctrl-H (Backspace) and Esc.
# A French keyboard for this: its keys type what they show (é on a key of its own).
setxkbmap fr || fail "cannot set a French keyboard layout"
xdotool key t A b BackSpace
xdotool type 'é'
xdotool key Up F1 Home Delete x
xdotool type '€'
xdotool key Y ctrl+h Escape Return
setxkbmap us
expect_shot title "$work/hl-title/0002.png" "the title entry differs from the headless one" \
    "$MENU_CURSOR"
xdotool key q
expect_status main 0

# --- The plot, saving the screen, full screen --------------------------------------------------
start_window plot
xdotool key g
expect_shot plot "$work/hl-plot/0002.png" "the plot after 'g' differs from the headless one"

(cd "$work/plot" && rm -f euler3d-*.png)
xdotool key Print
saved() { compgen -G "$work/plot/euler3d-*.png" >/dev/null; }
wait_until 10 saved || fail "plot: PrintScreen saved no file"
file=$(compgen -G "$work/plot/euler3d-*.png" | head -1)
[[ $(basename "$file") =~ ^euler3d-[0-9]{8}-[0-9]{6}\.png$ ]] || fail "plot: saved as $file"
# Saved at the window's 4:3 size, as a headless snapshot of that size is.
mkdir -p "$work/hl-plot-4x3"
"$BIN" --headless --keys g --snapshots "$work/hl-plot-4x3" --snapshot-size 1280x960 >/dev/null 2>&1 || true
[ "$(identify -format '%wx%h' "$file")" = 1280x960 ] || fail "plot: the saved screen is not 1280 x 960"
[ "$(differing "$file" "$work/hl-plot-4x3/0002.png")" = 0 ] || fail "plot: the saved screen differs"
grep -q "$(basename "$file")" "$work/plot/stderr" || fail "plot: no message names the saved file"

# Alt+S saves it too, and the title says so for two seconds; the S is not typed.
(cd "$work/plot" && rm -f euler3d-*.png)
xdotool key alt+s
wait_until 10 saved || fail "plot: Alt+S saved no file"
file=$(compgen -G "$work/plot/euler3d-*.png" | head -1)
title=$(xdotool getwindowname "$WIN")
[ "$title" = "euler3d: saved $(basename "$file")" ] || fail "plot: after Alt+S the title is '$title'"
[ "$(differing "$file" "$work/hl-plot-4x3/0002.png")" = 0 ] || fail "plot: the screen saved by Alt+S differs"
sleep 1.5
title_is "euler3d: saved $(basename "$file")" || fail "plot: the notice went before its two seconds"
wait_until 2 title_is "euler3d" || fail "plot: the title stays '$(xdotool getwindowname "$WIN")'"

# Alt+Enter: full screen and back; neither reaches the program ("Press Enter" stays).
xdotool key alt+Return
full() { [ "$(geometry)" = "${SCREEN_W}x${SCREEN_H}+0+0" ]; }
wait_until 10 full || fail "plot: Alt+Enter gave $(geometry), not the full screen"
sleep 0.5
shot "$work/plot-full.png"
close_to "$work/plot-full.png" "$work/hl-plot/0002.png" ||
    fail "plot: the plot in full screen differs (Enter passed on?)"
xdotool key alt+Return
wait_until 10 eval '! full' || fail "plot: a second Alt+Enter left the full screen on"
expect_shot plot-back "$work/hl-plot/0002.png" "the plot after full screen differs"

# Any size: the picture keeps 4:3, centred, and the screen still reads back closely.
xdotool windowsize "$WIN" 900 500
resized() { [[ $(geometry) == 900x500+* ]]; }
wait_until 10 resized || fail "plot: the window was not resized (it is $(geometry))"
sleep 0.5
shot "$work/resized.png"
close_to "$work/resized.png" "$work/hl-plot/0002.png" || fail "plot: at 900 x 500 the screen is far off"
convert "$work/resized.png.full.png" -crop "10x500+0+0" +repage -format '%[fx:maxima]' \
    info: >"$work/border" 2>/dev/null || true
[ "$(cat "$work/border")" = 0 ] || fail "plot: the border left of the picture is not black"

xdotool windowsize "$WIN" 1280 960
wait_until 10 eval '[[ $(geometry) == 1280x960+* ]]' || fail "plot: not back to 1280 x 960"
xdotool key q
expect_shot plot-menu "$work/hl-plot/0003.png" "the menu after the run differs" "$MENU_CURSOR"
xdotool key q
expect_status plot 0

# --- The pace: the default plot grows over 2 s, and a key stops it part-way -------------------
start_window paced
xdotool key g
started=$(now_ms)
sleep 0.5
import -window "$WIN" "$work/paced-early.png.raw.png"
xdotool key x
# The key ends the run long before its 2 s are over, and the menu is back.
expect_shot paced-menu "$work/hl-plot/0003.png" "the menu after the stopped run differs" "$MENU_CURSOR"
took=$(($(now_ms) - started))
echo "paced: the menu was back $took ms after 'g' (a key at 0.5 s)"
# Not stopped, the run would go on to its 2 s, and only then take the key.
((took < 1900)) || fail "paced: the menu came back $took ms after 'g': the key did not stop the run"
# At 0.5 s the plot was part-way.
shot "$work/paced-early.png" "" "$work/paced-early.png.raw.png"
early=$(lit "$work/paced-early.png")
empty=$(lit "$work/hl-empty/0002.png")
full=$(lit "$work/hl-plot/0002.png")
echo "lit pixels of the plot area: $empty before the run, $early at 0.5 s, $full after it"
((early > empty + 50 && early < full - 1000)) ||
    fail "paced: at 0.5 s the plot has $early lit pixels, not part-way from $empty to $full"
xdotool key q
expect_status paced 0

# --- Pause: the run holds still, and the key that ends the pause is not typed -----------------
start_window pause
xdotool key g
sleep 0.5
xdotool key Pause
wait_until 5 title_is "euler3d: paused; press a key to go on" ||
    fail "pause: the title is '$(xdotool getwindowname "$WIN" 2>/dev/null)'"
sleep 0.2  # the screen as it was at the pause, shown
shot "$work/pause-1.png"
sleep 1
shot "$work/pause-2.png"
[ "$(differing "$work/pause-1.png" "$work/pause-2.png")" = 0 ] ||
    fail "pause: the screen changed while paused (see $work/pause-2.png)"
held=$(lit "$work/pause-1.png")
echo "pause: $held lit pixels of the plot area held for a second"
((held > empty + 50 && held < full - 1000)) || fail "pause: the run was not part-way when paused"
# Not taken by the program, the key lets the run finish: "Press Enter" over the whole plot.
xdotool key x
wait_until 5 title_is "euler3d" || fail "pause: the title stays '$(xdotool getwindowname "$WIN")'"
expect_shot pause-end "$work/hl-plot/0002.png" "the run after the pause differs from the whole run"
xdotool key q
expect_shot pause-menu "$work/hl-plot/0003.png" "the menu after the run differs" "$MENU_CURSOR"
xdotool key q
expect_status pause 0

# --- Keys of a script, then the keyboard ---------------------------------------------------------
start_window keys --keys 'fy\n0-x\n0\ng'
expect_shot keys "$work/hl-circle/0003.png" "the plot of the script's keys differs from the headless one"
# The script is used up; the keyboard carries on.
xdotool key q
expect_shot keys-menu "$work/hl-circle/0004.png" "the menu after the script differs" "$MENU_CURSOR"
xdotool key q
expect_status keys 0

# --- A fault keeps the window open, its message on the screen and in the title ------------------
start_window fault --keys 'f1/y\n0\n0\ni1\n0\n0\ng'
wait_until 10 title_is "euler3d: run-time error M6103, divide by 0, status 131; in run 1, step 0, from the point (1, 0, 0), evaluating F1 = 1/y; press a key or close the window" ||
    fail "fault: the title is '$(xdotool getwindowname "$WIN" 2>/dev/null)'"
last=$(compgen -G "$work/hl-fault/*.png" | sort | tail -1)
expect_shot fault "$last" "the screen the fault left differs from the headless one"
sleep 1
kill -0 "$PID" 2>/dev/null || fail "fault: the window closed without a key"
xdotool key shift  # a modifier alone is no key
sleep 0.5
kill -0 "$PID" 2>/dev/null || fail "fault: Shift closed the window"
xdotool key space
expect_status fault 131
grep -qF "euler3d: the fault came in run 1, step 0, from the point (1, 0, 0), evaluating F1 = 1/y" \
    "$work/fault/stderr" || fail "fault: stderr does not say where the fault came from"

start_window fault-close --keys 'i1e39\n'
wait_until 10 title_is 'euler3d: run-time error M6104, overflow, status 132; in the number typed at "Initial X =": 1e39; press a key or close the window' ||
    fail "fault-close: the title is '$(xdotool getwindowname "$WIN" 2>/dev/null)'"
python3 "$here/window_message.py" "$WIN" close || fail "fault-close: cannot ask the window to close"
expect_status fault-close 132

# --- A window that has gone: the X server refuses a request that names it, and that ends nothing
# A drag over the window from a source that was closed: the window's answer names that source.
start_window gone
python3 "$here/window_message.py" "$WIN" drag-from-gone || fail "gone: cannot send the drag's message"
xdotool key q
expect_status gone 0
[ ! -s "$work/gone/stderr" ] || fail "gone: stderr says $(head -c 300 "$work/gone/stderr")"

# --- The break key and closing the window -------------------------------------------------------
start_window brk
xdotool key ctrl+c
expect_status brk 130

start_window close
python3 "$here/window_message.py" "$WIN" close || fail "close: cannot ask the window to close"
expect_status close 130

echo "window end-to-end: all passed"
