#!/usr/bin/env bash
# The explorer's notes and the start over, as a person meets them in the window (Xvfb, xdotool)
# and in the terminal (tmux): a formula typed that the program reads otherwise than usual gets its
# note in the window's title and on the terminal's line below the screen (and on stderr), and F2
# starts the program over with the formulas open, so that f takes formulas again.
# Usage: explorer_test.sh EULER3D_BINARY WORKDIR
set -euo pipefail
BIN=$(realpath "$1")
WORKROOT=$2
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
need_tools tmux Xvfb xdotool openbox

mkdir -p "$WORKROOT"
work=$(realpath "$(mktemp -d "$WORKROOT/explorer.XXXXXX")")
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset COLORTERM TMUX
cleanup() {
    stop_tmux
    stop_processes
}
trap cleanup EXIT

NOTE="F1 = x+0.2y is computed as (x + 0.2), not as usually read, (x + (0.2 * y)); type x+0.2*y for that"
# notes FILE: how many lines of FILE are the note.
notes() { grep -cxF "euler3d: $NOTE" "$1" || true; }

# --- The terminal: 80 x 26, so that the line below the screen is free for the note ---
mkdir -p "$work/term"
cat >"$work/term/run.sh" <<SH
cd '$work/term'
echo \$\$ > pid
exec '$BIN' --terminal 2> '$work/term/stderr'
SH
tm new-session -d -s term -x 80 -y 26 "bash '$work/term/run.sh'; echo \$? > '$work/term/status'; exec sleep 600"
tm set-option -t term status off >/dev/null
screen_of() { tm capture-pane -p -t term; }
shows() { screen_of | grep -qF -- "$1"; }
wait_until 10 shows "Press (f|s|i|w|v|t|c|g|q)" || fail "terminal: no menu"
tm send-keys -t term f
wait_until 10 shows "F1=" || fail "terminal: no F1 prompt"
tm send-keys -t term 'x+0.2y' Enter y Enter z Enter
wait_until 10 shows "F1 = x+0.2y is computed as" ||
    { screen_of >&2; fail "terminal: the note is not on the line below the screen"; }
# F2 starts over: f opens the formulas again (fixed, they would only show "Press Enter").
# The f comes with the F2, in one write: it is kept for the program that starts over.
tm send-keys -t term F2 f
wait_until 10 shows "F1=" || { screen_of >&2; fail "terminal: after F2, f shows no F1 prompt"; }
tm send-keys -t term 'x+0.2y' Enter y Enter z Enter
sleep 0.5
tm send-keys -t term q
wait_until 10 test -s "$work/term/status" || fail "terminal: euler3d did not end"
[ "$(cat "$work/term/status")" = 0 ] || fail "terminal: status $(cat "$work/term/status")"
# A stderr that is not the terminal gets the notes too: both, the second after the start over.
[ "$(notes "$work/term/stderr")" = 2 ] || fail "terminal: $(notes "$work/term/stderr") notes on stderr"

# In a terminal of just 80 x 25 no line is free below the screen: the note is its title.
printf "exec '%s' --terminal 2>/dev/null\n" "$BIN" >"$work/t25.sh"
tm new-session -d -s t25 -x 80 -y 25 "bash '$work/t25.sh'; exec sleep 600"
tm set-option -t t25 status off >/dev/null
t25_shows() { tm capture-pane -p -t t25 | grep -qF -- "$1"; }
t25_title() { [ "$(tm display-message -p -t t25 '#{pane_title}')" = "$1" ]; }
wait_until 10 t25_shows "Press (f|s|i|w|v|t|c|g|q)" || fail "80x25: no menu"
tm send-keys -t t25 f
wait_until 10 t25_shows "F1=" || fail "80x25: no F1 prompt"
tm send-keys -t t25 'x+0.2y' Enter y Enter z Enter
wait_until 10 t25_title "euler3d: $NOTE" ||
    fail "80x25: the title is '$(tm display-message -p -t t25 '#{pane_title}')'"
tm send-keys -t t25 q

# F3 fits the window to the run of the settings: it types the w command (which --record keeps)
# with the half-widths --fit gives.
FIT_ARGS=(--usual --formulas '-y-z' 'x+0.2y' '0.2+z(x-5.7)' --step-size 0.02)
fitted=$("$BIN" --headless "${FIT_ARGS[@]}" --fit --keys q 2>&1 >/dev/null |
    sed -n 's/^euler3d: --fit: max x = \([^,]*\), max y = \([^,]*\), max z = \([^ ]*\) .*/\1 \2 \3/p')
