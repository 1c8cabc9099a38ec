#!/usr/bin/env bash
# The plot in block symbols, as tmux shows it: in a 100 x 30 pane the attractor's two wings and
# their holes can be told apart, in 16, 256 and 24-bit colour. The pane's picture is turned back
# into light from its symbols and colours; where the headless snapshot has the holes of the
# wings, the pane must be dark against the rings around them.
# Usage: block_test.sh EULER3D_BINARY WORKDIR
set -euo pipefail
BIN=$(realpath "$1")
WORKROOT=$2
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
need_tools tmux python3 convert

own_folder block
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset COLORTERM TMUX

headless_snapshots "$work/hl" "gqq"

for case in "c16 TERM=screen" "c256 TERM=tmux-256color" "c24 TERM=tmux-256color COLORTERM=truecolor"; do
    read -r name colours <<<"$case"
    tm new-session -d -s "$name" -x 100 -y 30 "env $colours '$BIN' --terminal --pace max --keys g; sleep 600"
    tm set-option -t "$name" status off >/dev/null
    wait_until 10 eval 'tm capture-pane -p -t "$name" | grep -q "Press Enter"' ||
        fail "$colours: no \"Press Enter\" after the run"
    tm capture-pane -e -p -t "$name" >"$work/$name.txt"
    # Without the terminal's cell size, cells count as twice as tall as wide: the 4:3 picture
    # is 80 x 30 cells, in the middle of the 100 columns.
    echo "$colours:"
    python3 "$here/block_picture.py" "$work/$name.txt" "$work/hl/0002.png" 10 0 80 30 ||
        fail "$colours: the holes of the wings are not told apart (see $work/$name.txt)"
    # The session stays until the cleanup: killing the server's only session makes it exit,
    # and the next new-session may reach it while it goes ("server exited unexpectedly").
done
echo "block end-to-end: all passed"
