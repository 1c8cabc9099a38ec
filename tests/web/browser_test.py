#!/usr/bin/env python3
"""The web page in a real browser (Debian's chromium, headless, through chromedriver), served
on 127.0.0.1, checked against the native program's headless snapshots:

- the menu comes within a second; after g and the paced run the canvas equals the native
  snapshot of the same keys, scaled to the canvas's size;
- the pictures it saves (640 x 350 and 1280 x 960) are the native snapshots, byte for byte;
- a key 0.5 s into a run stops it part-way; the session's link replays it, and the trajectory
  it downloads is the native --trajectory of those keys;
- a setup link draws its plot (the circle F1 = y, F2 = 0-x from x = 50);
- a division by zero leaves the screen and a line naming the fault and where it came from;
- Pause (the button or the key) holds a run, which then goes on at its pace;
- a bad fragment gets its message and the program still starts;
- the explorer: a formula read otherwise than usual gets its note under the screen (a note,
  not the fault's line), the frame's corners come in the line below it, Start over keeps the settings and
  opens the formulas, Fit keeps the formulas in a window that fits them, and the page's
  JavaScript has the formula check and the fit as functions;
- with a touch screen and no keyboard (mobile emulation) the page's keys and the device's text
  input type a setup, and g draws it;
- composed and dead-key text is typed once; the link's field, reload, find, paste and Tab are
  the browser's; a paste types at a prompt; Ctrl+Pause and the Break button break;
- 20 quick saves give 20 files of distinct names; the fault's line survives "Copy link";
  "Start again" drops the keys; a page opened as a file says how to serve it;
- a 100 KB key script never blocks the page for more than 100 ms;
- 200 runs of 32767 steps keep the program's memory under 64 MB, the kept runs and their CSV
  are the native rows; memory that runs out ends with the program's message;
- a phone's screen takes the width upright, the height sideways, and full screen keeps the keys;
- the lab beside the screen (tests/web/lab_checks.py);
- many starts at once and their separation (tests/web/spread_checks.py).

Usage: tests/web/browser_test.py PAGE_DIR NATIVE_BINARY
"""

import base64
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import lab_checks
import spread_checks

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
WAIT_S = 30
# The rows of the kept runs so far.
COUNT_ROWS = "return Module.euler3dRuns().reduce((n, run) => n + run.rows, 0);"

passed = 0
failed = 0


def check(condition, what):
    global passed, failed
    if condition:
        passed += 1
        print("ok   " + what)
    else:
        failed += 1
        print("FAIL " + what)
    return condition


# --- PNG decoding (zlib only), to compare pictures by their pixels --------------------------

def decode_png(data):
    """Width, height and the RGB bytes of a PNG file (bit depths 1 to 8, no interlace)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    pos = 8
    idat = b""
    palette = None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert interlace == 0
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color]
    bits = depth * channels
    stride = (width * bits + 7) // 8
    step = max(1, bits // 8)
    raw = zlib.decompress(idat)
    rows = []
    prev = bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = prev[i]
            c = prev[i - step] if i >= step else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    rgb = bytearray()
    for line in rows:
        if color == 2 and depth == 8:
            rgb += line
        elif color == 6 and depth == 8:
            for x in range(width):
                rgb += line[x * 4:x * 4 + 3]
        elif color == 3:
            per = 8 // depth
            for x in range(width):
                v = (line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1)
                rgb += palette[v * 3:v * 3 + 3]
        else:
            raise AssertionError("colour type %d depth %d" % (color, depth))
    return width, height, bytes(rgb)


# --- The native program ------------------------------------------------------------------------

def native_run(binary, keys, work, size=None, trajectory=False, args=()):
    """The last snapshot (PNG bytes) of a native headless run of these keys (after the
    settings of args), and its trajectory file's bytes when asked."""
    shots = tempfile.mkdtemp(dir=work)
    command = [binary, "--headless", *args, "--keys", keys, "--snapshots", shots]
    if size:
        command += ["--snapshot-size", "%dx%d" % size]
    csv = shots + ".csv"  # beside the snapshot folder: the program keeps it out of there
    if trajectory:
        command += ["--trajectory", csv]
    subprocess.run(command, capture_output=True, timeout=60,
                   env=dict(os.environ, DISPLAY="", WAYLAND_DISPLAY=""))
    pictures = sorted(f for f in os.listdir(shots) if f.endswith(".png"))
    with open(os.path.join(shots, pictures[-1]), "rb") as f:
        picture = f.read()
    rows = None
    if trajectory:
        with open(csv, "rb") as f:
            rows = f.read()
    return picture, rows


# --- The browser ---------------------------------------------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The page served on 127.0.0.1:port, quietly, until the server is ended; wait_served waits a few
# seconds at most for it to take connections.
def serve(page, port):
    return subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind",
                             "127.0.0.1", "--directory", page],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_served(port):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)


