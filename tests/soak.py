#!/usr/bin/env python3
"""Soak test: random key scripts through the real binary, headless, with snapshots.

Every run must end with a documented status (0 quit, 1 out of memory, 2 script used up, 64 a
refused script, 129 to 132 a fault or the break) within the time-out, and every run that started
must leave snapshots 0001 .. NNNN, all present, no temporary file, each a PNG that decodes
(chunk CRCs, header, inflated image data of the right size and filters) and, in text mode, a
text screen of 25 lines of 80 characters.

The scripts come from a fixed seed, script N from seed + N, so a failure can be run again alone
with --only N. Runs stop at --runs or at --time-limit seconds, whichever comes first.

Usage: tests/soak.py BINARY [--runs N] [--time-limit S] [--seed S] [--jobs J] [--only N]
"""

import argparse
import collections
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

DOCUMENTED = {0, 1, 2, 64, 129, 130, 131, 132}
# A run that has not ended by then is taken as hung; generous, so a slower machine passes too.
TIMEOUT_S = 30

MENU_KEYS = "fsiwvtcgq" + "xyz0\x1b "
FORMULAS = [
    "10*(y-x)", "28*x-y-x*z", "-2.6666*z+x*y", "1/y", "0/y", "exp(x)", "x^y", "sin(x)*cos(y)",
    "log(z)", "sqrt(x-y)", "atan(x/y)", "tan(z)", "abs(x)-abs(y)", "((x+y)", "x+)y(", "2e39*x",
    "", "x*y*z*x*y*z*x*y*z", "-x", "1e-3*x-y/z", "exp(exp(x))", "x^0.5^y",
]
NUMBERS = [
    "0", "1", "-1", "0.005", "1e39", "-1e39", "65", "8000", "70000", "-32768", "abc", ".5e3",
    "1e-50", "  12", "+3.5", "1.", "100", "-50", "0.1", "9999999999", "",
]
NAMED = [
    "{Enter}", "{Esc}", "{Backspace}", "{Tab}", "{F1}", "{F10}", "{F12}", "{Up}", "{Down}",
    "{Left}", "{Right}", "{Home}", "{End}", "{PgUp}", "{PgDn}", "{Ins}", "{Del}", "{{",
]
BAD_BRACES = ["{Foo}", "{", "{during}", "{during x}", "{during -1}", "{Enter", "{}", "{F13}"]


def random_formula(rng):
    if rng.random() < 0.6:
        return rng.choice(FORMULAS)
    parts = []
    for _ in range(rng.randint(1, 8)):
        parts.append(rng.choice(["x", "y", "z", "2", "0.5", "(", ")", "+", "-", "*", "/", "^",
                                 "sin(", "exp(", "log(", "sqrt("]))
    return "".join(parts)


def random_token(rng):
    """One piece of a script: a command with its answers, or noise."""
    r = rng.random()
    if r < 0.30:
        key = rng.choice(MENU_KEYS)
        if key == "f":
            return "f" + "".join(random_formula(rng) + "\\n" for _ in range(3))
        if key == "s":
            return "s" + rng.choice(NUMBERS) + "\\n" + rng.choice(NUMBERS) + "\\n"
        if key in "iw":
            return key + "".join(rng.choice(NUMBERS) + "\\n" for _ in range(3))
        if key == "v":
            return "v" + rng.choice("12345 ") + "\\n"
        if key == "t":
            return "t" + "".join(rng.choice("abc XYZ 123") for _ in range(rng.randint(0, 40))) + "\\n"
        if key == "g":
            return "g" + ("{during %d}" % rng.randint(0, 9000) if rng.random() < 0.5 else "") + "\\n"
        return key
    if r < 0.45:
        return rng.choice(NUMBERS) + "\\n"
    if r < 0.52:
        return "t" + "".join(rng.choice("0123456789abcdef") for _ in range(rng.randint(100, 400))) + "\\n"
    if r < 0.58:
        # Bytes above 127: mostly ones that start no UTF-8 sequence and type themselves, now
        # and then any (a character without a code page 437 code refuses the script).
        high = (0x80, 0xFF) if rng.random() < 0.1 else (0x80, 0xBF)
        return "".join(chr(rng.randint(*high)) for _ in range(rng.randint(1, 6)))
    if r < 0.62:
        # A run from a point where a formula faults: 1/y and 0/y at y 0, exp(x) at x 100.
        point, formula = rng.choice([("1\\n0\\n0", "1/y"), ("1\\n0\\n0", "0/y"),
                                     ("100\\n1\\n1", "exp(x)")])
        return "i%s\\nf%s\\n0\\n0\\ng\\n" % (point, formula)
    if r < 0.68:
        return "{during %d}%s" % (rng.randint(0, 20000), rng.choice(["x", "{Break}", "g", "q", "\\n"]))
    if r < 0.705:
        return rng.choice(BAD_BRACES)
    if r < 0.74:
        return "{Break}"
    if r < 0.84:
        return rng.choice(NAMED)
    return rng.choice(["\\n", "\n", "\r\n", "\\\\", "\\", "}"])


def random_script(seed):
    rng = random.Random(seed)
    # Few key reads per script: each one saves a snapshot, the slow part of a run.
    pieces = [random_token(rng) for _ in range(rng.randint(1, 14))]
    if rng.random() < 0.5:
        pieces.append("q")
    text = "".join(pieces)
    # Characters from 128 to 255 stand for single bytes.
    return text.encode("latin-1")


