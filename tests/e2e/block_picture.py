#!/usr/bin/env python3
"""How clearly a picture drawn in block symbols shows the holes of the plot's two wings.

Usage: block_picture.py PANE REFERENCE LEFT TOP COLS ROWS
  PANE       the pane's text with its colours (tmux capture-pane -e -p)
  REFERENCE  the screen as a 640 x 350 PNG (the headless snapshot)
  LEFT TOP COLS ROWS  where the picture is in the pane, in cells

The reference's holes are the dark places inside the attractor that a dot grid of 2 x 2 per
cell still shows as enclosed. The pane's picture is turned back into light: each symbol's
ink in its foreground colour, the rest of the cell in its background colour. Prints, for each
hole, the mean brightness (0 to 1) inside it and on the ring of lit pixels around it, and exits
1 unless every ring is clearly lit (0.4) and its hole at most half as bright.
"""
import re
import subprocess
import sys

SCREEN_W, SCREEN_H = 640, 350
# Where the default run's attractor lies on the screen (pixels), with a margin.
BOX = (330, 95, 480, 215)

BASE = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205),
        (0, 205, 205), (229, 229, 229)]
BRIGHT = [(127, 127, 127), (255, 0, 0), (0, 255, 0), (255, 255, 0), (92, 92, 255),
          (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def palette256(n):
    if n < 8:
        return BASE[n]
    if n < 16:
        return BRIGHT[n - 8]
    if n < 232:
        n -= 16
        levels = [0, 95, 135, 175, 215, 255]
        return (levels[n // 36], levels[n // 6 % 6], levels[n % 6])
    v = 8 + 10 * (n - 232)
    return (v, v, v)


def glyph(ch):
    """The ink of a block symbol as an 8 x 8 grid of booleans; None for any other character."""
    o = ord(ch)
    m = [[False] * 8 for _ in range(8)]

    def fill(x0, y0, x1, y1):
        for y in range(y0, y1):
            for x in range(x0, x1):
                m[y][x] = True

    if ch == ' ' or o == 0x2800:
        pass
    elif o == 0x2580:
        fill(0, 0, 8, 4)
    elif 0x2581 <= o <= 0x2588:
        fill(0, 8 - (o - 0x2580), 8, 8)
    elif 0x2589 <= o <= 0x258F:
        fill(0, 0, 8 - (o - 0x2588), 8)
    elif o == 0x2590:
        fill(4, 0, 8, 8)
    elif o == 0x2594:
        fill(0, 0, 8, 1)
    elif o == 0x2595:
        fill(7, 0, 8, 8)
    elif 0x2596 <= o <= 0x259F:
        quads = {0x2596: 'LL', 0x2597: 'LR', 0x2598: 'UL', 0x2599: 'UL LL LR', 0x259A: 'UL LR',
                 0x259B: 'UL UR LL', 0x259C: 'UL UR LR', 0x259D: 'UR', 0x259E: 'UR LL',
                 0x259F: 'UR LL LR'}[o]
        for q in quads.split():
            x0 = 0 if q[1] == 'L' else 4
            y0 = 0 if q[0] == 'U' else 4
            fill(x0, y0, x0 + 4, y0 + 4)
    elif 0x2800 < o <= 0x28FF:
        dots = [(0, 0), (0, 1), (0, 2), (1, 0), (1, 1), (1, 2), (0, 3), (1, 3)]
        for k, (dx, dy) in enumerate(dots):
            if (o - 0x2800) >> k & 1:
                fill(dx * 4, dy * 2, dx * 4 + 4, dy * 2 + 2)
    else:
        return None
    return m


def pane_cells(text):
    """Rows of (character, foreground RGB, background RGB)."""
    rows = []
    for line in text.split('\n'):
        cells = []
        fg, bg = (229, 229, 229), (0, 0, 0)
        i = 0
        while i < len(line):
            if line[i] == '\x1b':
                seq = re.match(r'\x1b\[([0-9;:]*)m', line[i:])
                if seq is None:
                    i += 1
                    continue
                ps = [int(p) if p else 0 for p in seq.group(1).replace(':', ';').split(';')]
                k = 0
                while k < len(ps):
                    p = ps[k]
                    if p == 0:
                        fg, bg = (229, 229, 229), (0, 0, 0)
                    elif p == 39:
                        fg = (229, 229, 229)
                    elif p == 49:
                        bg = (0, 0, 0)
                    elif 30 <= p <= 37:
                        fg = BASE[p - 30]
                    elif 40 <= p <= 47:
                        bg = BASE[p - 40]
                    elif 90 <= p <= 97:
                        fg = BRIGHT[p - 90]
                    elif 100 <= p <= 107:
                        bg = BRIGHT[p - 100]
                    elif p in (38, 48) and k + 1 < len(ps):
                        if ps[k + 1] == 5:
                            colour = palette256(ps[k + 2])
                            k += 2
                        else:
                            colour = tuple(ps[k + 2:k + 5])
                            k += 4
                        if p == 38:
                            fg = colour
                        else:
                            bg = colour
                    k += 1
                i += len(seq.group(0))
                continue
            cells.append((line[i], fg, bg))
            i += 1
        rows.append(cells)
    return rows


def brightness(rgb):
    r, g, b = rgb
    return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255


def pane_light(cells, left, top, cols, rows):
    """The brightness of the picture at 8 x 8 points per cell."""
    light = [[0.0] * (cols * 8) for _ in range(rows * 8)]
    for r in range(rows):
        line = cells[top + r] if top + r < len(cells) else []
        for c in range(cols):
            ch, fg, bg = line[left + c] if left + c < len(line) else (' ', (0, 0, 0), (0, 0, 0))
            ink = glyph(ch)
            for y in range(8):
                for x in range(8):
                    on = ink[y][x] if ink is not None else False
                    light[r * 8 + y][c * 8 + x] = brightness(fg if on else bg)
    return light


def reference_lit(path):
    data = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], capture_output=True,
                          check=True).stdout
    assert len(data) == SCREEN_W * SCREEN_H * 3, 'the reference is not 640 x 350'
    return [[any(data[(y * SCREEN_W + x) * 3:(y * SCREEN_W + x) * 3 + 3]) for x in range(SCREEN_W)]
            for y in range(SCREEN_H)]


def holes(lit):
    """The holes of the wings: dark places of the reference (pixels) that its dotted rings,
    closed by a pixel's growth, enclose; the largest first."""
    x0, y0, x1, y1 = BOX
    grown = {(x, y) for y in range(y0, y1) for x in range(x0, x1)
             if any(lit[v][u] for v in range(y - 1, y + 2) for u in range(x - 1, x + 2))}
    outside = set()
    stack = [(x, y) for y in range(y0, y1) for x in range(x0, x1)
             if x in (x0, x1 - 1) or y in (y0, y1 - 1)]
    while stack:
        p = stack.pop()
        x, y = p
        if p in outside or p in grown or not (x0 <= x < x1 and y0 <= y < y1):
            continue
        outside.add(p)
        stack += [(x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)]
    dark = {(x, y) for y in range(y0, y1) for x in range(x0, x1)} - grown - outside
    found = []
    while dark:
        stack, part = [dark.pop()], []
        while stack:
            x, y = stack.pop()
            part.append((x, y))
            for q in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if q in dark:
                    dark.remove(q)
                    stack.append(q)
        found.append(part)
    return sorted(found, key=len, reverse=True)


def mean_over(light, pixels):
    """The pane's mean brightness over these screen pixels."""
    h, w = len(light), len(light[0])
    values = [light[y * h // SCREEN_H][x * w // SCREEN_W] for (x, y) in pixels]
    return sum(values) / len(values)


def main():
    pane, reference = sys.argv[1], sys.argv[2]
    left, top, cols, rows = (int(v) for v in sys.argv[3:7])
    with open(pane, encoding='utf-8') as f:
        light = pane_light(pane_cells(f.read()), left, top, cols, rows)
    lit = reference_lit(reference)
    found = holes(lit)
    if len(found) < 2:
        print(f'the reference shows {len(found)} holes, not the two of the wings')
        return 1
    ok = True
    for part in found[:2]:
        inside = set(part)
        # The ring: lit pixels of the reference within 4 pixels of the hole.
        ring = {(x + dx, y + dy) for (x, y) in part for dx in range(-4, 5) for dy in range(-4, 5)}
        ring = {(x, y) for (x, y) in ring - inside if lit[y][x]}
        dark, light_around = mean_over(light, inside), mean_over(light, ring)
        cx = sum(x for x, _ in part) // len(part)
        cy = sum(y for _, y in part) // len(part)
        print(f'hole at ({cx}, {cy}), {len(part)} pixels: brightness {dark:.2f} inside, '
              f'{light_around:.2f} around')
        # The ring must be seen (not a dim blur), and the hole at most half as bright.
        ok = ok and light_around >= 0.4 and dark <= light_around / 2
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
