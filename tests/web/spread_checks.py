"""Many starts at once (#spread) and how fast they separate (#separation), in the browser of
tests/web/browser_test.py (which runs these checks with its own helpers, passed in as t):

- a spread of 8 starts made with the lab's fields and its button: its rows (the CSV it writes
  from the runs shown) are the native program's --trajectory rows of one session that types
  those 8 starts at i and runs each, byte for byte; the 3-D view holds the 8 runs; #separation
  states a slope, labelled as the largest Lyapunov exponent, near that of the Lorenz system;
- after a run of other settings (a link's), a spread takes that run's settings: again the
  native rows of those settings and starts;
- a start whose run ends the program (a division by zero) keeps its rows up to the fault and
  the spread goes on with the other starts, each the native program's run of that start.
"""

import hashlib
import os
import subprocess

from selenium.webdriver.common.by import By

LAB_READY = "return document.getElementById('lab').dataset.ready === '1'"

# The CSV of the spread shown, its length, its SHA-256 and the starts, from the page.
SPREAD_CSV = """
    const done = arguments[0];
    const lab = window.euler3dLab;
    lab.spread.csv().then(async text => {
      const bytes = new TextEncoder().encode(text);
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      done([bytes.length, Array.from(digest, b => b.toString(16).padStart(2, '0')).join(''),
            lab.spread.last.runs.map(r => [r.start, r.rows, r.status])]);
    }, e => done(String(e)));"""


def native_rows(binary, settings, starts, work):
    """The native program's --trajectory of one session with these settings (command-line
    options) that types each start at i and runs it; its status too."""
    csv = os.path.join(work, "spread-native.csv")
    keys = "".join("i%s\n%s\n%s\ng\n" % tuple(start.split(",")) for start in starts) + "q"
    done = subprocess.run([binary, "--headless", "--trajectory", csv] + settings + ["--keys", keys],
                          capture_output=True, timeout=120,
                          env=dict(os.environ, DISPLAY="", WAYLAND_DISPLAY=""))
    with open(csv, "rb") as f:
        return f.read(), done.returncode


def spread_reply(t, driver, count):
    """Waits for the spread of count starts the button started; its CSV's length and digest and
    its starts."""
    t.wait_for(driver, "return document.getElementById('spread').dataset.starts === '%d'" % count,
               "the spread of %d starts" % count)
    driver.set_script_timeout(t.WAIT_S)
    return driver.execute_async_script(SPREAD_CSV)


def press_spread(t, driver, count, epsilon):
    driver.execute_script("""
        document.getElementById('spread').dataset.starts = '';
        document.getElementById('spread-count').value = arguments[0];
        document.getElementById('spread-epsilon').value = arguments[1];""", str(count), epsilon)
    t.click(driver, "spread-go")


def same_rows(t, binary, settings, reply, work, what):
    length, digest, starts = reply
    native, status = native_rows(binary, settings, [s for s, _, _ in starts], work)
    t.check(len(native) == length and hashlib.sha256(native).hexdigest() == digest,
            "%s: the rows behind the spread of %d starts (%d bytes) are the native --trajectory "
            "of those starts (%d bytes, status %d)" % (what, len(starts), length, len(native),
                                                       status))
    return status


def desktop(t, driver, base, binary, work, downloads):
    # The default settings, 8 starts at 1e-5, from the lab's own fields and button.
    t.open_page(driver, base)
    t.wait_for(driver, LAB_READY, "the lab")
    press_spread(t, driver, 8, "1e-5")
    reply = spread_reply(t, driver, 8)
    starts = reply[2]
    t.check(len(starts) == 8 and starts[0][0] == "1,1,-50" and
            all(rows == 8000 and status == 0 for _, rows, status in starts) and
            len(set(s for s, _, _ in starts)) == 8,
            "8 starts of 8000 steps, the first the initial point: %s" % [s for s, _, _ in starts])
    same_rows(t, binary, [], reply, work, "default settings")
    shown = driver.execute_script(
        "const g = euler3dLab.view3d.extra.get('spread'); return g ? g.children.length : 0")
    t.check(shown == 8, "the 3-D view holds the spread's %d runs" % shown)
    slope = driver.execute_script("return document.getElementById('separation').dataset.slope")
    text = driver.find_element(By.ID, "separation-slope").text
    t.check(slope is not None and 0.6 < float(slope) < 1.2 and
            text.startswith("Largest Lyapunov exponent of this Euler map at H = 0.005: "),
            "#separation states the slope %s: %r" % (slope, text))
    plotted = driver.execute_script(
        "return document.querySelectorAll('#separation .uplot canvas').length")
    t.check(plotted >= 1, "#separation plots the distance against t")

    # A link's settings, run on the screen; the spread takes the settings of that run.
    t.open_page(driver, base + "#formulas=y,0-x,0&start=50,0,0&steps=3000&keys=g&pace=max")
    t.wait_for(driver, LAB_READY, "the lab")
    t.wait_for(driver, "return euler3dLab.store.latest() && euler3dLab.store.latest().ending === 'finished'",
               "the link's run")
    press_spread(t, driver, 4, "0.5")
    reply = spread_reply(t, driver, 4)
    t.check(reply[2][0][0] == "50,0,0", "the spread starts from the run's initial point %s" % reply[2][0][0])
    same_rows(t, binary, ["--formulas", "y", "0-x", "0", "--start", "50,0,0", "--steps", "3000"],
              reply, work, "the settings of the latest run")

    # A start that divides by zero ends its run there; the spread goes on with the others.
    t.open_page(driver, base + "#formulas=x/z,0,0&start=1,1,0&steps=500")
    t.wait_for(driver, LAB_READY, "the lab")
    press_spread(t, driver, 3, "0.25")
    reply = spread_reply(t, driver, 3)
    starts = reply[2]
    t.check(starts[0][2] == 131 and starts[0][1] == 0 and all(s == 0 for _, _, s in starts[1:]),
            "the first start ended the program with a division by zero, the others ran: %s" % starts)
    # The native program ends at that fault: the others are each a session of their own.
    first, status = native_rows(binary, ["--formulas", "x/z", "0", "0", "--start", "1,1,0",
                                         "--steps", "500"], [starts[0][0]], work)
    t.check(status == 131, "the native program ends with status %d there" % status)
    rest, _ = native_rows(binary, ["--formulas", "x/z", "0", "0", "--start", "1,1,0", "--steps",
                                   "500"], [s for s, _, _ in starts[1:]], work)
    # In the spread the others are runs 2 and 3; natively they are runs 1 and 2 of their session.
    header, _, body = rest.partition(b"\n")
    renumbered = header + b"\n" + b"".join(
        (b"%d" % (int(row.split(b",", 1)[0]) + 1)) + b"," + row.split(b",", 1)[1] + b"\n"
        for row in body.splitlines())
    expected = first + renumbered[len(header) + 1:]
    t.check(len(expected) == reply[0] and hashlib.sha256(expected).hexdigest() == reply[1],
            "the rows of the spread with a fault are the native runs of its starts (%d bytes)"
            % reply[0])
    t.check(not t.severe_logs(driver), "no errors in the browser's console")