def browser(downloads, mobile=False, size=(412, 860)):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + tempfile.mkdtemp(prefix="chromium-"),
                 "--window-size=820,900", "--enable-unsafe-swiftshader"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    if mobile:
        options.add_experimental_option("mobileEmulation", {
            "deviceMetrics": {"width": size[0], "height": size[1], "pixelRatio": 2.0,
                              "touch": True},
            "userAgent": "Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 "
                         "(KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36"})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": downloads})
    return driver


def wait_for(driver, script, what, timeout=WAIT_S):
    end = time.time() + timeout
    while time.time() < end:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


def body(driver, name):
    return driver.execute_script("return document.body.dataset[arguments[0]] || ''", name)


# The page's script runs only while the program waits or yields, so a key wait it sees is a
# real one: the keys of a link's script are typed without one.
WAITING = "return document.body.dataset.input === '0' && document.body.dataset.keyWaits"


def open_page(driver, url, timeout=WAIT_S):
    """Opens the page and waits until the program waits for a key (after a link's keys)."""
    driver.get("about:blank")
    driver.get(url)
    return wait_for(driver, WAITING, "the first key wait", timeout)


def after_key_wait(driver, waits, what):
    """Waits until the program waits for a key again after key wait number waits."""
    wait_for(driver, WAITING + " !== '%s'" % waits, what)


def canvas_pixels(driver):
    """Width, height and RGB bytes of the canvas."""
    width, height, data = driver.execute_script("""
        const c = document.getElementById('screen');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let s = '';
        for (let i = 0; i < d.length; i += 4)
          s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
        return [c.width, c.height, btoa(s)];""")
    return width, height, base64.b64decode(data)


def downloaded(folder, suffix, before, settle=0.2):
    end = time.time() + WAIT_S
    while time.time() < end:
        names = [n for n in os.listdir(folder) if n.endswith(suffix) and n not in before]
        if names:
            path = os.path.join(folder, names[0])
            time.sleep(settle)
            with open(path, "rb") as f:
                return f.read()
        time.sleep(0.05)
    raise AssertionError("no download ending in " + suffix)


def click(driver, element_id):
    driver.find_element(By.ID, element_id).click()


def same_canvas(driver, binary, keys, work, what, args=()):
    width, height, pixels = canvas_pixels(driver)
    picture, _ = native_run(binary, keys, work, size=(width, height), args=args)
    w, h, rgb = decode_png(picture)
    shown = repr(keys) if len(keys) < 80 else "%d keys" % len(keys)
    return check((w, h) == (width, height) and rgb == pixels,
                 "%s: the %dx%d canvas equals the native snapshot of %s" % (
                     what, width, height, shown))


def severe_logs(driver):
    logs = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
    for e in logs:
        print("     console: " + e["message"])
    return logs


