#!/usr/bin/env python3
"""The web build under node against the native program: the same key scripts run headless
through both must end with the same status, write the same standard output and error, and leave
byte-identical snapshots (PNG and text), trajectory files and --gif files.

The scripts: a table of cases here (formulas with the elementary functions and ^ at the root and
inside among them), the program fuzz target's seeds, and random scripts of the soak's generator.

With --charconv, the floating-point conversions of the two C++ libraries are compared too: the
lines tests/web/charconv_check.cpp prints, natively and under node.

Usage: tests/web/node_compare.py NATIVE_BINARY NODE_JS [--random N] [--jobs J]
                                 [--charconv NATIVE_CHECK NODE_CHECK_JS]
"""

import argparse
import concurrent.futures
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TIMEOUT_S = 120

# name: (arguments before the keys, script)
CASES = {
    "default plot": ([], "g"),
    "default plot at 1280x960": (["--snapshot-size", "1280x960"], "g"),
    "default plot at 1000x750": (["--snapshot-size", "1000x750"], "g"),
    "circle": ([], "fy\\n0-x\\n0\\ni50\\n0\\n0\\ng"),
    "views": ([], "v2\\ng\\nv3\\ng\\nv4\\ng\\nq"),
    "colour off, steps": ([], "cs20000\\n0.002\\ng\\nq"),
    "window and title": ([], "w30\\n30\\n30\\ntA title \xc3\xa9\\ng\\nq"),
    "stopped during a run": ([], "g{during 3000}xq"),
    "break during a run": ([], "g{during 10}{Break}"),
    "divide by zero": ([], "i1\\n0\\n0\\nf1/y\\n0\\n0\\ng"),
    "invalid": ([], "i1\\n0\\n0\\nf0/y\\n0\\n0\\ng"),
    "overflow": ([], "i1e39\\n"),
    "diverging": ([], "f1000*x\\ny\\nz\\ni1\\n1\\n1\\ng\\nq"),
    "constants": ([], "f0.1*x-1.0000001*y+3.4e-7\\n.5*x/3\\nz*0.333333343\\ni1e-40\\n7.25\\n-3\\ng\\nq"),
    "pace": (["--pace", "20000"], "s400\\n0.01\\ng\\nq"),
    "functions at the root": ([], "fsin(y)*3\\nexp(0.632465124130249-x*x)\\nlog(abs(z)+1)-atan(y)\\n"
                              "i0.5\\n0.25\\n1\\ns4000\\n0.01\\nw4\\n4\\n4\\ng\\nq"),
    "functions inside": ([], "f10*(y-x)+cos(z)\\n28*x-y-x*z+tan(x/100)\\n0-2.6666*z+x*y+sqrt(abs(x))\\ng\\nq"),
    "crafted log": ([], "flog(y)\\n0.1\\n0\\ni1\\n13.995492935180664\\n0\\ns500\\n0.01\\ng\\nq"),
    "powers": ([], "fx^2-y^3*0.1\\n(abs(y)+1)^0.5-z^2\\n2^x-1.5^y\\ni0.5\\n0.25\\n0.125\\n"
               "s3000\\n0.005\\nw5\\n5\\n5\\ng\\nq"),
    "function messages": ([], "fsqrt(0-1)+x\\nsin(y)\\nlog(z)\\ni1\\n1\\n1\\ns40\\n0.005\\ng\\nq"),
}

# euler3d --explain under both: faults of each kind (after the messages the evaluation wrote
# before them), values, and the refusals of its arguments. Each must print the same and end with
# the same status.
EXPLAIN_CASES = [
    ["1/y", "1", "0", "0"],                  # divide by 0
    ["log(x)/y", "0", "0", "0"],             # log's SING message, then divide by 0
    ["sqrt(x)+1/z", "-1", "0", "0"],         # sqrt's DOMAIN message, then divide by 0
    ["x*x*x*x*x*x*x*x*x", "1e38", "0", "0"],  # overflow
    ["1e39"],                                # overflow of a number, without a point
    ["x-y*z", "1", "2", "3"],                # a value
    ["x+"],                                  # no point
    ["x", "1", "2"],                         # refused: two coordinates
    ["x", "1", "two", "3"],                  # refused: not a number
]


def load_soak():
    spec = importlib.util.spec_from_file_location("soak", os.path.join(ROOT, "tests", "soak.py"))
    soak = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(soak)
    return soak


def scripts(random_count):
    out = []
    for name, (args, script) in CASES.items():
        out.append((name, args, script.encode("latin-1")))
    seeds = os.path.join(ROOT, "fuzz", "seeds", "program")
    for name in sorted(os.listdir(seeds)):
        # The memory seeds begin with the fuzz target's heap limit, no key.
        if name.startswith("oom_") or name.startswith("heap_"):
            continue
        with open(os.path.join(seeds, name), "rb") as f:
            data = f.read()
        out.append(("seed " + name, [], data))
    if random_count > 0:
        soak = load_soak()
        n = 0
        seed = 19000
        while n < random_count:
            data = soak.random_script(seed)
            seed += 1
            out.append(("random %d" % seed, [], data))
            n += 1
    return out


