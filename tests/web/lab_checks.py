"""The lab beside the page's screen, in the browser of tests/web/browser_test.py (which runs
these checks with its own helpers, passed in as t):

- beside the screen on a wide window, below it on a narrow one;
- after the default plot #runs lists it with its settings and ending, and its CSV is the
  native --trajectory; #view3d draws it (in the run's colour), a drag turns it, and each view
  button brings back the same picture; the growing run grows there with the program's rows;
- #timeplot shows x(t), y(t) and z(t), and a time picked there marks that row's point in the
  3-D view, one picked in the 3-D view moves the plots' cursor to the same row;
- Fit holds the run; the form's settings with Run give the native run's snapshot of those
  settings, the address carries them, and a slider let go runs again from where it was left;
- a run hidden leaves the view, a run deleted leaves the list and the program's kept runs;
- on a phone (mobile emulation, portrait and landscape) the lab fits, its sliders are large
  enough for fingers, and a touch drag turns the view.
"""

import base64
import os
import struct
import time
import urllib.parse

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By

RUN_ONE_COLOUR = (0xff, 0xb0, 0x00)  # the colour of run 1 (lab/palette.js)

LAB_READY = "return document.getElementById('lab').dataset.ready === '1'"
FRAMES = "return Number(document.getElementById('view3d').dataset.frames || 0)"


def view_pixels(driver):
    """Width, height and RGB bytes of the 3-D view's canvas."""
    width, height, data = driver.execute_script("""
        const c = document.querySelector('#view3d canvas');
        const copy = document.createElement('canvas');
        copy.width = c.width; copy.height = c.height;
        const g = copy.getContext('2d');
        g.drawImage(c, 0, 0);
        const d = g.getImageData(0, 0, c.width, c.height).data;
        let s = '';
        for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
        return [c.width, c.height, btoa(s)];""")
    return width, height, base64.b64decode(data)


def lit(rgb):
    """How many pixels are not black."""
    return sum(1 for i in range(0, len(rgb), 3) if rgb[i] or rgb[i + 1] or rgb[i + 2])


def of_colour(rgb, colour):
    """How many pixels have this colour (give or take the rounding of its conversions)."""
    return sum(1 for i in range(0, len(rgb), 3)
               if all(abs(rgb[i + k] - colour[k]) <= 3 for k in range(3)))


def differing(a, b):
    return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])


def settled(driver):
    """Waits until the 3-D view has drawn what it was asked to, and gives its frame count."""
    t = _t
    t.wait_for(driver, "return !window.euler3dLab.view3d.pending", "the 3-D view's frame")
    return driver.execute_script(FRAMES)


def wait_run_end(driver, what):
    _t.wait_for(driver, """const r = Module.euler3dRuns();
        return r.length > 0 && r[r.length - 1].ending !== 'running' &&
               document.body.dataset.input === '0';""", what)
    time.sleep(0.2)  # the lab hears of it within a frame or two
    _t.wait_for(driver, "return !window.euler3dLab.store.pending", "the lab's notice")


def open_lab(driver, url):
    _t.open_page(driver, url)
    _t.wait_for(driver, LAB_READY, "the lab")


