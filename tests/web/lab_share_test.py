#!/usr/bin/env python3
"""The page's GIF, gallery and offline use in a real browser (Debian's chromium, headless), against
the native program:

- the GIF of the default run (the #gif button) is the native --gif file of the same keys, byte for
  byte, and a run's GIF with the keys of a link too;
- each gallery system loads from its link, runs to its end and stays bounded: every step drawn
  inside the plot frame, the trajectory the native one of the same settings;
- the WebM of the 3-D view turning is a WebM file recorded while the view's camera turned once,
  and the view's controls are given back (with the lab's 3-D view where the page has it, else
  with a canvas that stands in for it);
- with the server stopped, a reload and a gallery link still work (the service worker), and the
  manifest makes the page installable.

Usage: tests/web/lab_share_test.py PAGE_DIR NATIVE_BINARY
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as bt  # noqa: E402  (the browser, waits and checks of the page's test)

GIF_BYTES = """
    const bytes = Module.euler3dGif();
    if (!bytes) return null;
    let s = '';
    for (const b of bytes) s += String.fromCharCode(b);
    return btoa(s);"""

# The trajectory CSV of the page's last run: from its kept runs where the page keeps them, else
# from the session's trajectory.
TRAJECTORY = """
    const done = arguments[arguments.length - 1];
    if (Module.euler3dRuns) {
      const runs = Module.euler3dRuns();
      Module.euler3dRunCsv(runs[runs.length - 1].id).text().then(done);
    } else {
      done(new TextDecoder().decode(Module.euler3dTrajectory()));
    }"""


def trajectory(driver):
    return driver.execute_async_script(TRAJECTORY)


def native_file(binary, args, work, option):
    """The file a native headless run writes for option (--gif, --trajectory)."""
    out = tempfile.mktemp(dir=work)
    subprocess.run([binary, "--headless", *args, option, out], capture_output=True, timeout=120,
                   env=dict(os.environ, DISPLAY="", WAYLAND_DISPLAY=""))
    with open(out, "rb") as f:
        return f.read()


def page_gif(driver):
    data = driver.execute_script(GIF_BYTES)
    return base64.b64decode(data) if data else None


def gif_checks(driver, base, binary, work):
    # The default run, typed: the button's GIF is the native one.
    waits = bt.open_page(driver, base)
    bt.click(driver, "gif-make")
    note = driver.find_element(By.ID, "gif-note").text
    bt.check("No run has ended yet" in note, "before a run the GIF button says %r" % note)
    ActionChains(driver).send_keys("g").perform()
    bt.after_key_wait(driver, waits, "the default plot")
    bt.click(driver, "gif-make")
    bt.wait_for(driver, "return document.body.dataset.gifBytes", "the GIF")
    shown = driver.execute_script(
        "const i = document.getElementById('gif-view'); return !i.hidden && i.src")
    gif = page_gif(driver)
    native = native_file(binary, ["--keys", "g"], work, "--gif")
    bt.check(gif is not None and gif == native,
             "the page's GIF of the default run is the native --gif file (%d bytes)"
             % len(native))
    bt.check(bool(shown), "the GIF is shown on the page")
    # A rate set on the page, for the next run: the native --gif-rate's file.
    for field, value in (("gif-every", "1000"), ("gif-fps", "10")):
        box = driver.find_element(By.ID, field)
        box.clear()
        box.send_keys(value)
    driver.find_element(By.ID, "gif-make").click()  # leaves the fields: they are taken
    bt.wait_for(driver, "return document.body.dataset.gifRate === '1000,10'", "the rate")
    waits = bt.body(driver, "keyWaits")
    driver.find_element(By.ID, "screen").click()
    ActionChains(driver).send_keys("g").perform()
    bt.after_key_wait(driver, waits, "the run at the page's rate")
    gif = page_gif(driver)
    native = native_file(binary, ["--keys", "gg", "--gif-rate", "1000,10"], work, "--gif")
    bt.check(gif is not None and gif == native,
             "a rate set on the page gives the native --gif-rate 1000,10 file (%d bytes)"
             % len(native))
    # A setup link with a key during the run: the part-way run's GIF is the native one.
    keys = "g{during 2500}x"
    bt.open_page(driver, base + "#formulas=y,0-x,0&start=50,0,0&pace=max&keys=" +
                 urllib.parse.quote(keys, safe=""))
    gif = page_gif(driver)
    native = native_file(binary, ["--formulas", "y", "0-x", "0", "--start", "50,0,0", "--keys",
                                  keys], work, "--gif")
    bt.check(gif is not None and gif == native,
             "a link's stopped run gives the native --gif file (%d bytes)" % len(native))


# A canvas in place of the lab's 3-D view where the page has none: it draws the angle its
# controls have turned to, as the view's orbit controls would turn its camera.
STAND_IN_VIEW = """
    if (window.euler3dLab && window.euler3dLab.view3d) return "the lab's 3-D view";
    const canvas = document.createElement('canvas');
    canvas.width = 320; canvas.height = 240;
    document.getElementById('gif').append(canvas);
    const g = canvas.getContext('2d');
    let angle = 0;
    const controls = { autoRotate: false, autoRotateSpeed: 2, updates: 0,
      update(dt) {
        this.updates++;
        if (this.autoRotate) angle += 2 * Math.PI / 60 * this.autoRotateSpeed * dt;
        g.fillStyle = '#000'; g.fillRect(0, 0, 320, 240);
        g.strokeStyle = '#fc0'; g.lineWidth = 8; g.beginPath(); g.moveTo(160, 120);
        g.lineTo(160 + 100 * Math.cos(angle), 120 + 100 * Math.sin(angle)); g.stroke();
        this.angle = angle;
      } };
    controls.update(0);
    window.euler3dLab = { view3d: { canvas, controls } };
    return 'a stand-in canvas';"""

CONTROLS = """
    const c = window.euler3dLab.view3d.controls;
    return [c.autoRotate, c.autoRotateSpeed, c.angle === undefined ? null : c.angle];"""

WEBM_HEAD = """
    return Module.euler3dWebm.slice(0, 64).arrayBuffer()
      .then(b => Array.from(new Uint8Array(b)));"""


def webm_checks(driver, base):
    bt.open_page(driver, base)
    what = driver.execute_script(STAND_IN_VIEW)
    button = bt.wait_for(driver, "const b = document.getElementById('webm-make');"
                         "return !b.hidden && b", "the WebM button")
    before = driver.execute_script(CONTROLS)
    button.click()
    size = int(bt.wait_for(driver, "return document.body.dataset.webmBytes", "the WebM", 30))
    head = bytes(driver.execute_script(WEBM_HEAD))
    controls = driver.execute_script(CONTROLS)
    bt.check(head[:4] == b"\x1a\x45\xdf\xa3" and b"webm" in head and size > 1000,
             "the 3-D view (%s) turning gives a WebM file of %d bytes" % (what, size))
    bt.check(controls[:2] == before[:2],
             "the view's controls are given back after the recording: %r, as %r before"
             % (controls[:2], before[:2]))
    if controls[2] is not None:
        bt.check(abs(controls[2] - 2 * 3.141592653589793) < 0.6,
                 "the recording turned the view once around (%.2f rad)" % controls[2])


def gallery_systems(page):
    with open(os.path.join(page, "lab", "gallery.json"), encoding="utf-8") as f:
        return json.load(f)["systems"]


def gallery_checks(driver, base, binary, work, systems):
    bt.open_page(driver, base)
    bt.wait_for(driver, "return document.body.dataset.gallery", "the gallery")
    links = driver.find_elements(By.CSS_SELECTOR, "#gallery-list a")
    bt.check(len(links) == len(systems) >= 12, "the gallery lists %d systems" % len(links))
    hrefs = {a.get_attribute("data-system"): a.get_attribute("href") for a in links}
    # One click loads and runs the first system.
    first = systems[0]
    links[0].click()
    bt.wait_for(driver, bt.WAITING + " && location.hash.includes('keys=g')", "the first system")
    for s in systems:
        href = hrefs.get(s["id"], "")
        if s is not first:
            bt.open_page(driver, href + "&pace=max")
        rows = trajectory(driver).split("\n")[1:-1]
        drawn = [r.split(",") for r in rows]
        inside = all(len(r) == 9 and r[6] != "" and 181 < int(r[6]) < 639 and 0 < int(r[7]) < 348
                     for r in drawn)
        native = native_file(binary, ["--formulas", *s["formulas"], "--steps", str(s["steps"]),
                                      "--step-size", s["step_size"], "--start", s["start"],
                                      "--half-widths", s["half_widths"], "--view", s["view"],
                                      "--title", s["title"], "--keys", "g"], work, "--trajectory")
        page_rows = trajectory(driver).encode()
        bt.check(len(rows) == s["steps"] and inside and page_rows == native,
                 "%s loads from its link and runs its %d steps inside the frame, as natively"
                 % (s["name"], s["steps"]))


def offline_checks(driver, base):
    bt.open_page(driver, base)
    bt.wait_for(driver, "return navigator.serviceWorker.controller !== null",
                "the service worker in control")
    manifest = driver.execute_script(
        "return fetch('lab/manifest.webmanifest').then(r => r.json())")
    bt.check(manifest.get("display") == "standalone" and
             {i["sizes"] for i in manifest.get("icons", [])} >= {"192x192", "512x512"},
             "the manifest makes the page installable (standalone, icons of 192 and 512)")
    return manifest


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 64
    page = os.path.abspath(sys.argv[1])
    binary = os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="lab-share-test-")
    downloads = os.path.join(work, "downloads")
    os.mkdir(downloads)
    port = bt.free_port()
    server = bt.serve(page, port)
    base = "http://127.0.0.1:%d/index.html" % port
    drivers = []
    systems = gallery_systems(page)
    try:
        bt.wait_served(port)
        driver = bt.browser(downloads)
        drivers.append(driver)
        gif_checks(driver, base, binary, work)
        webm_checks(driver, base)
        gallery_checks(driver, base, binary, work, systems)
        offline_checks(driver, base)
        # The server stops: a reload and a gallery link still open the page and run.
        server.terminate()
        server.wait()
        server = None
        driver.refresh()
        bt.wait_for(driver, bt.WAITING, "the page, reloaded offline")
        bt.check(bt.body(driver, "ready") == "1", "offline, a reload starts the program")
        last = systems[-1]
        href = driver.find_element(By.CSS_SELECTOR,
                                   "#gallery-list a[data-system='%s']" % last["id"])
        bt.open_page(driver, href.get_attribute("href") + "&pace=max")
        rows = trajectory(driver).split("\n")[1:-1]
        bt.check(len(rows) == last["steps"],
                 "offline, the gallery link of %s runs its %d steps" % (last["name"], len(rows)))
    except Exception as e:  # a check that could not even be made fails the test
        bt.check(False, "the checks ran to the end (%s: %s)" % (type(e).__name__, e))
    finally:
        for d in drivers:
            d.quit()
        if server is not None:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("lab share: %d passed, %d failed" % (bt.passed, bt.failed))
    return 1 if bt.failed else 0


if __name__ == "__main__":
    sys.exit(main())
