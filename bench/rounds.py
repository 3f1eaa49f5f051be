#!/usr/bin/env python3
"""Times commands in alternating rounds: each round runs every command once, in turn, so that all of
them meet the same spells of the machine's speed.  Wall time per run, and the peak memory of each run
from GNU time (/usr/bin/time).  Writes hyperfine's JSON form (median, times) and appends to memory.tsv.

    rounds.py --rounds N --warmup W --json OUT --memory TSV --rules N NAME CMD [NAME CMD ...]
"""
import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import time


def run_once(argv, peak_file):
    # The peak memory comes from GNU time: a child forked by this interpreter would inherit its high
    # water mark.  GNU time's own fork and exec, well under a millisecond, is in every wall time alike.
    start = time.perf_counter()
    code = subprocess.call(['/usr/bin/time', '-f', '%M', '-o', peak_file] + argv, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    with open(peak_file) as f:
        peak = int(f.read().split()[-1]) if code == 0 else 0
    return elapsed, peak, code


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--rounds', type=int, default=10)
    ap.add_argument('--warmup', type=int, default=1)
    ap.add_argument('--json', required=True)
    ap.add_argument('--memory', required=True)
    ap.add_argument('--rules', type=int, required=True)
    ap.add_argument('pairs', nargs='+')
    a = ap.parse_args()
    if len(a.pairs) % 2:
        ap.error('NAME CMD pairs expected')
    jobs = [(a.pairs[i], shlex.split(a.pairs[i + 1])) for i in range(0, len(a.pairs), 2)]
    times = {name: [] for name, _ in jobs}
    peaks = {name: [] for name, _ in jobs}
    peak_file = a.memory + '.run'
    for r in range(a.warmup + a.rounds):
        for name, argv in jobs:
            elapsed, peak, code = run_once(argv, peak_file)
            if code != 0:
                sys.exit('rounds.py: %s exited with %d' % (name, code))
            if r >= a.warmup:
                times[name].append(elapsed)
                peaks[name].append(peak)
    os.unlink(peak_file)
    with open(a.json, 'w') as out:
        json.dump({'results': [{'command': name, 'median': statistics.median(times[name]), 'times': times[name]}
                               for name, _ in jobs]}, out)
    with open(a.memory, 'a') as out:
        for name, _ in jobs:
            for peak in peaks[name]:
                out.write('%s %d %d\n' % (name, a.rules, peak))
    for name, _ in jobs:
        print('%-24s %8.3f s  %7.0f MiB' % (name, statistics.median(times[name]),
                                             statistics.median(peaks[name]) / 1024.0), file=sys.stderr)


if __name__ == '__main__':
    main()