def drag(driver, element, dx, dy):
    ActionChains(driver).move_to_element(element).click_and_hold().move_by_offset(
        dx // 2, dy // 2).move_by_offset(dx - dx // 2, dy - dy // 2).release().perform()


def touch_drag(driver, element, dx, dy):
    finger = PointerInput(interaction.POINTER_TOUCH, "finger")
    actions = ActionBuilder(driver, mouse=finger)
    actions.pointer_action.move_to(element).pointer_down()
    for i in range(1, 6):
        actions.pointer_action.move_to(element, dx * i // 5, dy * i // 5)
    actions.pointer_action.pointer_up()
    actions.perform()


def layout_checks(driver, base):
    t = _t
    driver.set_window_size(1600, 1000)
    open_lab(driver, base)
    screen, lab = driver.execute_script("""
        const r = e => { const b = document.getElementById(e).getBoundingClientRect();
                         return [b.left, b.top, b.right, b.bottom]; };
        return [r('screen-box'), r('lab')];""")
    t.check(lab[0] >= screen[2] and lab[1] < screen[3],
            "on a wide window the lab stands beside the screen (screen %s, lab %s)" % (
                [round(v) for v in screen], [round(v) for v in lab]))
    driver.set_window_size(820, 900)
    time.sleep(0.3)
    screen, lab = driver.execute_script("""
        const r = e => { const b = document.getElementById(e).getBoundingClientRect();
                         return [b.left, b.top, b.right, b.bottom]; };
        return [r('screen-box'), r('lab')];""")
    t.check(lab[1] >= screen[3], "on a narrow window the lab comes below the screen")
    ids = driver.execute_script("""return ['lab', 'view3d', 'runs', 'spread', 'timeplot',
        'separation', 'settings', 'gallery', 'gif'].filter(id => !document.getElementById(id));""")
    t.check(ids == [], "the lab's parts have their ids (missing: %s)" % ids)


def default_plot_checks(driver, base, binary, work, downloads):
    t = _t
    driver.set_window_size(1600, 1000)
    open_lab(driver, base + "#keys=g&pace=max")
    wait_run_end(driver, "the default plot")
    items = driver.find_elements(By.CSS_SELECTOR, "#runs li.run")
    text = items[0].text if items else ""
    t.check(len(items) == 1 and "Run 1" in text and "8000 of 8000 steps" in text and
            "finished" in text and "F1 = 10*(y-x)" in text and "F3 = -2.6666*z+x*y" in text and
            "start (1, 1, -50)" in text and "H = 0.005" in text,
            "#runs lists the default plot: %r" % text.replace("\n", " | "))

    before = set(os.listdir(downloads))
    items[0].find_element(By.XPATH, ".//button[text()='CSV']").click()
    rows = t.downloaded(downloads, "-trajectory.csv", before)
    _, native_rows = t.native_run(binary, "g", work, trajectory=True)
    t.check(rows == native_rows, "the run's CSV is the native --trajectory of 'g' (%d bytes)" %
            len(rows))

    settled(driver)
    width, height, first = view_pixels(driver)
    t.check(lit(first) > 2000 and of_colour(first, RUN_ONE_COLOUR) > 1000,
            "#view3d draws the run: %d of %dx%d pixels lit, %d in the run's colour" % (
                lit(first), width, height, of_colour(first, RUN_ONE_COLOUR)))
    canvas = driver.find_element(By.CSS_SELECTOR, "#view3d canvas")
    frames = settled(driver)
    drag(driver, canvas, 120, 60)
    t.wait_for(driver, FRAMES + " > %d" % frames, "a frame after the drag")
    settled(driver)
    _, _, turned = view_pixels(driver)
    t.check(differing(first, turned) > len(first) // 3 // 100 and lit(turned) > 2000,
            "a drag turns the view: %d pixels differ" % differing(first, turned))

    # Coloured by z, the run takes the screen's colours of its rows (the run's own colour
    # goes): the pixels drawn are of the palette's colours the rows hold.
    palette = driver.execute_script("return window.euler3dLab.palette.SCREEN_COLOURS")
    used = driver.execute_script("""
        const r = Module.euler3dRunRows(Module.euler3dRuns()[0].id);
        return [...new Set(r.color)];""")
    select = driver.find_element(By.CSS_SELECTOR, "#view3d select[aria-label='colour']")
    driver.execute_script("arguments[0].value = 'z'; arguments[0].dispatchEvent(new Event('change'))",
                          select)
    settled(driver)
    _, _, by_z = view_pixels(driver)
    counts = {c: of_colour(by_z, tuple(palette[c])) for c in sorted(used)}
    # (a line between rows of two colours blends them, so a few pixels may pass through the
    # run's own colour)
    t.check(of_colour(by_z, RUN_ONE_COLOUR) < 20 and sum(counts.values()) > 2000 and
            len([c for c in counts if counts[c] > 0]) >= len(used) // 2,
            "coloured by z the run shows its rows' screen colours (pixels of each: %s; of the "
            "run's colour: %d)" % (counts, of_colour(by_z, RUN_ONE_COLOUR)))
    driver.execute_script("arguments[0].value = 'run'; arguments[0].dispatchEvent(new Event('change'))",
                          select)
    settled(driver)

    # As points the run is drawn otherwise, and as lines again as before.
    draw = driver.find_element(By.CSS_SELECTOR, "#view3d select[aria-label='draw as']")
    pictures = []
    for how in ("points", "lines"):
        driver.execute_script("arguments[0].value = arguments[1];"
                              "arguments[0].dispatchEvent(new Event('change'))", draw, how)
        settled(driver)
        pictures.append(view_pixels(driver)[2])
    t.check(of_colour(pictures[0], RUN_ONE_COLOUR) > 1000 and pictures[0] != turned and
            pictures[1] == turned, "as points the run is drawn otherwise (%d pixels differ), as "
            "lines again as before" % differing(pictures[0], turned))

    # A right-button drag pans: the point the view turns about moves.
    target = driver.execute_script("return window.euler3dLab.view3d.controls.target.toArray()")
    mouse = PointerInput(interaction.POINTER_MOUSE, "mouse")
    actions = ActionBuilder(driver, mouse=mouse)
    actions.pointer_action.move_to(canvas).pointer_down(button=2)
    actions.pointer_action.move_to(canvas, 60, 30).pointer_up(button=2)
    actions.perform()
    time.sleep(0.2)
    panned = driver.execute_script("return window.euler3dLab.view3d.controls.target.toArray()")
    t.check(max(abs(a - b) for a, b in zip(target, panned)) > 1,
            "a right-button drag pans the view (it turns about %s, then %s)" % (
                [round(v, 1) for v in target], [round(v, 1) for v in panned]))

    # The wheel zooms in where it points.
    frames = settled(driver)
    ActionChains(driver).scroll_to_element(canvas).scroll_from_origin(
        ScrollOrigin.from_element(canvas), 0, -600).perform()
    t.wait_for(driver, FRAMES + " > %d" % frames, "a frame after the wheel")
    settled(driver)
    zoom = driver.execute_script("return window.euler3dLab.view3d.camera.zoom")
    _, _, zoomed = view_pixels(driver)
    t.check(zoom > 1.1 and differing(turned, zoomed) > len(zoomed) // 3 // 100,
            "the wheel zooms the view in (zoom %.2f)" % zoom)

    # A key typed after a click on one of the lab's buttons still reaches the program.
    waits = _t.body(driver, "keyWaits")
    driver.find_element(By.CSS_SELECTOR, "#view3d button[data-view='2']").click()
    ActionChains(driver).send_keys("x").perform()
    end = time.time() + 5
    while time.time() < end and _t.body(driver, "keyWaits") == waits:
        time.sleep(0.02)
    t.check(_t.body(driver, "keyWaits") != waits,
            "a key typed after a click on a lab button reaches the program")

    pictures = {}
    for view in "2341":
        driver.find_element(By.CSS_SELECTOR, "#view3d button[data-view='%s']" % view).click()
        settled(driver)
        pictures[view] = view_pixels(driver)[2]
    t.check(pictures["1"] == first, "the x-y button brings back the first picture exactly")
    t.check(len({p for p in pictures.values()}) == 4 and all(lit(p) > 1000 for p in pictures.values()),
            "the four view buttons give four different pictures of the run")

    # Each view puts the runs where the screen's projection puts them: h to the right and v up
    # through the centre, at the window's half-width over half the height. A click on the
    # pixel of row 4000 picks a row whose point lies within 6 pixels of it, and the plots'
    # cursor goes to that row.
    views = {"1": lambda x, y, z: (x, y), "2": lambda x, y, z: (y, z),
             "3": lambda x, y, z: (z, x),
             "4": lambda x, y, z: (x - z / 2 ** 0.5, y - z / 2 ** 0.5)}
    for view, project in views.items():
        driver.find_element(By.CSS_SELECTOR, "#view3d button[data-view='%s']" % view).click()
        settled(driver)
        width, height = driver.execute_script(
            "const b = window.euler3dLab.view3d.box; return [b.clientWidth, b.clientHeight];")

        def pixel(point):
            h, v = project(*point)
            return width / 2 + h / 65 * (height / 2), height / 2 - v / 65 * (height / 2)

        col, row = pixel(row_point(driver, 4000))
        picked = pick_at(driver, col, row)
        where = pixel(row_point(driver, picked)) if picked is not None else None
        t.check(where is not None and abs(where[0] - col) <= 6 and abs(where[1] - row) <= 6,
                "view %s: a click on row 4000's pixel (%d, %d) picks row %s at %s" % (
                    view, col, row, picked, where and (round(where[0]), round(where[1]))))
        if picked is not None:
            idx = driver.execute_script("return window.euler3dLab.timeplot.plots[0].cursor.idx")
            t.check(idx == picked, "view %s: the time picked moves the plots' cursor to its row"
                    " (%s, row %d)" % (view, idx, picked))
    driver.find_element(By.CSS_SELECTOR, "#view3d button[data-view='1']").click()

    curves = driver.execute_script("""
        const plots = document.querySelectorAll('#timeplot .uplot');
        return [plots.length, Number(document.getElementById('timeplot').dataset.curves),
                [...plots].map(p => p.querySelector('.u-title').textContent)];""")
    t.check(curves[0] == 3 and curves[1] == 3 and curves[2] == ["x(t)", "y(t)", "z(t)"],
            "#timeplot shows three curves: %s" % curves)
    lit_plots = driver.execute_script("""
        return [...document.querySelectorAll('#timeplot canvas')].map(c => {
          const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
          let n = 0;
          for (let i = 0; i < d.length; i += 4)
            if (d[i] === 0xff && Math.abs(d[i + 1] - 0xb0) < 40 && d[i + 2] < 60) ++n;
          return n; });""")
    t.check(len(lit_plots) == 3 and min(lit_plots) > 500,
            "each curve is drawn in the run's colour (%s pixels)" % lit_plots)

    # A time picked in the plot marks that row's point in the 3-D view.
    plot = driver.find_elements(By.CSS_SELECTOR, "#timeplot .u-over")[1]
    ActionChains(driver).move_to_element_with_offset(plot, plot.size["width"] // 5, 0).perform()
    t.wait_for(driver, "return document.getElementById('lab').dataset.pickedTime", "a time")
    marked = driver.execute_script("""
        const lab = window.euler3dLab, run = Module.euler3dRuns()[0];
        const i = lab.timeplot.plots[1].cursor.idx;
        const row = Module.euler3dRunRows(run.id, i);
        const m = lab.view3d.markGeometry;
        const p = m.getAttribute('position').array;
        return [i, Number(document.getElementById('lab').dataset.pickedTime), i * run.stepH,
                m.drawRange.count, [p[0], p[1], p[2]], [row.x[0], row.y[0], row.z[0]]];""")
    t.check(marked[0] > 0 and marked[1] == marked[2] and marked[3] == 1 and marked[4] == marked[5],
            "a time picked in y(t) marks that row's point in the 3-D view: %s" % marked)

    # Fit (the host's fit of the form's settings, here those of the run): half-widths that put
    # the run inside the screen's frame in the form's view, and a max z whose colours span its
    # z; not much more than they need.
    for view in "14":
        driver.execute_script("const v = document.getElementById('set-view'); v.value = '%s';"
                              "v.dispatchEvent(new Event('change'));" % view)
        driver.find_element(By.ID, "set-fit").click()
        mx, my, mz = [float(driver.find_element(By.ID, i).get_attribute("value"))
                      for i in ("set-mx", "set-my", "set-mz")]
        xs, ys, zs = driver.execute_script("""
            const r = Module.euler3dRunRows(Module.euler3dRuns()[0].id);
            return [[...r.x], [...r.y], [...r.z]];""")
        project = views[view]
        pixels = [(int(h * 248 / mx + 275), int(174 - v * 176 / my))
                  for h, v in (project(x, y, z) for x, y, z in zip(xs, ys, zs))]
        colours = [int((z + mz) * 9 / mz) for z in zs]
        inside = all(42 <= px <= 500 and 0 <= py <= 348 for px, py in pixels)
        left = min(px for px, _ in pixels)
        right = max(px for px, _ in pixels)
        top = min(py for _, py in pixels)
        bottom = max(py for _, py in pixels)
        t.check(inside and min(colours) >= 0 and max(colours) <= 15 and
                (left < 60 or right > 480) and (top < 20 or bottom > 328) and
                (min(colours) <= 1 or max(colours) >= 14),
                "view %s: Fit gives half-widths %s, the run fills the frame (pixels %d..%d across,"
                " %d..%d down) and colours %d..%d" % (view, [mx, my, mz], left, right, top, bottom,
                                                      min(colours), max(colours)))


def row_point(driver, i):
    return driver.execute_script("""
        const r = Module.euler3dRunRows(Module.euler3dRuns()[0].id, arguments[0]);
        return [r.x[0], r.y[0], r.z[0]];""", i)


def pick_at(driver, col, row):
    """Clicks the 3-D view at (col, row) of its box; the row picked, or None."""
    canvas = driver.find_element(By.CSS_SELECTOR, "#view3d canvas")
    driver.execute_script("window.euler3dLab.pickedTime = null")
    ActionChains(driver).move_to_element_with_offset(
        canvas, int(col - canvas.size["width"] / 2),
        int(row - canvas.size["height"] / 2)).click().perform()
    time.sleep(0.2)
    return driver.execute_script("""
        const t = window.euler3dLab.pickedTime;
        return t === null || t === undefined ? null
             : Math.round(t / Module.euler3dRuns()[0].stepH);""")


def growing_checks(driver, base):
    """The growing run grows in the 3-D view as the program makes its rows."""
    t = _t
    waits = _t.open_page(driver, base)
    t.wait_for(driver, LAB_READY, "the lab")
    ActionChains(driver).send_keys("g").perform()
    t.wait_for(driver, "return document.body.dataset.input === '2'", "the run")
    time.sleep(0.6)
    counts = driver.execute_script("""
        const lab = window.euler3dLab, run = Module.euler3dRuns().pop();
        const o = lab.view3d.objects.get(run.id);
        return [run.rows, o ? o.n : -1, run.ending];""")
    t.check(500 < counts[0] < 8000 and counts[2] == "running" and
            0 <= counts[0] - counts[1] <= 400,
            "while the run grows the 3-D view holds its rows so far (%d of the program's %d)" % (
                counts[1], counts[0]))
    t.after_key_wait(driver, waits, "the run")
    time.sleep(0.2)
    n = driver.execute_script("""
        const run = Module.euler3dRuns().pop();
        return window.euler3dLab.view3d.objects.get(run.id).n;""")
    t.check(n == 8000, "when it ends the 3-D view holds all its %d rows" % n)


def settings_checks(driver, base, binary, work):
    t = _t
    driver.set_window_size(1600, 1000)
    open_lab(driver, base + "#pace=max")
    # The host's formula check: a formula the program reads otherwise than usual says so, and
    # its rewrite, taken, is read as usual; the same check for every formula field.
    f1 = driver.find_element(By.ID, "set-f1")
    f1.clear()
    f1.send_keys("0.2+z(x-5.7)")
    t.wait_for(driver, "return document.getElementById('set-f1-note').dataset.differs === '1'",
               "the formula's note")
    note = driver.find_element(By.ID, "set-f1-note").text
    t.check("(0.2 + z)" in note and "(0.2 + (z * (x - 5.7)))" in note,
            "F1 = 0.2+z(x-5.7) gets the note %r" % note)
    driver.find_element(By.XPATH, "//div[@id='set-f1-note']/button").click()
    after = [driver.find_element(By.ID, "set-f1").get_attribute("value"),
             driver.find_element(By.ID, "set-f1-note").get_attribute("data-differs")]
    t.check(after == ["0.2+z*(x-5.7)", "0"], "its rewrite, taken, is read as usual: %s" % after)
    notes = [driver.find_element(By.ID, "set-f%d-note" % i).get_attribute("data-differs")
             for i in (2, 3)]
    t.check(notes == ["0", "0"], "the default F2 and F3 are read as usual")
    f1.clear()
    f1.send_keys("10*(y-x)")

    values = {"set-f2": "x*(28-z)-y", "set-steps": "3000", "set-h": "0.007", "set-x0": "2",
              "set-y0": "3", "set-z0": "-40", "set-mx": "30", "set-my": "40", "set-mz": "60",
              "set-title": "Form run"}
    for element_id, value in values.items():
        field = driver.find_element(By.ID, element_id)
        field.clear()
        field.send_keys(value)
    driver.execute_script("const v = document.getElementById('set-view'); v.value = '2';"
                          "v.dispatchEvent(new Event('change'));")
    driver.find_element(By.ID, "set-colour").click()
    fragment = urllib.parse.unquote(driver.execute_script("return location.hash"))
    t.check("start=2,3,-40" in fragment and "step-size=0.007" in fragment and
            "view=2" in fragment and "colour=off" in fragment and "keys=" not in fragment,
            "the address carries the form's settings: %r" % fragment)
    driver.find_element(By.ID, "set-run").click()
    t.wait_for(driver, "return location.hash.includes('keys=g')", "the link of the form")
    t.wait_for(driver, LAB_READY + " && Module.euler3dRuns && Module.euler3dRuns().length === 1",
               "the run of the form")
    wait_run_end(driver, "the run of the form")
    args = ["--formulas", "10*(y-x)", "x*(28-z)-y", "-2.6666*z+x*y", "--steps", "3000",
            "--step-size", "0.007", "--start", "2,3,-40", "--half-widths", "30,40,60",
            "--view", "2", "--title", "Form run", "--colour", "off"]
    t.same_canvas(driver, binary, "g", work, "Run of the form's settings", args=args)
    run = driver.execute_script("return Module.euler3dRuns()[0]")
    t.check(run["start"] == [2, 3, -40] and run["steps"] == 3000 and run["view"] == "2" and
            run["formulas"][1] == "x*(28-z)-y" and not run["color"],
            "the run began with the form's settings")
    t.check(driver.find_element(By.ID, "set-x0").get_attribute("value") == "2",
            "the form holds the settings again after Run")

    # A slider let go runs again from the start it was left at.
    slider = driver.find_element(By.ID, "slide-x0")
    ActionChains(driver).click_and_hold(slider).move_by_offset(slider.size["width"] // 4, 0).release().perform()
    t.wait_for(driver, "return location.hash.includes('keys=g') && !location.hash.includes('start=2,')",
               "the slider's run")
    t.wait_for(driver, LAB_READY + " && Module.euler3dRuns && Module.euler3dRuns().length === 1",
               "the slider's run")
    wait_run_end(driver, "the slider's run")
    x0 = driver.execute_script("return Module.euler3dRuns()[0].start[0]")
    shown = driver.find_element(By.ID, "set-x0").get_attribute("value")
    t.check(2 < x0 <= 2 + 30 and struct.unpack("f", struct.pack("f", float(shown)))[0] == x0,
            "the slider let go ran again from x0 = %s (the form shows %s)" % (x0, shown))


def moving_checks(driver, base):
    """Long runs are drawn through every k-th point while the view turns, all of them at rest."""
    t = _t
    open_lab(driver, base + "#steps=32767&pace=max&keys=ggg")
    t.wait_for(driver, "return Module.euler3dRuns().length === 3 && "
               "Module.euler3dRuns()[2].ending !== 'running'", "three long runs", 120)
    time.sleep(0.3)
    settled(driver)
    _, _, rest = view_pixels(driver)
    canvas = driver.find_element(By.CSS_SELECTOR, "#view3d canvas")
    ActionChains(driver).move_to_element(canvas).click_and_hold().move_by_offset(40, 0).perform()
    time.sleep(0.3)
    moving = driver.execute_script("return document.getElementById('view3d').dataset.stride")
    ActionChains(driver).move_by_offset(-40, 0).release().perform()
    time.sleep(0.3)
    settled(driver)
    still = driver.execute_script("return document.getElementById('view3d').dataset.stride")
    driver.find_element(By.CSS_SELECTOR, "#view3d button[data-view='1']").click()
    settled(driver)
    _, _, back = view_pixels(driver)
    t.check(int(moving) > 1 and still == "1" and back == rest,
            "98,301 points turn through every %s-th point, and at rest all are drawn again "
            "(stride %s, the x-y view as before: %d pixels differ)" % (
                moving, still, differing(rest, back)))


def dropped_checks(driver, base):
    """The 33rd run drops the first, and the list says so."""
    t = _t
    open_lab(driver, base + "#steps=50&pace=max&keys=" + "g" * 33)
    t.wait_for(driver, "return Module.euler3dRuns().some(r => r.number === 33) && "
               "Module.euler3dRuns().every(r => r.ending !== 'running')", "33 runs", 60)
    time.sleep(0.3)
    numbers = driver.execute_script(
        "return [...document.querySelectorAll('#runs li.run')].map(li => Number(li.dataset.number))")
    note = driver.find_element(By.CSS_SELECTOR, "#runs .lab-note").text
    t.check(numbers == list(range(33, 1, -1)) and "Kept the last 32 runs" in note,
            "after 33 runs #runs lists runs 33 to 2 and says %r" % note)


def hide_delete_checks(driver, base):
    t = _t
    # Two runs from different starts.
    keys = urllib.parse.quote("g{Enter}i5{Enter}5{Enter}5{Enter}g")
    open_lab(driver, base + "#steps=2000&pace=max&keys=" + keys)
    t.wait_for(driver, "return Module.euler3dRuns().length === 2 && "
               "Module.euler3dRuns()[1].ending !== 'running'", "two runs")
    time.sleep(0.3)
    settled(driver)
    _, _, both = view_pixels(driver)
    box = driver.find_element(By.CSS_SELECTOR, "#runs li.run[data-number='1'] input[type=checkbox]")
    box.click()
    time.sleep(0.3)
    settled(driver)
    _, _, one = view_pixels(driver)
    t.check(of_colour(both, RUN_ONE_COLOUR) > 500 and of_colour(one, RUN_ONE_COLOUR) == 0,
            "run 1 hidden leaves the 3-D view (%d of its pixels, then %d)" % (
                of_colour(both, RUN_ONE_COLOUR), of_colour(one, RUN_ONE_COLOUR)))
    driver.find_element(By.XPATH, "//li[@data-number='1']//button[text()='Delete']").click()
    time.sleep(0.3)
    left = driver.execute_script("""return [Module.euler3dRuns().map(r => r.number),
        [...document.querySelectorAll('#runs li.run')].map(li => Number(li.dataset.number))];""")
    t.check(left == [[2], [2]], "run 1 deleted leaves the program's kept runs and the list: %s" %
            left)


def desktop(t, driver, base, binary, work, downloads):
    global _t
    _t = t
    layout_checks(driver, base)
    default_plot_checks(driver, base, binary, work, downloads)
    growing_checks(driver, base)
    settings_checks(driver, base, binary, work)
    moving_checks(driver, base)
    dropped_checks(driver, base)
    hide_delete_checks(driver, base)
    driver.set_window_size(820, 900)


def fits(driver):
    return driver.execute_script("""
        const box = document.querySelector('#view3d .view3d-box').getBoundingClientRect();
        return [document.documentElement.scrollWidth, innerWidth, box.left, box.right,
                box.height, innerHeight];""")


def mobile(t, driver, base):
    global _t
    _t = t
    open_lab(driver, base + "#keys=g&pace=max")
    wait_run_end(driver, "the plot")
    for orientation, (w, h) in (("portrait", (412, 860)), ("landscape", (860, 412))):
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": w, "height": h, "deviceScaleFactor": 2, "mobile": True})
        time.sleep(0.4)
        scroll, inner, left, right, height, inner_h = fits(driver)
        t.check(scroll <= inner and left >= 0 and right <= inner and height <= inner_h,
                "in %s the lab fits the phone: page %d of %d wide, view %d..%d, %d of %d high" % (
                    orientation, scroll, inner, left, right, height, inner_h))
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": 412, "height": 860, "deviceScaleFactor": 2, "mobile": True})
    time.sleep(0.4)
    heights = driver.execute_script("""return [...document.querySelectorAll('.set-slider input')]
        .map(e => e.getBoundingClientRect().height);""")
    t.check(len(heights) == 4 and min(heights) >= 40,
            "the sliders are large enough for fingers (%s px high)" % heights)
    canvas = driver.find_element(By.CSS_SELECTOR, "#view3d canvas")
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", canvas)
    time.sleep(0.3)
    settled(driver)
    _, _, before = view_pixels(driver)
    frames = settled(driver)
    touch_drag(driver, canvas, 100, 40)
    t.wait_for(driver, FRAMES + " > %d" % frames, "a frame after the touch drag")
    settled(driver)
    _, _, after = view_pixels(driver)
    t.check(lit(before) > 1000 and differing(before, after) > len(before) // 3 // 100,
            "a touch drag turns the view: %d pixels differ" % differing(before, after))

    # Two fingers moving apart zoom in.
    box = driver.execute_script("""const b = arguments[0].getBoundingClientRect();
        return [b.left + b.width / 2, b.top + b.height / 2];""", canvas)
    zoom = driver.execute_script("return window.euler3dLab.view3d.camera.zoom")

    def fingers(kind, spread):
        points = [] if kind == "touchEnd" else [
            {"x": box[0] - spread, "y": box[1], "id": 1}, {"x": box[0] + spread, "y": box[1], "id": 2}]
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

    fingers("touchStart", 20)
    for spread in (40, 60, 80, 100):
        fingers("touchMove", spread)
        time.sleep(0.05)
    fingers("touchEnd", 0)
    time.sleep(0.3)
    pinched = driver.execute_script("return window.euler3dLab.view3d.camera.zoom")
    t.check(pinched > 1.5 * zoom, "two fingers apart zoom the view in (zoom %.2f, then %.2f)" % (
        zoom, pinched))