def desktop_checks(driver, base, binary, work, downloads):
    # The menu within a second; the default plot, paced, equals the native run.
    waits = open_page(driver, base)
    menu_ms = int(body(driver, "menuAt") or 0)
    check(menu_ms < 1000, "the menu shows %d ms after the page is opened" % menu_ms)
    ActionChains(driver).send_keys("g").perform()
    run_started = time.time()
    after_key_wait(driver, waits, "the default plot")
    seconds = time.time() - run_started
    check(1.7 < seconds < 4.0, "the default plot's 8000 steps took %.2f s at 4000 a second" % seconds)
    same_canvas(driver, binary, "g", work, "default plot")

    # The pictures it saves are the native snapshots, byte for byte.
    before = set(os.listdir(downloads))
    click(driver, "png-exact")
    exact = downloaded(downloads, "-640x350.png", before)
    native_exact, _ = native_run(binary, "g", work)
    check(exact == native_exact, "the saved 640x350 PNG is the native snapshot (%d bytes)" % len(exact))
    before = set(os.listdir(downloads))
    click(driver, "png-large")
    large = downloaded(downloads, "-1280x960.png", before)
    native_large, _ = native_run(binary, "g", work, size=(1280, 960))
    check(large == native_large, "the saved 1280x960 PNG is the native snapshot (%d bytes)" % len(large))
    check(not severe_logs(driver), "no errors in the browser's console")

    # A key 0.5 s into the run stops it part-way (the key then leaves "Press Enter" for the
    # menu); the link of the session replays it; the trajectory is the native one.
    waits = open_page(driver, base)
    ActionChains(driver).send_keys("g").perform()
    wait_for(driver, "return document.body.dataset.input === '2'", "the run")
    time.sleep(0.5)
    ActionChains(driver).send_keys("x").perform()
    after_key_wait(driver, waits, "the stopped run")
    before = set(os.listdir(downloads))
    click(driver, "trajectory")
    rows = downloaded(downloads, "-trajectory.csv", before)
    steps = rows.count(b"\n") - 1
    check(1000 < steps < 4000, "a key 0.5 s into the run stopped it after %d of 8000 steps" % steps)
    click(driver, "copy-link")
    link = wait_for(driver, "return document.getElementById('link').value", "the link")
    keys = urllib.parse.unquote(urllib.parse.urlparse(link).fragment.partition("keys=")[2])
    check(keys.startswith("g{during ") and keys.endswith("}x"), "the link's keys are %r" % keys)
    _, native_rows = native_run(binary, keys, work, trajectory=True)
    check(rows == native_rows, "the downloaded trajectory is the native --trajectory of %r" % keys)
    open_page(driver, link)
    before = set(os.listdir(downloads))
    click(driver, "trajectory")
    check(downloaded(downloads, "-trajectory.csv", before) == native_rows,
          "the link, opened, replays the session: the same trajectory")

    # Pause holds a run (no more rows come), and Go on lets it finish at its pace, without
    # making up for the time it was held. The Pause key does the same, and the key that ends
    # its pause only ends it.
    for how in ("button", "key"):
        waits = open_page(driver, base)
        ActionChains(driver).send_keys("g").perform()
        wait_for(driver, "return document.body.dataset.input === '2'", "the run")
        time.sleep(0.3)
        if how == "button":
            click(driver, "pause")
        else:
            ActionChains(driver).send_keys(Keys.PAUSE).perform()
        wait_for(driver, "return document.body.dataset.paused === '1'", "the pause")
        time.sleep(0.1)
        held = driver.execute_script(COUNT_ROWS)
        time.sleep(0.5)
        still = driver.execute_script(COUNT_ROWS)
        check(0 < held == still < 8000,
              "Pause (the %s) holds the run at step %d (%d after 0.5 s)" % (how, held, still))
        resumed = time.time()
        if how == "button":
            click(driver, "pause")
        else:
            ActionChains(driver).send_keys("x").perform()
        after_key_wait(driver, waits, "the run after the pause")
        seconds = time.time() - resumed
        rows = driver.execute_script(COUNT_ROWS)
        due = (8000 - held) / 4000
        check(rows == 8000 and seconds > 0.9 * due,
              "after the pause the run finishes its 8000 steps at its pace: %.2f s for %d steps"
              " (%.2f s due)" % (seconds, 8000 - held, due))
    click(driver, "copy-link")
    link = wait_for(driver, "return document.getElementById('link').value", "the link")
    keys = urllib.parse.unquote(urllib.parse.urlparse(link).fragment.partition("keys=")[2])
    check(keys == "g", "the key that ended the pause was not typed: the link's keys are %r" % keys)

    # Function and cursor keys reach the program as extended keys (the link records them).
    waits = open_page(driver, base)
    ActionChains(driver).send_keys(Keys.F1, Keys.ARROW_UP, Keys.PAGE_DOWN, Keys.DELETE,
                                   Keys.ESCAPE).perform()
    wait_for(driver, WAITING + " === '%d'" % (int(waits) + 5), "five key reads")
    click(driver, "copy-link")
    link = wait_for(driver, "return document.getElementById('link').value", "the link")
    keys = urllib.parse.unquote(urllib.parse.urlparse(link).fragment.partition("keys=")[2])
    check(keys == "{F1}{Up}{PgDn}{Del}{Esc}", "extended keys reach the program: %r" % keys)

    # A setup link draws its plot.
    open_page(driver, base + "#formulas=y,0-x,0&start=50,0,0&keys=g&pace=max")
    same_canvas(driver, binary, "fy{Enter}0-x{Enter}0{Enter}i50{Enter}0{Enter}0{Enter}g", work,
                "setup link")

    # A division by zero: the screen stays, a line names the fault.
    driver.get("about:blank")
    driver.get(base + "#formulas=1/y,0,0&start=1,0,0&keys=g&pace=max")
    wait_for(driver, "return document.body.dataset.status === '131'", "the fault")
    line = driver.find_element(By.ID, "line").text
    check(line == "euler3d: run-time error M6103, divide by 0, status 131; in run 1, step 0, "
          "from the point (1, 0, 0), evaluating F1 = 1/y", "a division by zero shows %r" % line)
    same_canvas(driver, binary, "f1/y{Enter}0{Enter}0{Enter}i1{Enter}0{Enter}0{Enter}g", work,
                "fault")

    # A bad fragment gets its message, and the program starts all the same.
    open_page(driver, base + "#steps=abc&keys=g")
    line = driver.find_element(By.ID, "line").text
    check("steps needs a whole number" in line and line.startswith("This link's setup was not used"),
          "a bad fragment shows %r" % line)
    check(not severe_logs(driver), "no errors in the browser's console")


def link_keys(driver):
    """The keys of the session's link, as the page gives it."""
    driver.execute_script("document.getElementById('link').value = ''")
    click(driver, "copy-link")
    link = wait_for(driver, "return document.getElementById('link').value", "the link")
    return urllib.parse.unquote(urllib.parse.urlparse(link).fragment.partition("keys=")[2])


