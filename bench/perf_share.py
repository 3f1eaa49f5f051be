#!/usr/bin/env python3
"""The library's share of a walk's time, from perf samples with call chains.

usage: perf script -F ip,sym,dso -i DATA | perf_share.py ENTRY LIBRARY_SO HOST_OBJECT

Only the samples taken inside the entry point ENTRY count (the chain holds a frame of that
function).  Each is charged to the innermost frame of the library (LIBRARY_SO) or of the host
(HOST_OBJECT: the host framework's shared object, or the benchmark executable that holds the null
host), so that the C library, libstdc++ and the kernel count for whichever of the two called them.
Prints one JSON object: all samples, those inside the entry point ("walk"), the library's, the host's,
those charged to neither, and the library's share of the walk's samples."""
import json
import os
import re
import sys

FRAME = re.compile(r'^\s*[0-9a-f]+\s+(.*?)\s+\((.*)\)\s*$')


def blocks(stream):
    block = []
    for line in stream:
        if line.strip():
            block.append(line.rstrip('\n'))
        elif block:
            yield block
            block = []
    if block:
        yield block


def main():
    entry, library, host = sys.argv[1], os.path.basename(sys.argv[2]), os.path.basename(sys.argv[3])
    counts = {'samples': 0, 'walk': 0, 'library': 0, 'host': 0, 'neither': 0}
    for block in blocks(sys.stdin):
        counts['samples'] += 1
        frames = []
        for line in block:
            m = FRAME.match(line)
            if m:
                frames.append((m.group(1), os.path.basename(m.group(2))))
        if not any(sym == entry for sym, _ in frames):
            continue
        counts['walk'] += 1
        owner = 'neither'
        for _, dso in frames:
            if dso == library:
                owner = 'library'
                break
            if dso == host:
                owner = 'host'
                break
        counts[owner] += 1
    walk = counts['walk']
    counts['library_share'] = counts['library'] / walk if walk else None
    print(json.dumps(counts))


if __name__ == '__main__':
    main()
