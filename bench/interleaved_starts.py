#!/usr/bin/env python3
"""Whole-process wall times of several commands, run in turn round after
round, so that a change of the machine's load falls on all of them alike:
before and after builds side by side, with a bare program for scale. Each
run is started with posix_spawn (no copy of this interpreter, whose own
fork would be counted) and waited for; the first five rounds warm up and
are left out. Pin it to one core (taskset -c N); the environment is passed
on, so a headless run is

  DUOVIEWDISPLAY=headless DUOVIEWKEYS=keys DUOVIEWSNAPSHOTS=shots \\
    taskset -c 13 bench/interleaved_starts.py 200 \\
    "before=old/bin/duoview curve.fig" "after=build/bin/duoview curve.fig" "bare=/bin/true"

Prints each command's median, quartiles and fastest run."""
import os
import statistics
import sys
import time

rounds = int(sys.argv[1])
commands = [(a.split("=", 1)[0], a.split("=", 1)[1].split()) for a in sys.argv[2:]]
times = {name: [] for name, _ in commands}
quiet = os.open(os.devnull, os.O_WRONLY)
for round_ in range(rounds + 5):
    for name, command in commands:
        start = time.perf_counter_ns()
        pid = os.posix_spawn(command[0], command, dict(os.environ), file_actions=[(os.POSIX_SPAWN_DUP2, quiet, 1)])
        os.waitpid(pid, 0)
        if round_ >= 5:
            times[name].append((time.perf_counter_ns() - start) / 1e6)
for name, _ in commands:
    samples = sorted(times[name])
    low, _, high = statistics.quantiles(samples, n=4)
    print(f"{name}: median {statistics.median(samples):.2f} ms, quartiles {low:.2f}-{high:.2f}, fastest {samples[0]:.2f}")
