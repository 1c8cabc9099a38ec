#!/usr/bin/env bash
# The end-to-end scripts leave the user's things as they were: run with a HOME that holds a long
# shell history and a few dotfiles, and a temporary folder of their own, every script must pass
# (or be skipped) and leave every file under HOME and the temporary folder as it was (tmux's
# default socket folder among them), with no socket left in their own folders.
# Usage: leaves_nothing.sh EULER3D_BINARY WORKDIR SCRIPT...
set -euo pipefail
BIN=$(realpath "$1")
root=$(realpath -m "$2")
shift 2
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"

rm -rf "$root"
mkdir -p "$root"
home="$root/home"
tmp="$root/tmp"
mkdir -p "$home/.config/openbox" "$home/.cache" "$tmp"
seq -f 'echo history line %g' 2000 >"$home/.bash_history"
printf 'HISTSIZE=500\nHISTFILESIZE=500\nPS1="user$ "\n' >"$home/.bashrc"
printf '. ~/.bashrc\n' >"$home/.profile"
printf 'set -g status-left "users own"\n' >"$home/.tmux.conf"
printf 'XTerm*background: black\n' >"$home/.Xresources"
printf '<openbox_config/>\n' >"$home/.config/openbox/rc.xml"
echo "the user's" >"$tmp/a-file"

# Every file and folder with its type, mode, size, time and contents' hash (MINDEPTH 1: not the
# folder's own time, which a temporary file made and removed again changes).
state_of() {
    (cd "$1" && find . -mindepth "${2:-0}" -printf '%y %m %s %T@ %p\n' | sort)
    (cd "$1" && find . -type f -exec sha256sum {} + | sort)
}
# Sockets left in the scripts' own folders. (A tmux server on a default socket would make one in
# the temporary folder, TMUX_TMPDIR below, whose state is compared as a whole.)
tmux_sockets() {
    find "$root/work" -type s 2>/dev/null || true
}
home_before=$(state_of "$home")
tmp_before=$(state_of "$tmp" 1)
sockets_before=$(tmux_sockets)

# One after the other: some of them time what they see.
for script in "$@"; do
    name=$(basename "$script" .sh)
    status=0
    HOME="$home" TMPDIR="$tmp" TMUX_TMPDIR="$tmp" bash "$script" "$BIN" "$root/work" \
        >"$root/$name.log" 2>&1 || status=$?
    echo "$name: status $status"
    if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
        tail -n 20 "$root/$name.log" >&2
        fail "$name failed with the user's HOME"
    fi
done

diff <(echo "$home_before") <(state_of "$home") >&2 || fail "the scripts changed files under HOME"
diff <(echo "$tmp_before") <(state_of "$tmp" 1) >&2 || fail "the scripts changed the temporary folder"
diff <(echo "$sockets_before") <(echo "$(tmux_sockets)") >&2 || fail "the scripts left sockets"
echo "leaves nothing: pass"
