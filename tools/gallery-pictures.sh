#!/usr/bin/env bash
# Makes the gallery's pictures: each system of src/host/web/lab/gallery.json run headless with its
# settings, its finished screen saved as docs/gallery/ID.png (the README's table and the page's
# gallery show them).
#   tools/gallery-pictures.sh [EULER3D_BINARY]   (default: build/euler3d)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$repo/build/euler3d}"
python3 - "$repo" "$binary" <<'PY'
import json, os, shutil, subprocess, sys, tempfile
repo, binary = sys.argv[1], sys.argv[2]
out = os.path.join(repo, "docs", "gallery")
os.makedirs(out, exist_ok=True)
with open(os.path.join(repo, "src", "host", "web", "lab", "gallery.json"), encoding="utf-8") as f:
    systems = json.load(f)["systems"]
for s in systems:
    shots = tempfile.mkdtemp()
    try:
        subprocess.run([binary, "--headless", "--formulas", *s["formulas"], "--steps",
                        str(s["steps"]), "--step-size", s["step_size"], "--start", s["start"],
                        "--half-widths", s["half_widths"], "--view", s["view"], "--title",
                        s["title"], "--keys", "g", "--snapshots", shots],
                       check=False, capture_output=True,
                       env=dict(os.environ, DISPLAY="", WAYLAND_DISPLAY=""))
        last = sorted(n for n in os.listdir(shots) if n.endswith(".png"))[-1]
        shutil.copy(os.path.join(shots, last), os.path.join(out, s["id"] + ".png"))
        print("gallery-pictures: docs/gallery/%s.png" % s["id"])
    finally:
        shutil.rmtree(shots)
PY