read -r fit_x fit_y fit_z <<<"$fitted"
[ -n "$fit_z" ] || fail "fit: --fit said no half-widths"
mkdir -p "$work/fit"
printf "cd '%s'\nexec '%s' --terminal%s --record '%s' 2> '%s'\n" "$work/fit" "$BIN" \
    "$(printf ' %q' "${FIT_ARGS[@]}")" "$work/fit/session.keys" "$work/fit/stderr" >"$work/fit/run.sh"
tm new-session -d -s fit -x 80 -y 26 "bash '$work/fit/run.sh'; echo \$? > '$work/fit/status'; exec sleep 600"
tm set-option -t fit status off >/dev/null
fit_shows() { tm capture-pane -p -t fit | grep -qF -- "$1"; }
wait_until 10 fit_shows "Press (f|s|i|w|v|t|c|g|q)" || fail "fit: no menu"
tm send-keys -t fit F3
wait_until 10 fit_shows "fit: max x = $fit_x, max y = $fit_y, max z = $fit_z" ||
    { tm capture-pane -p -t fit >&2; fail "fit: F3 gave not the fit of --fit ($fitted)"; }
tm send-keys -t fit q
wait_until 10 test -s "$work/fit/status" || fail "fit: euler3d did not end"
grep -qzF "w$fit_x"$'\n'"$fit_y"$'\n'"$fit_z"$'\nq' "$work/fit/session.keys" ||
    fail "fit: the record has no w command of the fit: $(cat "$work/fit/session.keys")"

# --- The window ---
start_xvfb 1024x768 "$work"
start_openbox "$work"
start_window win
title_is() { [ "$(xdotool getwindowname "$WIN" 2>/dev/null)" = "$1" ]; }
xdotool key f
sleep 0.3
xdotool type 'x+0.2y'
xdotool key Return y Return z Return
wait_until 10 title_is "euler3d: $NOTE" ||
    fail "window: the title is '$(xdotool getwindowname "$WIN")', not the note"
xdotool key F2
wait_until 10 title_is "euler3d: started over: the settings kept, the formulas open (f)" ||
    fail "window: after F2 the title is '$(xdotool getwindowname "$WIN")'"
xdotool key f
sleep 0.3
xdotool type 'x+0.2y'
xdotool key Return y Return z Return
wait_until 10 test "$(notes "$work/win/stderr")" = 2 ||
    fail "window: after F2 the formulas were not open again ($(notes "$work/win/stderr") notes)"
xdotool key q
expect_status window 0

# From a fault's screen, F2 starts over instead of ending; the record replays it headless.
start_window fault --formulas 1/y 0 0 --start 1,0,0 --steps 100 --record "$work/fault.keys" \
    --trajectory "$work/fault.csv"
xdotool key g
faulted() { xdotool getwindowname "$WIN" 2>/dev/null | grep -q "divide by 0"; }
wait_until 10 faulted || fail "fault: the title is '$(xdotool getwindowname "$WIN")'"
xdotool key F2
wait_until 10 title_is "euler3d" || fail "fault: after F2 the title is '$(xdotool getwindowname "$WIN")'"
xdotool key f
sleep 0.3
xdotool type 'y'
xdotool key Return
xdotool type '0-x'
xdotool key Return 0 Return g
sleep 1
xdotool key q
sleep 0.3
xdotool key q
expect_status fault 0
grep -q '{StartOver}' "$work/fault.keys" || fail "fault: the record has no {StartOver}: $(cat "$work/fault.keys")"
"$BIN" --headless --keys-file "$work/fault.keys" --trajectory "$work/replay.csv" >/dev/null 2>&1 ||
    fail "fault: the replay of $(cat "$work/fault.keys") ended with $?"
cmp -s "$work/fault.csv" "$work/replay.csv" || fail "fault: the replay's trajectory differs"
# The header and the 100 steps of the run after the start over (the fault came in step 0).
[ "$(wc -l <"$work/fault.csv")" = 101 ] || fail "fault: $(wc -l <"$work/fault.csv") rows"
echo "explorer: ok"
