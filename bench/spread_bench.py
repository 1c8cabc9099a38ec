#!/usr/bin/env python3
"""Measures the lab's spread in headless chromium (prints figures; not a test): K starts of the
default 8000 steps computed in the worker by the program's own code and shown (the 3-D view and
the separation plot drawn, the browser painted), for K = 2, 8, 16, 32, 64, each the fastest of
RUNS; against the spread of 2 starts as the baseline, and against the native program running
the same 64 starts in one headless session. Then the size of the page's folder, raw and
compressed.

Usage: bench/spread_bench.py [PAGE_DIR [NATIVE_BINARY]]   (default build-web/page,
build-test/euler3d; RUNS=5 in the environment)
"""

import gzip
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "web"))
import browser_test as t  # noqa: E402  the browser, the server's port, the waits

RUNS = int(os.environ.get("RUNS", "5"))
COUNTS = [2, 8, 16, 32, 64]
SPREAD = """
    const done = arguments[arguments.length - 1];
    euler3dLab.spread.run({ count: arguments[0], epsilon: 1e-5 }).then(r => {
      if (r.error) { done([r.error, 0, 0, []]); return; }
      const s = document.getElementById('spread').dataset;
      done(['', Number(s.workerMs), Number(s.shownMs), r.runs.map(x => x.start)]);
    }).catch(e => done([String(e), 0, 0, []]));"""


def main():
    page = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-web/page")
    binary = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build-test/euler3d")
    port = t.free_port()
    server = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind",
                               "127.0.0.1", "--directory", page],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    driver = t.browser(tempfile.mkdtemp(prefix="spread-bench-"))
    driver.set_window_size(1400, 1000)
    best = {}
    starts64 = []
    try:
        t.open_page(driver, "http://127.0.0.1:%d/index.html" % port)
        t.wait_for(driver, "return document.getElementById('lab').dataset.ready === '1'", "the lab")
        driver.set_script_timeout(120)
        driver.execute_async_script(SPREAD, 2)  # the worker's module compiled and started
        for count in COUNTS:
            for _ in range(RUNS):
                error, worker_ms, shown_ms, starts = driver.execute_async_script(SPREAD, count)
                if error:
                    raise SystemExit("spread of %d: %s" % (count, error))
                w, s = best.get(count, (float("inf"), float("inf")))
                best[count] = (min(w, worker_ms), min(s, shown_ms))
                if count == 64:
                    starts64 = starts
    finally:
        driver.quit()
        server.terminate()

    # The native program, the same 64 starts in one session.
    keys = "".join("i%s\n%s\n%s\ng\n" % tuple(s.split(",")) for s in starts64) + "q"
    native = float("inf")
    for _ in range(RUNS):
        began = time.perf_counter()
        subprocess.run([binary, "--headless", "--keys", keys], capture_output=True,
                       env=dict(os.environ, DISPLAY="", WAYLAND_DISPLAY=""))
        native = min(native, (time.perf_counter() - began) * 1000)

    base_worker, base_shown = best[2]
    print("spread of K starts of 8000 steps in chromium (fastest of %d):" % RUNS)
    print("   K   computed ms   shown ms   shown / K=2   ms a start (shown)")
    for count in COUNTS:
        w, s = best[count]
        print("  %2d   %11.1f   %8.1f   %10.2fx   %8.2f" % (count, w, s, s / base_shown, s / count))
    w64, s64 = best[64]
    print("64 starts computed and shown in %.0f ms: %s the 1000 ms goal (%.1fx under it)"
          % (s64, "within" if s64 < 1000 else "OVER", 1000 / s64))
    print("native program, the same 64 starts in one headless session: %.1f ms; "
          "the worker's computing / native: %.2fx" % (native, w64 / native))
    total = packed = 0
    for name in sorted(os.listdir(page)):
        path = os.path.join(page, name)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        total += len(data)
        packed += len(gzip.compress(data, 9))
    print("page folder: %d bytes (%.0f KB), %d bytes gzip -9 (%.0f KB)"
          % (total, total / 1024, packed, packed / 1024))


if __name__ == "__main__":
    main()
