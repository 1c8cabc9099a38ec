#!/usr/bin/env python3
"""How fast the page's lab turns many runs, and what it costs the screen, in headless chromium
with software rendering (as browser_test.py starts it):

- frames a second while the 3-D view turns 32 runs of 32,767 points, as lines and as points,
  as it draws them while it moves (every k-th point) and with every point;
- the menu's first showing and the default paced plot's time, with the lab and without it (the
  same page with lab.js left out), each the median of a few openings.

Usage: bench/lab_fps.py PAGE_DIR   (e.g. build-web/page)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import browser_test as t  # noqa: E402  (its browser and its waits)
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402

RUNS = 32
STEPS = 32767
TURN_S = 4

TURN = """
const done = arguments[arguments.length - 1];
const v = window.euler3dLab.view3d;
v.drawSelect.value = arguments[0];
v.drawSelect.dispatchEvent(new Event('change'));
const reach = v.camera.position.length();
let frames = 0, start = 0;
function frame(now) {
  if (!start) start = now;
  const a = (now - start) / 1000;
  v.camera.position.set(reach * Math.sin(a), reach * 0.3, reach * Math.cos(a));
  v.camera.lookAt(0, 0, 0);
  v.moving = arguments[2];
  v.render();
  ++frames;
  if (now - start < arguments[1] * 1000) requestAnimationFrame(frame);
  else {
    v.moving = false;
    done([frames / ((now - start) / 1000), v.objects.size,
          [...v.objects.values()].reduce((n, o) => n + o.n, 0)]);
  }
}
requestAnimationFrame(frame);
"""


def turning(driver, base):
    keys = "g" * RUNS
    t.open_page(driver, base + "#steps=%d&pace=max&keys=%s" % (STEPS, keys))
    t.wait_for(driver, """return window.euler3dLab && Module.euler3dRuns().length === %d &&
        Module.euler3dRuns().every(r => r.ending !== 'running')""" % RUNS, "the runs", 300)
    time.sleep(1)
    driver.set_script_timeout(60)
    for how in ("lines", "points"):
        for moving, label in ((True, "as the view moves (fewer points while it turns)"),
                              (False, "every point in every frame")):
            script = TURN.replace("arguments[1]", str(TURN_S)).replace(
                "arguments[2]", "true" if moving else "false")
            fps, runs, points = driver.execute_async_script(script, how)
            print("turning %d runs, %d points in all, as %s, %s: %.1f frames a second" % (
                runs, points, how, label, fps))


def screen_times(driver, bases, rounds=5):
    """The menu's first showing and the default plot's time, the pages opened in turn so that
    the machine's load falls on both alike."""
    menus = {label: [] for label in bases}
    runs = {label: [] for label in bases}
    for _ in range(rounds):
        for label, base in bases.items():
            waits = t.open_page(driver, base)
            menus[label].append(int(t.body(driver, "menuAt")))
            ActionChains(driver).send_keys("g").perform()
            started = time.time()
            t.after_key_wait(driver, waits, "the default plot")
            runs[label].append(time.time() - started)
    for label in bases:
        print("%s: the menu shows after %d ms, the default plot takes %.2f s (medians of %d)" % (
            label, statistics.median(menus[label]), statistics.median(runs[label]), rounds))


def many_runs(driver, bases, rounds=3):
    """32 runs of 32,767 steps that a link's keys make one after the other as fast as they go:
    when the program waits for its first key after them, with the lab and without."""
    for label, base in bases.items():
        seconds = []
        for _ in range(rounds):
            t.open_page(driver, base + "#steps=%d&pace=max&keys=%s" % (STEPS, "g" * RUNS))
            seconds.append(int(t.body(driver, "menuAt")) / 1000)
        print("%s: %d runs of %d steps at full speed are done %.2f s after the page is opened"
              " (median of %d)" % (label, RUNS, STEPS, statistics.median(seconds), rounds))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 64
    page = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="lab-fps-")
    bare = os.path.join(work, "bare")
    shutil.copytree(page, bare)
    for name in ("lab.js", "lab.css"):
        with open(os.path.join(bare, name), "w"):
            pass  # the page without the lab: empty files in their place
    servers = []
    bases = []
    for folder in (page, bare):
        port = t.free_port()
        servers.append(subprocess.Popen(
            [sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1", "--directory",
             folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        bases.append("http://127.0.0.1:%d/index.html" % port)
    time.sleep(0.5)
    driver = t.browser(os.path.join(work, "downloads"))
    try:
        driver.set_window_size(1600, 1000)
        screen_times(driver, {"with the lab": bases[0], "without the lab": bases[1]})
        many_runs(driver, {"with the lab": bases[0], "without the lab": bases[1]})
        turning(driver, bases[0])
    finally:
        driver.quit()
        for s in servers:
            s.terminate()
            s.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