def check_png(path):
    """What is wrong with the PNG file at path, or None."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return "no PNG signature"
    pos = 8
    chunks = []
    while pos < len(data):
        if pos + 12 > len(data):
            return "a chunk cut short"
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            return "chunk %r cut short" % kind
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            return "chunk %r with a bad CRC" % kind
        chunks.append((kind, body))
        pos += 12 + length
    if not chunks or chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        return "no IHDR first or no IEND last"
    width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(color)
    if channels is None or width == 0 or height == 0 or interlace != 0:
        return "an unexpected header %r" % (chunks[0][1],)
    kinds = [k for k, _ in chunks]
    if color == 3 and (b"PLTE" not in kinds or kinds.index(b"PLTE") > kinds.index(b"IDAT")):
        return "an indexed image without a palette before its data"
    try:
        raw = zlib.decompress(b"".join(b for k, b in chunks if k == b"IDAT"))
    except zlib.error as e:
        return "image data that does not inflate: %s" % e
    row = (width * channels * depth + 7) // 8
    if len(raw) != height * (row + 1):
        return "image data of %d bytes, not %d" % (len(raw), height * (row + 1))
    if any(raw[y * (row + 1)] > 4 for y in range(height)):
        return "a row with an unknown filter"
    return None


def check_text(path):
    try:
        text = open(path, "rb").read().decode("utf-8")
    except UnicodeDecodeError:
        return "a text snapshot that is not UTF-8"
    lines = text.split("\n")
    if len(lines) != 26 or lines[-1] != "" or any(len(l) != 80 for l in lines[:-1]):
        return "a text snapshot that is not 25 lines of 80 characters"
    return None


def check_snapshots(folder):
    names = sorted(os.listdir(folder))
    leftovers = [n for n in names if not (n.endswith(".png") or n.endswith(".txt"))]
    if leftovers:
        return "files left in the snapshot folder: %s" % leftovers[:3]
    numbers = sorted({int(n[:4]) for n in names if n[:4].isdigit()})
    if not numbers:
        return "no snapshot"
    if numbers != list(range(1, numbers[-1] + 1)):
        return "snapshots missing between 0001 and %04d" % numbers[-1]
    for number in numbers:
        base = os.path.join(folder, "%04d" % number)
        if not os.path.exists(base + ".png"):
            return "snapshot %04d has no PNG" % number
        problem = check_png(base + ".png")
        if problem is None and os.path.exists(base + ".txt"):
            problem = check_text(base + ".txt")
        if problem:
            return "snapshot %04d: %s" % (number, problem)
    return None


def run_one(binary, work, seed):
    """(status, problem or None) of one run."""
    script = random_script(seed)
    base = os.path.join(work, str(seed))
    keys = base + ".keys"
    folder = base + ".snap"
    with open(keys, "wb") as f:
        f.write(script)
    try:
        proc = subprocess.run(["timeout", str(TIMEOUT_S), binary, "--headless", "--keys-file", keys,
                               "--snapshots", folder], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        status = proc.returncode
        problem = None
        if status == 124:
            problem = "no ending within %d s" % TIMEOUT_S
        elif status not in DOCUMENTED:
            problem = "undocumented status %d: %s" % (status, proc.stderr[-300:])
        elif status == 64:
            if b"bad key script" not in proc.stderr:
                problem = "status 64 without the bad script message"
        else:
            problem = check_snapshots(folder)
        return status, problem
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        os.remove(keys)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=3000)
    parser.add_argument("--time-limit", type=float, default=60.0)
    parser.add_argument("--seed", type=int, default=20261220)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--only", type=int, help="run script N alone and show it")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)

    work = tempfile.mkdtemp(prefix="euler3d-soak-")
    try:
        if args.only is not None:
            seed = args.seed + args.only
            print("script %d: %r" % (args.only, random_script(seed)))
            status, problem = run_one(binary, work, seed)
            print("status %d%s" % (status, ": " + problem if problem else ""))
            return 1 if problem else 0

        histogram = collections.Counter()
        failures = []
        started = time.monotonic()
        done = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            pending = set()
            next_run = 0
            while next_run < args.runs or pending:
                in_time = time.monotonic() - started < args.time_limit
                while in_time and next_run < args.runs and len(pending) < 2 * args.jobs:
                    future = pool.submit(run_one, binary, work, args.seed + next_run)
                    future.run_number = next_run
                    pending.add(future)
                    next_run += 1
                if not pending:
                    break
                finished, pending = concurrent.futures.wait(
                    pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in finished:
                    status, problem = future.result()
                    histogram[status] += 1
                    done += 1
                    if problem:
                        failures.append((future.run_number, status, problem))
        elapsed = time.monotonic() - started

        print("soak: %d runs in %.1f s (seed %d, %d jobs)" % (done, elapsed, args.seed, args.jobs))
        for status in sorted(histogram):
            print("  status %3d: %d" % (status, histogram[status]))
        for number, status, problem in sorted(failures)[:20]:
            print("FAILED run %d (status %d): %s  [again: tests/soak.py %s --seed %d --only %d]"
                  % (number, status, problem, args.binary, args.seed, number))
        if failures:
            print("soak: %d of %d runs failed" % (len(failures), done))
            return 1
        if done == 0:
            print("soak: no run finished")
            return 1
        print("soak: all %d runs passed" % done)
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
