#!/usr/bin/env bash
# The sixel picture the terminal display writes, decoded: its colours are the screen's palette
# (tests/e2e/sixel_colours.py).
# Usage: sixel_colours_test.sh EULER3D_BINARY WORKDIR
set -euo pipefail
BIN=$(realpath "$1")
WORKROOT=$2
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/e2e/lib.sh
. "$here/lib.sh"
need_tools python3 convert

own_folder sixel-colours
python3 "$here/sixel_colours.py" "$BIN" "$work"
