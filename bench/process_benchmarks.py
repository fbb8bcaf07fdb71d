#!/usr/bin/env python3
"""Whole-process figures: loopgen writing a 32767-point curve, duoview from
start to its first snapshot on that figure, the thumbnailer on it at both
sizes, duoview through 1000 scripted keys, the peak memory of that run, and
the window under Xvfb on that figure: launch to first picture and key press
to new picture (see window_latency.py for how).
Prints one line per figure (median of the runs). Pin it to one core
(taskset -c N) on a shared machine; the peak memory needs the tests' build
(bin/peak_memory)."""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
loopgen = os.path.join(build, "bin", "loopgen")
duoview = os.path.join(build, "bin", "duoview")
answers = b"\n1000\n32766\n1\n90\n2\n0\n3\n0\n"  # radius, Div, n1 of1 n2 of2 n3 of3


def timed(args, env=None, stdin=None, stdout=subprocess.DEVNULL):
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.perf_counter()
    subprocess.run(args, env=env, input=stdin, stdout=stdout, check=True)
    return time.perf_counter() - start, before


def median_ms(samples):
    return statistics.median(samples) * 1000.0


with tempfile.TemporaryDirectory() as work:
    figure = os.path.join(work, "curve.fig")
    with open(figure, "wb") as out:
        subprocess.run([loopgen, "10000", "1.5"], input=answers, stdout=out, check=True)
    # loopgen prints its prompts before the figure text: keep only the figure.
    data = open(figure, "rb").read()
    open(figure, "wb").write(data[data.index(b"10000\r\n"):])

    generate = [timed([loopgen, "10000", "1.5"], stdin=answers)[0] for _ in range(runs)]

    env = dict(os.environ, DUOVIEWDISPLAY="headless")
    keys = os.path.join(work, "keys")
    open(keys, "wb").write(b"q")
    shots = os.path.join(work, "shots")
    first = []
    for _ in range(runs):
        first.append(timed([duoview, figure], env=dict(env, DUOVIEWKEYS=keys, DUOVIEWSNAPSHOTS=shots))[0])

    thumbnailer = os.path.join(build, "bin", "duoview-thumbnailer")
    thumbnails = {size: [timed([thumbnailer, "-s", str(size), figure, os.path.join(work, "thumb.png")])[0]
                         for _ in range(runs)] for size in (128, 256)}

    pattern = b"6688**//33992244+-.0"  # turns, zooms, steps, distance
    open(keys, "wb").write((pattern * 50)[:1000] + b"q")
    thousand = [timed([duoview, figure], env=dict(env, DUOVIEWKEYS=keys))[0] for _ in range(max(3, runs // 3))]

    # Peak memory: a child's maximum resident size starts from its parent's
    # at the fork, so the run is started by the small peak_memory tool of
    # the tests, not from Python, whose own 10 MiB would be counted.
    report = os.path.join(work, "peak")
    subprocess.run([os.path.join(build, "bin", "peak_memory"), report, duoview, figure],
                   env=dict(env, DUOVIEWKEYS=keys), stdout=subprocess.DEVNULL, check=True)
    peak_kib = int(open(report).read().strip())

    # What starting any program costs here, for scale.
    floor = [timed(["/bin/true"])[0] for _ in range(runs)]

    # The window on a private Xvfb, measured as an X client watching it
    # (DAMAGE) and typing into it (XTEST); the method is in window_latency.py.
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import window_latency
    window_missing = window_latency.available()
    if window_missing is None:
        window_launch, window_key = window_latency.measure(duoview, figure, runs=max(runs, 20), core=2)

print(f"loopgen, 32767-point curve, whole process: {median_ms(generate):.1f} ms (target 10 ms)")
print(f"duoview headless, start to first snapshot: {median_ms(first):.1f} ms (target 8 ms)")
for size, samples in thumbnails.items():
    print(f"duoview-thumbnailer -s {size}, that figure: {median_ms(samples):.1f} ms (target 200 ms)")
print(f"duoview headless, 1000 keys: {median_ms(thousand) / 1000.0:.2f} s (target 3 s)")
print(f"duoview peak memory over 1000 keys: {peak_kib / 1024.0:.1f} MiB (target 8 MiB)")
print(f"/bin/true, whole process, for scale: {median_ms(floor):.1f} ms")
if window_missing is None:
    print(f"duoview window under Xvfb, launch to first picture: {window_launch:.1f} ms (target 80 ms)")
    print(f"duoview window under Xvfb, key press to new picture: {window_key:.2f} ms median (target 3 ms)")
else:
    print(f"duoview window figures not measured: {window_missing}")