def cdp(driver, command, **params):
    return driver.execute_cdp_cmd(command, params)


def typing_checks(driver, base):
    """Keys as a browser's user expects them: composed text typed once, the page's own fields
    and the browser's own keys left to the browser, a paste typed at a prompt."""
    # An input method composes "0-x" and commits it; a dead key composes "^" into "x^2".
    waits = open_page(driver, base)
    click(driver, "screen")  # the screen's text field has the focus, as after a click
    ActionChains(driver).send_keys("f").perform()
    wait_for(driver, "return document.body.dataset.input === '1'", "the F1 prompt")
    for text in ("0", "0-", "0-x"):
        cdp(driver, "Input.imeSetComposition", text=text, selectionStart=len(text),
            selectionEnd=len(text))
    cdp(driver, "Input.insertText", text="0-x")
    ActionChains(driver).send_keys(Keys.ENTER, "x").perform()
    cdp(driver, "Input.dispatchKeyEvent", type="rawKeyDown", key="Dead", code="BracketLeft",
        windowsVirtualKeyCode=229)
    cdp(driver, "Input.imeSetComposition", text="^", selectionStart=1, selectionEnd=1)
    cdp(driver, "Input.insertText", text="^")
    ActionChains(driver).send_keys("2", Keys.ENTER).perform()
    cdp(driver, "Input.insertText", text="0")  # a touch keyboard's text, no composition
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    after_key_wait(driver, waits, "the menu after the formulas")
    keys = link_keys(driver)
    check(keys == "f0-x\nx^2\n0\n", "composed and dead-key text is typed once: %r" % keys)

    # The link's field is the browser's: Ctrl+A selects it, Ctrl+C copies it, the program
    # does not end, and its link has no break in it.
    field = driver.find_element(By.ID, "link")
    field.click()
    ActionChains(driver).key_down(Keys.CONTROL).send_keys("a").key_up(Keys.CONTROL).perform()
    selected = driver.execute_script(
        "const f = document.getElementById('link');"
        "return f.selectionStart === 0 && f.selectionEnd === f.value.length && f.value.length > 0")
    ActionChains(driver).key_down(Keys.CONTROL).send_keys("c").key_up(Keys.CONTROL).perform()
    time.sleep(0.3)
    status = body(driver, "status")
    check(selected and status == "" and link_keys(driver) == keys,
          "Ctrl+A selects the link's field (%s), Ctrl+C there leaves the program (status %r)"
          % (selected, status))

    # The browser keeps its keys: the page neither takes them nor types them.
    open_page(driver, base)
    kept = driver.execute_script("""
        const keys = [['r', {ctrlKey: true}], ['F5', {}], ['F12', {}], ['I', {ctrlKey: true,
          shiftKey: true}], ['l', {ctrlKey: true}], ['F11', {}], ['ArrowLeft', {altKey: true}],
          ['f', {ctrlKey: true}], ['p', {ctrlKey: true}], ['v', {ctrlKey: true}], ['Tab', {}]];
        document.activeElement.blur();
        return keys.map(([key, mods]) => {
          const e = new KeyboardEvent('keydown', Object.assign({key: key, bubbles: true,
                                                                cancelable: true}, mods));
          document.body.dispatchEvent(e);
          return [key, JSON.stringify(mods), e.defaultPrevented];
        }).filter(k => k[2]);""")
    check(kept == [] and link_keys(driver) == "",
          "the browser keeps reload, developer tools, find, address bar, back, paste and Tab"
          " (taken: %r)" % kept)
    driver.execute_script("document.activeElement.blur()")
    ActionChains(driver).send_keys(Keys.TAB).perform()
    focused = driver.execute_script("return document.activeElement.tagName")
    check(focused not in ("BODY", "INPUT"), "Tab moves the focus on the page (to a %s)" % focused)

    # A paste at a prompt types the pasted text (line ends as Enter).
    waits = body(driver, "keyWaits")
    driver.execute_script("document.activeElement.blur()")
    ActionChains(driver).send_keys("t").perform()
    wait_for(driver, "return document.body.dataset.input === '1'", "the title prompt")
    driver.execute_script("""
        const data = new DataTransfer();
        data.setData('text/plain', 'Pasted title\\n');
        document.body.dispatchEvent(new ClipboardEvent('paste', {clipboardData: data,
                                                                  bubbles: true,
                                                                  cancelable: true}));""")
    after_key_wait(driver, waits, "the menu after the paste")
    keys = link_keys(driver)
    check(keys.endswith("tPasted title\n"), "a paste at a prompt types it: %r" % keys)

    # A touch keyboard's Backspace and Enter arrive as edits of the text field.
    waits = body(driver, "keyWaits")
    ActionChains(driver).send_keys("t").perform()
    wait_for(driver, "return document.body.dataset.input === '1'", "the title prompt")
    driver.execute_script("""
        const typing = document.getElementById('typing');
        typing.focus();
        for (const kind of ['deleteContentBackward', 'insertLineBreak'])
          typing.dispatchEvent(new InputEvent('beforeinput', {inputType: kind, bubbles: true,
                                                              cancelable: true}));""")
    after_key_wait(driver, waits, "the menu after the edits")
    keys = link_keys(driver)
    check(keys.endswith("t{Backspace}\n"), "a touch keyboard's Backspace and Enter: %r" % keys)

    # Break has gestures of its own: Ctrl+Pause (Ctrl+Break) and the page's button.
    for how in ("ctrl+pause", "button"):
        open_page(driver, base)
        if how == "button":
            click(driver, "break")
        else:
            ActionChains(driver).key_down(Keys.CONTROL).send_keys(Keys.PAUSE).key_up(
                Keys.CONTROL).perform()
        try:
            status = wait_for(driver, "return document.body.dataset.status", "the break", 5)
        except AssertionError:
            status = ""
        check(status == "130", "%s is the break key: status %r" % (how, status))