def run(command, work, args, script, label):
    keys = os.path.join(work, "keys")
    with open(keys, "wb") as f:
        f.write(script)
    shots = os.path.join(work, "shots-" + label)
    trajectory = os.path.join(work, "trajectory-" + label + ".csv")
    gif = os.path.join(work, "run-" + label + ".gif")
    r = subprocess.run(command + ["--headless", "--keys-file", keys, "--snapshots", shots,
                                  "--trajectory", trajectory, "--gif", gif] + args,
                       capture_output=True, timeout=TIMEOUT_S, env=dict(os.environ, DISPLAY=""))
    return r, shots, trajectory, gif


def compare(case, native, node):
    name, args, script = case
    work = tempfile.mkdtemp(prefix="node-compare-")
    try:
        a, shots_a, traj_a, gif_a = run(native, work, args, script, "native")
        b, shots_b, traj_b, gif_b = run(node, work, args, script, "node")
        problems = []
        if a.returncode != b.returncode:
            problems.append("status %d natively, %d under node" % (a.returncode, b.returncode))
        if a.stdout != b.stdout:
            problems.append("standard output differs")
        if a.stderr != b.stderr:
            problems.append("standard error differs: %r vs %r" % (a.stderr[-300:], b.stderr[-300:]))
        files_a = sorted(os.listdir(shots_a)) if os.path.isdir(shots_a) else []
        files_b = sorted(os.listdir(shots_b)) if os.path.isdir(shots_b) else []
        if files_a != files_b:
            problems.append("snapshots %s natively, %s under node" % (files_a, files_b))
        for f in files_a:
            if f in files_b:
                with open(os.path.join(shots_a, f), "rb") as x, open(os.path.join(shots_b, f), "rb") as y:
                    if x.read() != y.read():
                        problems.append("snapshot %s differs" % f)
        ta = open(traj_a, "rb").read() if os.path.exists(traj_a) else None
        tb = open(traj_b, "rb").read() if os.path.exists(traj_b) else None
        if ta != tb:
            problems.append("trajectory differs (%s vs %s bytes)" % (
                None if ta is None else len(ta), None if tb is None else len(tb)))
        ga = open(gif_a, "rb").read() if os.path.exists(gif_a) else None
        gb = open(gif_b, "rb").read() if os.path.exists(gif_b) else None
        if ga != gb:
            problems.append("GIF differs (%s vs %s bytes)" % (
                None if ga is None else len(ga), None if gb is None else len(gb)))
        return name, len(files_a), problems
    finally:
        shutil.rmtree(work, ignore_errors=True)


def compare_explain(native, node):
    """The explain cases natively and under node: a list of failures."""
    failures = []
    for args in EXPLAIN_CASES:
        a = subprocess.run(native + ["--explain"] + args, capture_output=True, timeout=TIMEOUT_S)
        b = subprocess.run(node + ["--explain"] + args, capture_output=True, timeout=TIMEOUT_S)
        for what, x, y in (("status", a.returncode, b.returncode), ("output", a.stdout, b.stdout),
                           ("standard error", a.stderr, b.stderr)):
            if x != y:
                failures.append("--explain %s: %s %r natively, %r under node" % (
                    " ".join(args), what, x, y))
    return failures


def compare_conversions(native_check, node_check):
    """The conversions' lines natively and under node: the number of lines, or a failure."""
    def output(command):
        # Into a file: node leaves a pipe non-blocking, and the C library drops what a full pipe
        # does not take.
        with tempfile.TemporaryFile() as f:
            subprocess.run(command, stdout=f, timeout=TIMEOUT_S, check=True)
            f.seek(0)
            return f.read()
    a = output([native_check])
    b = output(["node", "--no-experimental-fetch", node_check])
    lines_a, lines_b = a.split(b"\n"), b.split(b"\n")
    differ = [(x, y) for x, y in zip(lines_a, lines_b) if x != y]
    if len(lines_a) != len(lines_b):
        differ.append((b"%d lines" % len(lines_a), b"%d lines" % len(lines_b)))
    return len(lines_a) - 1, differ


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("native")
    parser.add_argument("node_js")
    parser.add_argument("--random", type=int, default=200)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--charconv", nargs=2, metavar=("NATIVE_CHECK", "NODE_CHECK_JS"))
    opts = parser.parse_args()
    conversions_differ = False
    if opts.charconv:
        count, differ = compare_conversions(*[os.path.abspath(p) for p in opts.charconv])
        for x, y in differ[:5]:
            print("FAIL conversion: %r natively, %r under node" % (x.decode(), y.decode()))
        print("floating-point conversions: %d compared, %d differ" % (count, len(differ)))
        conversions_differ = bool(differ)
    native = [os.path.abspath(opts.native)]
    node = ["node", "--no-experimental-fetch", os.path.abspath(opts.node_js)]
    explain_failures = compare_explain(native, node)
    for failure in explain_failures:
        print("FAIL " + failure)
    print("--explain: %d cases, %d differ" % (len(EXPLAIN_CASES), len(explain_failures)))
    cases = scripts(opts.random)
    started = time.time()
    failed = 0
    snapshots = 0
    with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
        for name, count, problems in pool.map(lambda c: compare(c, native, node), cases):
            snapshots += count
            if problems:
                failed += 1
                print("FAIL %s: %s" % (name, "; ".join(problems[:4])))
    print("node against native: %d scripts, %d snapshots compared, %.1f s" % (
        len(cases), snapshots, time.time() - started))
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed or conversions_differ or explain_failures else 0


if __name__ == "__main__":
    sys.exit(main())
