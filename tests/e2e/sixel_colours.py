#!/usr/bin/env python3
"""The sixel picture euler3d writes, decoded: euler3d --terminal runs in a pseudo-terminal that
answers its questions as a sixel terminal (cells of 8 x 16 pixels), draws the default plot, and
the last picture it writes is decoded. Its colour registers must be the screen's 16 colours (in
sixel's percent), and every pixel of it the colour of the screen pixels it stands for, as the
headless snapshot of the same keys has them.

Usage: sixel_colours.py EULER3D_BINARY WORKDIR
"""

import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import termios
import time

# The plot screen's 16 colours (6 bits a component, as the program sets them: black, blues,
# cyan, grey, reds, yellows, white), and at 8 bits as the snapshots scale them.
PALETTE_6 = [(0, 0, 0), (0, 0, 21), (0, 0, 42), (0, 0, 63), (0, 21, 63), (0, 42, 63),
             (17, 63, 63), (42, 42, 42), (21, 0, 0), (42, 0, 0), (63, 0, 0), (63, 21, 0),
             (63, 42, 0), (63, 63, 21), (63, 63, 42), (63, 63, 63)]
PALETTE = [tuple((v * 255 + 31) // 63 for v in c) for c in PALETTE_6]
COLS, ROWS, CELL_W, CELL_H = 100, 40, 8, 16
# Its answers to the cell size, the largest sixel picture (twice) and the device attributes
# (sixel graphics among them).
ANSWERS = b"\033[6;%d;%dt\033[?2;0;1000;1000S\033[?2;0;1000;1000S\033[?62;4c" % (CELL_H, CELL_W)


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def screen_of(png):
    """The 640 x 350 picture's pixels, as rows of (r, g, b)."""
    raw = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    if len(raw) != 640 * 350 * 3:
        fail("%s is not 640 x 350" % png)
    return [[tuple(raw[(y * 640 + x) * 3:(y * 640 + x) * 3 + 3]) for x in range(640)]
            for y in range(350)]


def run_in_pty(binary, keys_after):
    """Everything the program writes: it starts with --keys g; keys_after are typed once it has
    been quiet for a while."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ,
                    struct.pack("HHHH", ROWS, COLS, COLS * CELL_W, ROWS * CELL_H))
        env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "STY", "COLORTERM")}
        env.update(TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        os.execve(binary, [binary, "--terminal", "--pace", "max", "--keys", "g"], env)
    out = bytearray()
    answered = False
    typed = []
    last = time.time()
    deadline = last + 60
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            out += data
            last = time.time()
            if not answered and b"\033[c" in out:
                os.write(fd, ANSWERS)
                answered = True
        elif answered and time.time() - last > 1.5:
            if len(typed) == len(keys_after):
                break
            typed.append(len(out))
            os.write(fd, keys_after[len(typed) - 1])
            last = time.time()
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    return bytes(out), typed, os.waitstatus_to_exitcode(status)


def decode_sixel(data):
    """The registers ({index: (r%, g%, b%)}), the size and the pixels (rows of register numbers,
    None where unset) of a sixel image's data, from after its 'q' to before its terminator."""
    registers, pixels = {}, []
    width = height = 0
    x = band = colour = 0
    i = 0

    def number():
        nonlocal i
        start = i
        while i < len(data) and chr(data[i]).isdigit():
            i += 1
        return int(data[start:i] or b"0")

    def params():
        nonlocal i
        values = [number()]
        while i < len(data) and data[i] == ord(";"):
            i += 1
            values.append(number())
        return values

    def put(ch, count):
        nonlocal x
        bits = ch - 0x3F
        for r in range(6):
            if bits >> r & 1:
                y = band * 6 + r
                while len(pixels) <= y:
                    pixels.append([])
                row = pixels[y]
                if len(row) < x + count:
                    row.extend([None] * (x + count - len(row)))
                for k in range(count):
                    row[x + k] = colour
        x += count

    while i < len(data):
        c = data[i]
        i += 1
        if c == ord('"'):
            _, _, width, height = params()
        elif c == ord("#"):
            p = params()
            if len(p) >= 5:
                if p[1] != 2:
                    fail("register %d is not defined in RGB: %r" % (p[0], p))
                registers[p[0]] = tuple(p[2:5])
            colour = p[0]
        elif c == ord("!"):
            count = number()
            put(data[i], count)
            i += 1
        elif c == ord("$"):
            x = 0
        elif c == ord("-"):
            x = 0
            band += 1
        elif 0x3F <= c <= 0x7E:
            put(c, 1)
    return registers, width, height, pixels


def main():
    binary, work = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.makedirs(work, exist_ok=True)
    shots = os.path.join(work, "hl")
    subprocess.run([binary, "--headless", "--keys", "g", "--snapshots", shots],
                   capture_output=True)
    screen = screen_of(os.path.join(shots, "0002.png"))

    out, typed, status = run_in_pty(binary, [b"q", b"q"])
    if status != 0:
        fail("euler3d --terminal ended with %d" % status)
    at_plot = out[:typed[0]] if typed else out
    start = at_plot.rfind(b"\033P")
    if start < 0:
        fail("no sixel picture written (%d bytes of output)" % len(out))
    q = at_plot.index(b"q", start)
    end = at_plot.index(b"\033\\", q)
    registers, width, height, pixels = decode_sixel(at_plot[q + 1:end])

    # The registers: the 16 colours, each as close as sixel's percent can say it.
    if sorted(registers) != list(range(16)):
        fail("the registers defined are %r, not 0 to 15" % sorted(registers))
    for n, (r, g, b) in registers.items():
        want = tuple((v * 100 + 127) // 255 for v in PALETTE[n])
        if (r, g, b) != want:
            fail("register %d is %r%%, not the palette's %r%%" % (n, (r, g, b), want))

    # Every pixel: one of the colours of the screen pixels it stands for, the first that is not
    # the background where there is one.
    if len(pixels) < height or any(len(row) < width for row in pixels[:height]):
        fail("the picture does not cover its %d x %d pixels" % (width, height))
    wrong = 0
    used = set()
    for y in range(height):
        y0 = y * 350 // height
        y1 = max((y + 1) * 350 // height, y0 + 1)
        for x in range(width):
            x0 = x * 640 // width
            x1 = max((x + 1) * 640 // width, x0 + 1)
            n = pixels[y][x]
            if n is None:
                fail("pixel %d, %d of the picture is not drawn" % (x, y))
            block = [screen[sy][sx] for sy in range(y0, y1) for sx in range(x0, x1)]
            lit = [c for c in block if c != screen[0][0]]
            want = lit[0] if lit else screen[0][0]
            if PALETTE[n] != want:
                wrong += 1
            used.add(PALETTE[n])
    if wrong:
        fail("%d of %d pixels differ from the screen" % (wrong, width * height))
    shown = {c for row in screen for c in row}
    if used != shown:
        fail("the picture has the colours %r, the screen %r" % (sorted(used), sorted(shown)))
    print("sixel colours: a %d x %d picture, %d colours, every pixel the screen's" % (
        width, height, len(used)))


if __name__ == "__main__":
    main()
