#!/usr/bin/env python3
"""Splits the instructions of one walk, profiled with callgrind (collection toggled on the entry
point), between the library and the host: the host's part is the inclusive cost of every platform
call (the functions declared in yfw_map.h), the library's the rest (with the C library functions the
library itself calls).

usage: callgrind_share.py YFW_MAP_H CALLGRIND_OUT NODES WALKS  -> one JSON object on stdout, per walk"""
import json
import re
import subprocess
import sys


def platform_functions(header):
    text = open(header).read()
    return set(re.findall(r'\b(yfw_\w+|ret_nc_\w+|_?qel_\w+|_lstrace|__strcat_to_buf)\s*\(', text))


def main():
    header, profile, nodes, walks = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    names = platform_functions(header)
    out = subprocess.run(['callgrind_annotate', '--inclusive=yes', '--threshold=100', profile],
                         capture_output=True, text=True, check=True).stdout
    total = 0
    host = 0
    calls = {}
    line_re = re.compile(r'^\s*([\d,]+)\s+\([^)]*\)\s+([^:]+):(.+?) \[(.+)\]\s*$')
    for line in out.splitlines():
        m = line_re.match(line)
        if m is None:
            continue
        cost = int(m.group(1).replace(',', ''))
        function = m.group(3)
        if 'PROGRAM TOTALS' in line:
            continue
        if function in names:
            host += cost
            calls[function] = cost
    m = re.search(r'^summary:\s+(\d+)', open(profile).read(), re.M)
    if m is None:
        m = re.search(r'^totals:\s+(\d+)', open(profile).read(), re.M)
    total = int(m.group(1)) if m else 0
    total //= walks
    host //= walks
    calls = {name: cost // walks for name, cost in calls.items()}
    library = total - host
    print(json.dumps({
        'total_ir': total,
        'host_ir': host,
        'library_ir': library,
        'library_share': library / total if total else None,
        'library_ir_per_node': library / nodes if nodes else None,
        'host_ir_per_node': host / nodes if nodes else None,
        'platform_calls': dict(sorted(calls.items(), key=lambda kv: -kv[1])),
    }))


if __name__ == '__main__':
    main()