def long_session_checks(driver, base, binary, work, downloads):
    """Bounded memory over 200 long runs, the kept runs and their CSV, and the ending when
    memory runs out."""
    runs = 200
    # The lab draws the runs as they come, which in software rendering takes most of the time.
    open_page(driver, base + "#steps=32767&pace=max&keys=" + "g" * runs, 4 * WAIT_S)
    memory = driver.execute_script("return HEAPU8.buffer.byteLength")
    kept = driver.execute_script("return Module.euler3dRuns()")
    check(memory < 64 << 20, "after %d runs of 32767 steps the program's memory is %.1f MB"
          % (runs, memory / 2 ** 20))
    numbers = [r["number"] for r in kept]
    check(numbers == list(range(runs - 31, runs + 1)) and
          all(r["rows"] == 32767 and r["ending"] == "finished" and r["steps"] == 32767
              for r in kept),
          "the page keeps the last 32 runs, each of its 32767 rows, finished (%d kept: %r...)"
          % (len(kept), numbers[:3]))
    note = driver.find_element(By.ID, "note").text
    check("last 32 runs" in note, "the page says it keeps the last runs: %r" % note)
    before = set(os.listdir(downloads))
    click(driver, "trajectory")
    rows = downloaded(downloads, "-trajectory.csv", before, settle=2.0).split(b"\n")
    _, native = native_run(binary, "s32767\n0.005\ng", work, trajectory=True)
    native = native.split(b"\n")
    last = [r.partition(b",")[2] for r in rows[1 + 31 * 32767:1 + 32 * 32767]]
    check(rows[0] == native[0] and len(rows) == 2 + 32 * 32767 and
          rows[1].startswith(b"%d,0," % (runs - 31)) and
          last == [r.partition(b",")[2] for r in native[1:32768]],
          "the CSV of the kept runs downloads: %d rows, the last run's as the native run's"
          % (len(rows) - 2))
    # The lab's view of a run: its rows as numbers, the same as the CSV's.
    sample = driver.execute_script("""
        const runs = Module.euler3dRuns();
        const rows = Module.euler3dRunRows(runs[31].id, 32760);
        return [rows.x.length, Array.from(rows.x), Array.from(rows.px)];""")
    tail = [r.split(b",") for r in native[32761:32768]]
    check(sample[0] == 7 and
          [struct.pack("<f", v) for v in sample[1]] == [struct.pack("<f", float(r[3])) for r in tail]
          and sample[2] == [int(r[6]) if r[6] else 0 for r in tail],
          "a kept run's rows read as numbers are the CSV's")

    # Memory that runs out: in the system's own heap "Insufficient memory!" (status 1), for
    # anything else the host's "out of memory" (status 71); a line says so either way.
    # The system's own heap has its message tested natively; the host's is tested here.
    for keys, status, message in (("g", "71", "euler3d: out of memory"),):
        open_page(driver, base + "#pace=max&keys=" + keys)
        driver.execute_script("""
            window.eaten = [];
            for (let size = 64 << 20; size >= 64; size >>= 1)
              for (let p; (p = _malloc(size)) !== 0;) window.eaten.push(p);""")
        ActionChains(driver).send_keys("g").perform()
        try:
            ended = wait_for(driver, "return document.body.dataset.status", "the ending", 10)
        except AssertionError:
            ended = ""
        line = driver.find_element(By.ID, "line").text
        again = driver.find_element(By.ID, "again").is_displayed()
        check(ended == status and message in line and again,
              "memory that runs out ends with status %r (%r) and offers Start again"
              % (ended, line))


