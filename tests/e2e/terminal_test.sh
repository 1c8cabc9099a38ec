#!/usr/bin/env bash
# euler3d in a terminal, as a person uses it: it runs inside tmux, keys are typed with send-keys
# and the screen is read back with capture-pane. The text screens must equal the headless
# snapshots of the same keys, and every way out must leave the terminal's modes as they were.
# Usage: terminal_test.sh EULER3D_BINARY WORKDIR
set -euo pipefail
BIN=$(realpath "$1")
WORKROOT=$2
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
need_tools tmux

own_folder terminal
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset COLORTERM TMUX

# start_script NAME COMMAND: runs the shell COMMAND in a tmux session named NAME, 80 x 25 unless
# SIZE says otherwise; the pane notes the terminal's modes before and after and the exit status,
# then stays open to be read. COMMAND writes the pid of the program to $work/NAME/pid; the shell
# lines of SETUP run before the modes are noted.
start_script() {
    local name=$1 dir="$work/$1" size=${SIZE:-80x25}
    mkdir -p "$dir"
    cat >"$dir/run.sh" <<EOF
cd '$dir'
ulimit -c 0
${SETUP:-}
stty -g > '$dir/before'
$2
echo \$? > '$dir/status.tmp'
stty -g > '$dir/after'
mv '$dir/status.tmp' '$dir/status'
exec sleep 600
EOF
    tm new-session -d -s "$name" -x "${size%x*}" -y "${size#*x}" "bash '$dir/run.sh'"
    tm set-option -t "$name" status off >/dev/null
    tm set-window-option -t "$name" window-size manual >/dev/null 2>&1 || true
    wait_until 10 test -s "$dir/pid" || fail "$name: euler3d did not start"
}