def abort_checks(driver, base):
    """An abort of any kind leaves a line under the screen and Start again."""
    open_page(driver, base + "#steps=300&keys=g&pace=max")
    driver.execute_script("try { abort('forced by the test'); } catch (e) {}")
    line = driver.find_element(By.ID, "line").text
    check("forced by the test" in line and driver.find_element(By.ID, "again").is_displayed(),
          "an abort shows %r and offers Start again" % line)
    click(driver, "again")
    wait_for(driver, WAITING, "the menu after Start again")
    fragment = urllib.parse.urlparse(driver.current_url).fragment
    check(fragment == "steps=300&pace=max", "Start again after the abort: #%s" % fragment)


def script_checks(driver, base, binary, work):
    """A long key script never freezes the page, and its last screen is the native one."""
    # The long tasks the browser reports, and the longest gap between the ticks of a 10 ms
    # timer from the page's start (a frozen page holds its timers back), while the script
    # types: until the program first waits for a key (the lab loads after that, once).
    cdp(driver, "Page.addScriptToEvaluateOnNewDocument", source="""
        window.longTasks = [];
        new PerformanceObserver(list => {
          for (const e of list.getEntries())
            window.longTasks.push([Math.round(e.startTime), Math.round(e.duration)]);
        }).observe({entryTypes: ['longtask']});
        window.gaps = [];
        let last = performance.now();
        setInterval(() => {
          const now = performance.now();
          if (now - last > 30) window.gaps.push([Math.round(last), Math.round(now)]);
          last = now;
        }, 10);""")
    unit = "v1\\n"
    script = unit * (100000 // len(unit)) + "g"
    open_page(driver, base + "#pace=max&keys=" + urllib.parse.quote(script, safe=""))
    tasks, gaps, typed = driver.execute_script(
        "return [window.longTasks, window.gaps, Number(document.body.dataset.menuAt)]")
    longest = max([length for start, length in tasks if start < typed] or [0])
    gap = max([end - start for start, end in gaps if start < typed] or [0])
    # The timer's own lateness (the browser's scheduling of timers beside the program's
    # breaths, the page's start) is allowed for; a frozen page holds it back for seconds.
    check(typed > 0 and longest <= 100 and gap <= 250,
          "a %d KB key script blocks the page for at most %d ms at a time, a 10 ms timer waits"
          " at most %d ms (%.1f s from the page's start to its plot)"
          % (len(script) // 1000, longest, gap, typed / 1000))
    # Each repetition leaves the same settings: the screen is that of one (the native program
    # would save a picture at each of the script's key reads).
    same_canvas(driver, binary, unit + "g", work, "the long script's plot")


def file_checks(driver, base, downloads):
    """Quick saves, notes beside the fault's line, Start again, and a page that cannot load."""
    open_page(driver, base)
    before = set(os.listdir(downloads))
    driver.execute_script("""
        for (let i = 0; i < 20; ++i)
          setTimeout(() => document.getElementById('png-exact').click(), 20 * i);""")
    end = time.time() + WAIT_S
    names = []
    while time.time() < end:
        names = [n for n in os.listdir(downloads) if n not in before and n.endswith(".png")]
        if len(names) >= 20:
            break
        time.sleep(0.1)
    time.sleep(0.5)
    names = [n for n in os.listdir(downloads) if n not in before and n.endswith(".png")]
    numbered = all(re.fullmatch(r"euler3d-\d{8}-\d{6}(-\d+)?-640x350\.png", n) for n in names)
    check(len(names) == 20 and numbered,
          "20 quick saves give 20 files with names of their own: %d, %r" % (len(names),
                                                                           sorted(names)[:3]))

    # The fault's line stays when a note comes; Start again keeps the settings, not the keys.
    fault = base + "#formulas=1/y,0,0&start=1,0,0&keys=g&pace=max"
    driver.get("about:blank")
    driver.get(fault)
    wait_for(driver, "return document.body.dataset.status === '131'", "the fault")
    line = driver.find_element(By.ID, "line").text
    click(driver, "copy-link")
    note = wait_for(driver, "const n = document.getElementById('note');"
                    "return !n.hidden && n.textContent", "the note")
    link_shown = driver.execute_script("""
        const r = document.getElementById('link').getBoundingClientRect();
        return r.top >= 0 && r.bottom <= window.innerHeight;""")
    check(driver.find_element(By.ID, "line").text == line and "M6103" in line and
          "link" in note and link_shown,
          "the fault's line survives Copy link (%r), whose note (%r) and field show" % (line, note))
    click(driver, "again")
    wait_for(driver, WAITING, "the menu after Start again")
    fragment = urllib.parse.unquote(urllib.parse.urlparse(driver.current_url).fragment)
    check(body(driver, "status") == "" and "1/y" in fragment and "keys=" not in fragment,
          "Start again keeps the settings and leaves the keys: #%s" % fragment)
    check(not driver.find_element(By.ID, "loading").is_displayed(),
          "the loading line goes when the menu shows")

    # The Pause mark is on the page.
    click(driver, "pause")
    wait_for(driver, "return document.body.dataset.paused === '1'", "the pause")
    shown = driver.find_element(By.ID, "paused-mark").is_displayed()
    click(driver, "pause")
    check(shown, "a pause shows its mark on the page")


def failed_load_checks(driver, page):
    """A page opened as a file says what failed and how to serve it."""
    driver.get("file://" + os.path.join(page, "index.html"))
    try:
        wait_for(driver, "return document.body.dataset.failed", "the failure", 10)
    except AssertionError:
        pass
    line = driver.find_element(By.ID, "line").text if driver.find_elements(By.ID, "line") else ""
    check("http.server" in line, "a page opened as a file says how to serve it: %r" % line)
    # The loads a file's page is refused are its console's errors, not those of the checks after.
    driver.get_log("browser")


def phone_checks(driver, base, width, height, what):
    """A phone's screen: the whole width upright, the whole height held sideways."""
    open_page(driver, base)
    time.sleep(0.3)
    w, h = driver.execute_script("""
        const r = document.getElementById('screen').getBoundingClientRect();
        return [Math.round(r.width), Math.round(r.height)];""")
    want = (height * 4 // 3, height) if width > height else (width, width * 3 // 4)
    check(abs(w - want[0]) <= 2 and abs(h - want[1]) <= 2,
          "%s %dx%d: the screen is %dx%d CSS pixels (%dx%d wanted)"
          % (what, width, height, w, h, want[0], want[1]))
    zoom = driver.execute_script("""
        const viewport = document.querySelector('meta[name=viewport]').content;
        return [getComputedStyle(document.getElementById('screen')).touchAction,
                /user-scalable *= *no|maximum-scale *= *1(?![0-9.])/.test(viewport)];""")
    check((zoom[0] in ("auto", "manipulation") or "pinch-zoom" in zoom[0]) and not zoom[1],
          "%s: pinches zoom the screen (touch-action %s)" % (what, zoom[0]))
    keys = driver.find_element(By.ID, "touch-keys")
    bottom = driver.execute_script(
        "return document.getElementById('touch-keys').getBoundingClientRect().bottom")
    check(keys.is_displayed() and (width < height or bottom <= height),
          "%s: the touch keys show (their bottom at %d)" % (what, bottom))
    # Full screen keeps the keys and the buttons.
    click(driver, "fullscreen")
    try:
        full = wait_for(driver, """
            const f = document.fullscreenElement;
            return f && f.contains(document.getElementById('touch-keys')) &&
                   f.contains(document.getElementById('pause')) &&
                   document.getElementById('touch-keys').offsetHeight > 0""", "full screen", 5)
    except AssertionError:
        full = False
    check(bool(full), "%s: full screen keeps the touch keys and the buttons" % what)
    driver.execute_script("if (document.fullscreenElement) document.exitFullscreen()")


def tap(driver, element):
    touch = PointerInput(interaction.POINTER_TOUCH, "finger")
    actions = ActionBuilder(driver, mouse=touch)
    actions.pointer_action.move_to(element).pointer_down().pointer_up()
    actions.perform()


def mobile_checks(driver, base, binary, work):
    waits = open_page(driver, base)
    keys_row = driver.find_element(By.ID, "touch-keys")
    check(keys_row.is_displayed(), "a touch screen shows the row of keys")

    def key(name):
        tap(driver, driver.find_element(By.CSS_SELECTOR, "#touch-keys button[data-key='%s']" % name))

    def line(text):
        # What the device's keyboard types arrives as text input, without key events.
        wait_for(driver, "return document.body.dataset.input === '1'", "a prompt")
        focused = driver.execute_script("return document.activeElement.id")
        driver.execute_cdp_cmd("Input.insertText", {"text": text})
        key("Enter")
        return focused

    key("f")
    focused = line("y")
    check(focused == "typing", "a prompt focuses the text field the device's keyboard types into")
    line("0-x")
    line("0")
    key("i")
    for number in ("50", "0", "0"):
        line(number)
    waits = wait_for(driver, WAITING, "the menu")
    key("g")
    wait_for(driver, "return document.body.dataset.input === '2'", "the run")
    after_key_wait(driver, waits, "the circle")
    same_canvas(driver, binary, "fy{Enter}0-x{Enter}0{Enter}i50{Enter}0{Enter}0{Enter}g", work,
                "touch keys")
    check(not severe_logs(driver), "no errors in the browser's console")


# A call of an exported function that takes and gives text.
CALL_TEXT = """
    const [name, ...args] = arguments;
    const held = args.map(a => {
      if (typeof a !== 'string') return a;
      const n = Module.lengthBytesUTF8(a) + 1, p = Module._malloc(n);
      Module.stringToUTF8(a, p, n);
      return p;
    });
    const text = Module.UTF8ToString(Module['_' + name](...held));
    held.forEach((p, i) => { if (typeof args[i] === 'string') Module._free(p); });
    return text;"""


def explorer_checks(driver, base):
    import json
    # A formula that the program reads otherwise than usual: a note under the screen, which
    # leaves the fault's line alone.
    open_page(driver, base + "#formulas=x%2B0.2y,y,z")
    note = wait_for(driver, "const n = document.getElementById('note');"
                    "return !n.hidden && n.textContent", "the note")
    line = driver.execute_script("const l = document.getElementById('line');"
                                 "return l.hidden ? '' : l.textContent")
    check(note == "F1 = x+0.2y is computed as (x + 0.2), not as usually read, (x + (0.2 * y)); "
          "type x+0.2*y for that" and line == "",
          "a formula read otherwise shows its note %r, not a fault's line %r" % (note, line))
    corners = wait_for(driver, "return document.getElementById('corners').textContent",
                       "the frame's corners")
    check(corners == "frame: x-y view: x from -61.06855 to 58.971775, y from -64.26136 to "
          "64.26136", "the frame's corners for half-widths 65: %r" % corners)
    # Start over: the settings kept (here N and the view), the formulas open.
    open_page(driver, base + "#steps=1234&view=2&formulas=y,0-x,0")
    click(driver, "start-over")
    wait_for(driver, "return location.hash.includes('steps=1234')", "the start over")
    open_page_again = wait_for(driver, WAITING, "the menu after the start over")
    fragment = driver.execute_script("return location.hash")
    check(open_page_again and "view=2" in fragment and "formulas" not in fragment,
          "Start over keeps the settings and opens the formulas: %s" % fragment)
    # Fit: the same formulas in a window that fits them (the circle of radius 50).
    open_page(driver, base + "#formulas=y,0-x,0&start=50,0,0&steps=2000")
    click(driver, "fit")
    wait_for(driver, "return location.hash.includes('formulas=')", "the fit")
    wait_for(driver, WAITING, "the menu after the fit")
    fragment = urllib.parse.unquote(driver.execute_script("return location.hash"))
    widths = fragment.partition("half-widths=")[2].partition("&")[0].split(",")
    check(len(widths) == 3 and 50 < float(widths[0]) < 60 and 50 < float(widths[1]) < 60,
          "Fit sets half-widths that hold the circle of radius 50: %s" % fragment)
    # The lab's functions.
    checked = json.loads(driver.execute_script(CALL_TEXT, "euler3d_check_formula",
                                               "0.2+z(x-5.7)"))
    check(checked["differs"] and checked["rewrite"] == "0.2+z*(x-5.7)" and
          checked["system"] == "(0.2 + z)" and checked["usual"] == "(0.2 + (z * (x - 5.7)))",
          "euler3d_check_formula gives %r" % checked)
    fit = json.loads(driver.execute_script(CALL_TEXT, "euler3d_fit", "y", "0-x", "0", 2000,
                                           0.005, 50, 0, 0, 1))
    check(50 < fit["max_x"] < 60 and fit["steps"] == 2000 and not fit["faulted"],
          "euler3d_fit gives %r" % fit)
    check(not severe_logs(driver), "no errors in the browser's console")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 64
    page = os.path.abspath(sys.argv[1])
    binary = os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="browser-test-")
    downloads = os.path.join(work, "downloads")
    os.mkdir(downloads)
    port = free_port()
    server = serve(page, port)
    base = "http://127.0.0.1:%d/index.html" % port
    drivers = []
    try:
        wait_served(port)
        desktop = browser(downloads)
        drivers.append(desktop)
        groups = [lambda: desktop_checks(desktop, base, binary, work, downloads),
                  lambda: explorer_checks(desktop, base),
                  lambda: typing_checks(desktop, base),
                  lambda: file_checks(desktop, base, downloads),
                  lambda: script_checks(desktop, base, binary, work),
                  lambda: long_session_checks(desktop, base, binary, work, downloads),
                  lambda: abort_checks(desktop, base),
                  lambda: failed_load_checks(desktop, page),
                  lambda: lab_checks.desktop(sys.modules[__name__], desktop, base, binary, work,
                                             downloads),
                  lambda: spread_checks.desktop(sys.modules[__name__], desktop, base, binary,
                                                work, downloads)]
        for group in groups:
            try:
                group()
            except Exception as e:  # a check that could not be made fails; the others go on
                check(False, "a group of checks ran to the end (%s: %s)" % (type(e).__name__, e))
        mobile = browser(downloads, mobile=True)
        drivers.append(mobile)
        mobile_checks(mobile, base, binary, work)
        lab_checks.mobile(sys.modules[__name__], mobile, base)
        for width, height, what in ((844, 390, "a phone held sideways"),
                                    (390, 844, "a phone held upright")):
            phone = browser(downloads, mobile=True, size=(width, height))
            drivers.append(phone)
            phone_checks(phone, base, width, height, what)
    except Exception as e:  # a check that could not even be made fails the test
        check(False, "the browser checks ran to the end (%s: %s)" % (type(e).__name__, e))
    finally:
        for d in drivers:
            d.quit()
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("browser: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