# start NAME [STDERR [ARGS...]]: runs euler3d --terminal ARGS in a tmux session named NAME (its
# standard error to the file STDERR, default the terminal).
start() {
    local name=$1 dir="$work/$1" errors=/dev/tty args=""
    [ $# -ge 2 ] && [ -n "$2" ] && errors=$2
    [ $# -ge 3 ] && args=$(printf ' %q' "${@:3}")
    start_script "$name" "( echo \$BASHPID > '$dir/pid'; exec '$BIN' --terminal$args 2> '$errors' )"
}

screen_of() { tm capture-pane -p -t "$1"; }
# shows NAME TEXT: the pane shows TEXT (a grep pattern) on one of its lines.
shows() { screen_of "$1" | grep -q -- "$2"; }
now_ms() { date +%s%3N; }

# screen_is NAME FILE: the pane shows the text of FILE (trailing blanks aside).
screen_is() {
    diff -q <(screen_of "$1" | sed -e 's/[[:space:]]*$//') <(trim_lines "$2") >/dev/null
}

# expect_screen NAME FILE WHAT: waits until the pane shows FILE.
expect_screen() {
    if ! wait_until 10 screen_is "$1" "$2"; then
        echo "--- expected ($3)" >&2
        trim_lines "$2" >&2
        echo "--- shown" >&2
        screen_of "$1" >&2
        fail "$1: $3"
    fi
}

# expect_end NAME STATUS: the program ended with STATUS and the terminal's modes are as before.
expect_end() {
    local dir="$work/$1"
    wait_until 10 test -s "$dir/status" || fail "$1: euler3d did not end"
    [ "$(cat "$dir/status")" = "$2" ] || fail "$1: exit status $(cat "$dir/status"), expected $2"
    cmp -s "$dir/before" "$dir/after" ||
        fail "$1: terminal modes changed: $(cat "$dir/before") -> $(cat "$dir/after")"
}

# The main screen is back: none of the menu is left on it.
expect_main_screen() {
    if screen_of "$1" | grep -q "System of ODE"; then
        screen_of "$1" >&2
        fail "$1: the menu is still on the screen after the end"
    fi
}

# --- The menu, typing in an entry, the plot and quit -----------------------------------------
headless_snapshots "$work/hl-menu" "q"
# The script types bytes: code page 437's e acute is 0x82.
headless_snapshots "$work/hl-title" $'tAb{Backspace}\x82{Up}{F1}{Home}{Del}xY{Backspace}\\nq'
headless_snapshots "$work/hl-plot" "gqq"

start menu
expect_screen menu "$work/hl-menu/0001.txt" "the menu screen differs from the headless one"

# Backspace (as the terminal sends it, DEL), a character outside ASCII, cursor and function keys
# (ignored by the line editor, never typed as their escape sequences), a character that code
# page 437 lacks (dropped), and Ctrl-H (Backspace too).
tm send-keys -t menu t A b BSpace é Up F1 Home DC x € Y C-h Enter
expect_screen menu "$work/hl-title/0002.txt" "the title entry differs from the headless one"

tm send-keys -t menu g
started=$(now_ms)
# The picture: many cells drawn, none of the menu's text left.
plot_drawn() {
    ! screen_of menu | grep -q "System of ODE" &&
        [ "$(screen_of menu | tr -d ' \n' | wc -m)" -gt 300 ]
}
plot_drawn_in() {
    ! screen_of "$1" | grep -q "System of ODE" && ! screen_of "$1" | grep -q 'job[$#]' &&
        [ "$(screen_of "$1" | tr -d ' \n' | wc -m)" -gt 300 ]
}
wait_until 10 plot_drawn || {
    screen_of menu >&2
    fail "menu: no picture of the plot after 'g'"
}
# The text of the plot screen is text, drawn among the picture's symbols; "Press Enter" comes
# when the run of 8000 steps at 4000 a second is over.
wait_until 10 shows menu "Press Enter" || fail "menu: no \"Press Enter\" after the run"
took=$(($(now_ms) - started))
echo "menu: \"Press Enter\" came $took ms after 'g'"
((took >= 1500 && took <= 3500)) || fail "menu: the paced run took $took ms, not about 2 s"
for text in "MaxX = 65.00" "#Step = 8000" "Aéx" "x-y view" "-2.6666\*z+x\*y"; do
    shows menu "$text" || {
        screen_of menu >&2
        fail "menu: '$text' is not legible on the plot screen"
    }
done
# Any key at "Press Enter" leads back to the menu, drawn in full again.
tm send-keys -t menu q
expect_screen menu "$work/hl-plot/0003.txt" "the menu after a run differs from the headless one"
tm send-keys -t menu q
expect_end menu 0
expect_main_screen menu

# --- Keys of a script, then the keyboard; a key stops a run part-way ----------------------------
start keys "" --keys 'fy\n0-x\n0\ng'
wait_until 10 shows keys "Press Enter" || fail "keys: the script's run did not end at \"Press Enter\""
for text in "MaxX = 65.00" "#Step = 8000" "3-dim. Euler's method" "0-x"; do
    shows keys "$text" || {
        screen_of keys >&2
        fail "keys: '$text' is not legible on the plot screen"
    }
done
tm send-keys -t keys g
started=$(now_ms)
sleep 0.5
tm send-keys -t keys q
expect_screen keys "$work/hl-plot/0003.txt" "the menu after a stopped run differs from the headless one"
took=$(($(now_ms) - started))
echo "keys: the menu was back $took ms after 'g' (a key at 0.5 s)"
# Not stopped, the run would go on to its 2 s, and only then take the key.
((took < 1900)) || fail "keys: the menu came back $took ms after 'g': the key did not stop the run"
tm send-keys -t keys q
expect_end keys 0

# --- Alt+S saves the screen; the bottom line outside the 80 x 25 area says so for two seconds ---
headless_snapshots "$work/hl-menu-4x3" "q"
"$BIN" --headless --keys q --snapshots "$work/hl-menu-4x3" --snapshot-size 1280x960 >/dev/null 2>&1 || true
# area_is NAME FILE TOP LEFT: the 80 x 25 cells at TOP, LEFT of the pane show the text of FILE.
area_is() {
    diff -q <(screen_of "$1" | sed -n "$(($3 + 1)),$(($3 + 25))p" | cut -c"$(($4 + 1))"- |
        sed -e 's/[[:space:]]*$//') <(trim_lines "$2") >/dev/null
}
bottom_line() { screen_of "$1" | sed -n 30p; }
SIZE=100x30 start save
wait_until 10 area_is save "$work/hl-menu/0001.txt" 2 10 || fail "save: the menu is not in the middle of 100 x 30"
tm send-keys -t save M-s
saved() { compgen -G "$work/save/euler3d-*.png" >/dev/null; }
wait_until 10 saved || fail "save: Alt+S saved no file"
file=$(compgen -G "$work/save/euler3d-*.png" | head -1)
[[ $(basename "$file") =~ ^euler3d-[0-9]{8}-[0-9]{6}\.png$ ]] || fail "save: saved as $file"
cmp -s "$file" "$work/hl-menu-4x3/0001.png" || fail "save: the saved screen differs from the headless one at 1280 x 960"
wait_until 5 eval '[ "$(bottom_line save)" = "saved $(basename "$file")" ]' ||
    fail "save: the bottom line is '$(bottom_line save)'"
area_is save "$work/hl-menu/0001.txt" 2 10 || fail "save: the notice changed the 80 x 25 area"
sleep 1.5
[ -n "$(bottom_line save | tr -d ' ')" ] || fail "save: the notice went before its two seconds"
wait_until 2 eval '[ -z "$(bottom_line save | tr -d " ")" ]' || fail "save: the notice stays: '$(bottom_line save)'"
# On the plot the picture takes every row: the file is saved, no notice is drawn over it; the
# terminal's title says so instead.
title_of() { tm display -p -t "$1" '#{pane_title}'; }
tm send-keys -t save g
wait_until 10 shows save "Press Enter" || fail "save: the run did not end at \"Press Enter\""
rm -f "$work"/save/euler3d-*.png
screen_of save >"$work/save/plot-before.txt"
tm send-keys -t save M-s
wait_until 10 saved || fail "save: Alt+S on the plot saved no file"
file=$(compgen -G "$work/save/euler3d-*.png" | head -1)
wait_until 5 eval '[ "$(title_of save)" = "euler3d: saved $(basename "$file")" ]' ||
    fail "save: on the plot the title is '$(title_of save)'"
screen_of save | diff -q - "$work/save/plot-before.txt" >/dev/null || fail "save: the notice was drawn over the plot"
tm send-keys -t save q q
expect_end save 0
# In 80 x 25 the screen takes every row: the title says it.
start save80
expect_screen save80 "$work/hl-menu/0001.txt" "the menu screen differs from the headless one"
title_before=$(title_of save80)
tm send-keys -t save80 M-s
wait_until 10 eval 'compgen -G "$work/save80/euler3d-*.png" >/dev/null' || fail "save80: Alt+S saved no file"
file=$(compgen -G "$work/save80/euler3d-*.png" | head -1)
wait_until 5 eval '[ "$(title_of save80)" = "euler3d: saved $(basename "$file")" ]' ||
    fail "save80: the title is '$(title_of save80)'"
screen_is save80 "$work/hl-menu/0001.txt" || fail "save80: the notice changed the screen"
# After its two seconds the terminal's own title is back.
wait_until 4 eval '[ "$(title_of save80)" = "$title_before" ]' ||
    fail "save80: the title stays '$(title_of save80)', not '$title_before' again"
tm send-keys -t save80 q
expect_end save80 0

# --- Ctrl-Z suspends, as full-screen programs do; fg goes on with the screen drawn again ----------
# An interactive shell with job control in the pane.
dir="$work/job"
mkdir -p "$dir"
tm new-session -d -s job -x 80 -y 25 "cd '$dir' && PS1='job\$ ' exec bash --norc --noprofile -i"
tm set-option -t job status off >/dev/null
wait_until 10 shows job 'job[$#]' || fail "job: no shell prompt"
tm send-keys -t job "stty -g > before; '$BIN' --terminal" Enter
expect_screen job "$work/hl-menu/0001.txt" "the menu screen differs from the headless one"
pane() { tm display -p -t job "#{$1}"; }
stops=0
prompt_back() {
    local what=$1
    stops=$((stops + 1))
    # The shell says so on the main screen, below what it said before.
    wait_until 10 eval '[ "$(screen_of job | grep -c Stopped)" -ge $stops ]' || {
        screen_of job >&2
        fail "job: $what did not stop the program"
    }
    [ "$(pane alternate_on)" = 0 ] || fail "job: after $what the alternate screen is still on"
    [ "$(pane cursor_flag)" = 1 ] || fail "job: after $what the cursor is hidden"
    rm -f stopped
    tm send-keys -t job "stty -g > stopped" Enter
    wait_until 5 test -s "$dir/stopped" || fail "job: the shell does not take commands after $what"
    cmp -s "$dir/before" "$dir/stopped" ||
        fail "job: after $what the modes are $(cat "$dir/stopped"), not $(cat "$dir/before")"
}
cd "$dir"
tm send-keys -t job C-z
prompt_back Ctrl-Z
tm send-keys -t job "fg" Enter
expect_screen job "$work/hl-menu/0001.txt" "after fg the menu is not drawn again"
[ "$(pane alternate_on)" = 1 ] || fail "job: after fg the alternate screen is off"
# During a run; and SIGTSTP sent from elsewhere.
tm send-keys -t job g
sleep 0.5
tm send-keys -t job C-z
prompt_back "Ctrl-Z during a run"
tm send-keys -t job "fg" Enter
wait_until 5 plot_drawn_in job || fail "job: after fg the plot is not drawn again"
wait_until 10 shows job "Press Enter" || fail "job: the run did not go on to \"Press Enter\""
kill -s TSTP "$(pgrep -P "$(pane pane_pid)" -x euler3d)"
prompt_back SIGTSTP
tm send-keys -t job "fg" Enter
wait_until 5 eval 'shows job "Press Enter" && plot_drawn_in job' || fail "job: after fg the plot is not drawn again"
tm send-keys -t job q q
wait_until 10 eval '[ "$(pane alternate_on)" = 0 ]' || fail "job: euler3d did not end"
# The status of fg is the program's.
tm send-keys -t job "echo \$? > status; stty -g > after" Enter
wait_until 5 test -s "$dir/after" || fail "job: the shell does not take commands"
[ "$(cat "$dir/status")" = 0 ] || fail "job: exit status $(cat "$dir/status")"
cmp -s "$dir/before" "$dir/after" || fail "job: terminal modes changed"
cd "$work"

# --- A larger terminal: a larger picture, and the words stay words ------------------------------
SIZE=160x50 start large "" --pace max --keys g
wait_until 10 shows large "Press Enter" || {
    screen_of large >&2
    fail "large: no \"Press Enter\" on the plot screen"
}
for text in "MaxX = 65.00" "#Step = 8000" "3-dim. Euler's method"; do
    shows large "$text" || {
        screen_of large >&2
        fail "large: '$text' is not legible on a 160 x 50 terminal"
    }
done
tm send-keys -t large q
tm send-keys -t large q
expect_end large 0

# --- A terminal too small for the text screen, then large enough again ------------------------
start resize
expect_screen resize "$work/hl-menu/0001.txt" "the menu screen differs from the headless one"
tm resize-window -t resize -x 60 -y 20
small_request() { screen_of resize | grep -q "at least 80 x 25"; }
wait_until 10 small_request || {
    screen_of resize >&2
    fail "resize: no request to enlarge a 60 x 20 terminal"
}
tm send-keys -t resize c  # the program carries on meanwhile
tm resize-window -t resize -x 80 -y 25
expect_screen resize "$work/hl-menu/0001.txt" "the menu is not back after the terminal grew"
tm send-keys -t resize q
expect_end resize 0

# --- A floating-point fault: its message stays readable after the terminal is restored -------
start fault
expect_screen fault "$work/hl-menu/0001.txt" "the menu screen differs from the headless one"
tm send-keys -t fault i 1e39 Enter
expect_end fault 132
expect_main_screen fault
screen_of fault | grep -qx "run-time error M6104: MATH" ||
    fail "fault: the fault's message is not on the restored screen"
screen_of fault | grep -qx -- "- floating-point error: overflow" ||
    fail "fault: the fault's name is not on the restored screen"

# With the standard error in a file the message is copied there, and still shown on the terminal.
start faultfile "$work/fault-stderr"
expect_screen faultfile "$work/hl-menu/0001.txt" "the menu screen differs from the headless one"
tm send-keys -t faultfile i 1e39 Enter
expect_end faultfile 132
screen_of faultfile | grep -qx "run-time error M6104: MATH" ||
    fail "faultfile: the fault's message is not on the restored screen"
grep -qx -- "- floating-point error: overflow" "$work/fault-stderr" ||
    fail "faultfile: the fault's message is not in the standard error's file"

# --- The break key -----------------------------------------------------------------------------
start brk
expect_screen brk "$work/hl-menu/0001.txt" "the menu screen differs from the headless one"
tm send-keys -t brk C-c
expect_end brk 130
expect_main_screen brk

# --- Signals: the terminal is restored and the signal has its usual effect ----------------------
# Every kind of fatal signal: sent by others (TERM, HUP, INT), by the system for a file or pipe
# (XFSZ, PIPE), a timer (ALRM, VTALRM), a fault (SEGV, BUS, FPE, ILL, ABRT), the user's own
# (USR1, USR2), a quit with a core (QUIT).
for sig in TERM HUP INT QUIT PIPE XFSZ SEGV BUS FPE ILL ABRT ALRM VTALRM USR1 USR2; do
    name="sig$sig"
    start "$name"
    expect_screen "$name" "$work/hl-menu/0001.txt" "the menu screen differs from the headless one"
    kill -s "$sig" "$(cat "$work/$name/pid")"
    expect_end "$name" $((128 + $(kill -l "$sig")))
    expect_main_screen "$name"
done

# --- The program's own pipe: a trajectory whose reader leaves ends with 73 and says why ---------
dir="$work/pipe"
mkdir -p "$dir"
mkfifo "$dir/fifo"
SETUP="head -c 100 '$dir/fifo' >/dev/null &" start_script pipe \
    "( echo \$BASHPID > '$dir/pid'; exec '$BIN' --terminal --keys g --trajectory '$dir/fifo' 2> '$dir/stderr' )"
expect_end pipe 73
expect_main_screen pipe
grep -qx "euler3d: cannot write the trajectory file $dir/fifo: Broken pipe" "$dir/stderr" ||
    fail "pipe: no message on the standard error: $(cat "$dir/stderr")"
screen_of pipe | grep -q "cannot write the trajectory file" ||
    fail "pipe: the message is not on the restored screen"

# --- The terminal itself as the trajectory file: refused before the screen is touched ----------
for file in /dev/tty /dev/stdout; do
    name="guard${file//\//-}"
    start "$name" "$work/$name.stderr" --keys gq --trajectory "$file"
    expect_end "$name" 64
    grep -q "would write into the terminal display" "$work/$name.stderr" ||
        fail "$name: no refusal: $(cat "$work/$name.stderr")"
    if screen_of "$name" | grep -q '^run,step\|^1,[0-9]*,'; then
        screen_of "$name" >&2
        fail "$name: rows were written on the terminal"
    fi
done

# An interactive shell with job control in a pane of its own: start_shell NAME FOLDER (made here),
# its prompt "st$ ".
start_shell() {
    local name=$1 dir=$2
    mkdir -p "$dir"
    tm new-session -d -s "$name" -x 80 -y 25 "cd '$dir' && PS1='st\$ ' exec bash --norc --noprofile -i"
    tm set-option -t "$name" status off >/dev/null
    wait_until 10 shows "$name" 'st[$]' || fail "$name: no shell prompt"
}

# --- Ended while stopped (kill %1 after Ctrl-Z): the terminal stays the shell's -------------------
# The stop gave the terminal back; the ending must not put back again what the shell has since
# (its cursor, its modes while it reads a line), nor write on it at all.
# STOP-TERM: stopped by SIGSTOP, which gives the program no chance to give the terminal back; the
# shell has taken it all the same.
for sig in TERM HUP INT STOP-TERM; do
    name="stopped-$sig"
    dir="$work/$name"
    start_shell "$name" "$dir"
    tm send-keys -t "$name" "echo first-line; echo second-line; '$BIN' --terminal" Enter
    expect_screen "$name" "$work/hl-menu/0001.txt" "the menu screen differs from the headless one"
    stopped_by=$sig
    if [ "$sig" = STOP-TERM ]; then
        kill -s STOP "$(pgrep -P "$(tm display -p -t "$name" "#{pane_pid}")" -x euler3d)"
        sig=TERM
    else
        tm send-keys -t "$name" C-z
    fi
    wait_until 10 shows "$name" Stopped || fail "$name: the program did not stop"
    wait_until 5 eval '[ "$(tm display -p -t "$name" "#{cursor_x}")" = 4 ]' ||
        fail "$name: no prompt after the stop"
    sleep 0.3
    tty=$(tm display -p -t "$name" "#{pane_tty}")
    pid=$(pgrep -P "$(tm display -p -t "$name" "#{pane_pid}")" -x euler3d)
    before="$(tm display -p -t "$name" "#{cursor_x},#{cursor_y},#{alternate_on}") $(stty -F "$tty" -g)"
    screen_of "$name" >"$dir/screen-before"
    kill -s "$sig" "$pid"
    kill -s CONT "$pid"
    wait_until 5 eval '! kill -0 "$pid" 2>/dev/null' || fail "$name: SIG$sig did not end the program"
    sleep 0.3
    after="$(tm display -p -t "$name" "#{cursor_x},#{cursor_y},#{alternate_on}") $(stty -F "$tty" -g)"
    [ "$before" = "$after" ] ||
        fail "$name: the ending changed the shell's terminal (cursor, screen, modes): $before, now $after"
    screen_of "$name" | cmp -s - "$dir/screen-before" ||
        fail "$name: the ending wrote on the shell's screen: $(screen_of "$name")"
    # The shell goes on below what it showed.
    tm send-keys -t "$name" "echo third-line" Enter
    wait_until 5 eval 'screen_of "$name" | grep -q "^third-line"' || fail "$name: the shell does not take commands"
    # (After SIGSTOP the shell writes on the screen the program left: the alternate one.)
    [ "$stopped_by" = STOP-TERM ] ||
        screen_of "$name" | grep -v '^st\$' | grep -E -o 'first-line|second-line|Stopped|third-line' |
        tr '\n' ' ' | grep -q '^first-line second-line Stopped third-line' ||
        fail "$name: the shell's lines were overwritten: $(screen_of "$name")"
done

# Continued in the background (bg) it does not take the terminal from the shell: it stops again,
# and fg brings it back.
name=stopped-bg
dir="$work/$name"
start_shell "$name" "$dir"
tm send-keys -t "$name" "stty -g > before; '$BIN' --terminal" Enter
expect_screen "$name" "$work/hl-menu/0001.txt" "the menu screen differs from the headless one"
tm send-keys -t "$name" C-z
wait_until 10 shows "$name" Stopped || fail "$name: Ctrl-Z did not stop the program"
tm send-keys -t "$name" "bg" Enter
sleep 1
tm send-keys -t "$name" "jobs > jobs; stty -g > stopped" Enter
wait_until 5 test -s "$dir/stopped" || fail "$name: the shell does not take commands after bg"
grep -q Stopped "$dir/jobs" || fail "$name: after bg the program runs on in the background: $(cat "$dir/jobs")"
cmp -s "$dir/before" "$dir/stopped" || fail "$name: after bg the modes are $(cat "$dir/stopped")"
[ "$(tm display -p -t "$name" "#{alternate_on}")" = 0 ] || fail "$name: after bg the alternate screen is on"
tm send-keys -t "$name" "fg" Enter
expect_screen "$name" "$work/hl-menu/0001.txt" "after fg the menu is not drawn again"
tm send-keys -t "$name" q
wait_until 10 eval '[ "$(tm display -p -t "$name" "#{alternate_on}")" = 0 ]' || fail "$name: euler3d did not end"

# --- Started in the background (as timeout does from a script): says so and ends at once -------
dir="$work/background"
mkdir -p "$dir"
started=$(now_ms)
start_script background \
    "( echo \$BASHPID > '$dir/pid'; exec sh -c \"timeout 5 '$BIN' --terminal --keys q\" 2> '$dir/stderr' )"
expect_end background 69
took=$(($(now_ms) - started))
((took < 4000)) || fail "background: it ended after $took ms: stopped until timeout's signal"
grep -q "started in the background of this terminal" "$dir/stderr" ||
    fail "background: no message: $(cat "$dir/stderr")"

# --- Sent to the background while it runs, then ended: it puts the terminal back all the same ---
# A job of the shell's takes the terminal's foreground from the program, then sends SIGTERM:
# restoring the modes from the background must not stop it. (The shell's jobs ignore SIGTTOU;
# perl gives the program the default back, as a shell with a terminal of its own would.)
dir="$work/later"
mkdir -p "$dir"
SETUP="set -m
( while [ ! -e '$dir/go' ]; do sleep 0.05; done
  python3 -c \"import os; os.tcsetpgrp(0, \$\$)\"
  kill -TERM \$(cat '$dir/pid') ) &" start_script later \
    "( echo \$BASHPID > '$dir/pid'; exec perl -e '\$SIG{TTOU} = \$SIG{TTIN} = \"DEFAULT\"; exec @ARGV' '$BIN' --terminal )"
expect_screen later "$work/hl-menu/0001.txt" "the menu screen differs from the headless one"
touch "$dir/go"
expect_end later 143
expect_main_screen later

echo "terminal end-to-end: all passed"
