#!/usr/bin/env python3
"""Writes the benchmark figures of one scripts/bench.sh run as Markdown.

usage: report.py RESULTS_DIR > summary.md
RESULTS_DIR holds lib-host.json and lib-null.json (Google Benchmark), growth.jsonl (the sizes timed in
pairs, one object per case, host and step), callgrind.jsonl (one object per case, size and host),
perf-share.jsonl (the library's share of the samples, per case and size), e2e-<rules>.json (bench/rounds.py),
memory.tsv (command, rules, peak KiB of each run), e2e-instructions.tsv and perf-dso.tsv."""
import json
import os
import statistics
import sys
import textwrap

CASES = ['native_config_to_ietf', 'ietf_edit_merge', 'ietf_edit_replace', 'ietf_edit_delete',
         'ietf_read_filter', 'native_counters_to_ietf']
GROWTH_BUDGET = 11.0        # 10x the rules: at most 11x the time
FLOOR_TIME_AIM = 1.5        # x the SAX floor, each direction, 100,000 and 300,000 rules
MEMORY_AIM_MIB = {'to-native': 100, 'to-ietf': 125}   # peak memory at 100,000 rules
E2E_TIME_BUDGET = 1.5       # x xmllint --noout, each direction, 100,000 rules
E2E_MEMORY_BUDGET = 1.5
SHARE_BUDGET = 0.5          # the library's part of a walk over the real host


def para(text):
    return textwrap.fill(text, 104, break_on_hyphens=False) + '\n'


def load_benchmarks(path):
    if not os.path.exists(path):
        return {}
    out = {}
    for b in json.load(open(path))['benchmarks']:
        # With repetitions, the median of the repetitions stands for the benchmark; an error shows
        # as a plain run.
        if b.get('run_type') == 'aggregate' and b.get('aggregate_name') != 'median':
            continue
        name = b.get('run_name', b['name']).replace('/manual_time', '')
        case, _, rules = name.partition('/')
        key = (case, int(rules) if rules else 0)
        if key in out and b.get('run_type') != 'aggregate':
            continue
        out[key] = b
    return out


def us(b):
    scale = {'ns': 1e-3, 'us': 1.0, 'ms': 1e3, 's': 1e6}[b['time_unit']]
    return b['real_time'] * scale


def fmt_time(micro):
    if micro >= 1e6:
        return '%.2f s' % (micro / 1e6)
    if micro >= 1e3:
        return '%.2f ms' % (micro / 1e3)
    return '%.1f us' % micro


def library_section(d, lines):
    host = load_benchmarks(os.path.join(d, 'lib-host.json'))
    null = load_benchmarks(os.path.join(d, 'lib-null.json'))
    lines.append('### Library alone (Google Benchmark; one walk, fresh source tree and request)\n')
    lines.append('| case | rules | source nodes | real host: walk | ns/node | null host: walk | ns/node '
                 '| null/real time (not the library\'s share) | allocations/walk (host, all) | allocations/walk (null host: the library) |')
    lines.append('|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|')
    shares = []
    growth = []
    for case in CASES:
        keys = sorted(k for k in set(host) | set(null) if k[0] == case)
        previous = {}
        for key in keys:
            h, n = host.get(key), null.get(key)
            cells = [case, str(key[1]) if key[1] else 'fixed']
            ok_h = h is not None and not h.get('error_occurred')
            ok_n = n is not None and not n.get('error_occurred')
            src = h if ok_h else n if ok_n else None
            if src is None:
                msg = (h or n or {}).get('error_message', 'not run')
                lines.append('| %s | %s | | %s | | | | | | |' % (cells[0], cells[1], msg))
                continue
            cells.append('%d' % src['nodes'])
            cells += [fmt_time(us(h)), '%.0f' % h['ns_per_node']] if ok_h else ['-', '-']
            cells += [fmt_time(us(n)), '%.0f' % n['ns_per_node']] if ok_n else ['-', '-']
            if ok_h and ok_n:
                share = us(n) / us(h)
                shares.append((case, key[1], share))
                cells.append('%.0f%%' % (100 * share))
            else:
                cells.append('-')
            cells.append('%.1f' % h['allocs'] if ok_h else '-')
            cells.append('%.1f' % n['allocs'] if ok_n else '-')
            lines.append('| ' + ' | '.join(cells) + ' |')
            for label, b, ok in (('real host', h, ok_h), ('null host', n, ok_n)):
                if not ok:
                    continue
                if (label, key[1] // 10) in previous:
                    growth.append((case, label, key[1] // 10, key[1], us(b) / previous[(label, key[1] // 10)]))
                previous[(label, key[1])] = us(b)
    lines.append('')
    lines.append(para('Walk time for 10x the rules, each size timed on its own (the medians above: three repetitions '
                      'of each, in random order among all benchmarks).  On a machine whose speed changes from one '
                      'spell to the next these ratios move either way; the growth budget is judged on the sizes '
                      'timed in turn, below.'))
    lines.append('| case | host | rules | time ratio |')
    lines.append('|---|---|---|---:|')
    for case, label, a, b, ratio in growth:
        lines.append('| %s | %s | %d -> %d | %.2fx |' % (case, label, a, b, ratio))
    lines.append('')
    return shares, growth


def growth_section(d, lines):
    path = os.path.join(d, 'growth.jsonl')
    if not os.path.exists(path):
        return []
    rows = [json.loads(l) for l in open(path) if l.strip()]
    lines.append('### Growth: both sizes timed in turn (budget: at most %.0fx for 10x the rules)\n' % GROWTH_BUDGET)
    lines.append(para('Each round times ten walks of the smaller request and one of the larger next to each other; '
                      'the ratio is the median of the rounds\' ratios (quartiles beside it).'))
    lines.append('| case | host | rules | caches | rounds | walk (median) | 10x walk (median) '
                 '| page faults per walk | time ratio | quartiles | within budget |')
    lines.append('|---|---|---|---|---:|---:|---:|---:|---:|---|---|')
    for r in rows:
        lines.append('| %s | %s | %d -> %d | %s | %d | %s | %s | %.0f / %.0f | %.2fx | %.2f-%.2f | %s |' % (
            r['case'], 'real host' if r['host'] == 'host' else 'null host', r['rules'], r['to'],
            'emptied before each' if r['cold'] else 'as left', r['rounds'], fmt_time(r['walk_us']),
            fmt_time(r['to_walk_us']), r.get('faults', 0), r.get('to_faults', 0), r['ratio'], r['ratio_q1'],
            r['ratio_q3'], 'yes' if r['ratio'] <= GROWTH_BUDGET else '**no**'))
    lines.append('')
    return rows


def share_section(d, lines):
    path = os.path.join(d, 'perf-share.jsonl')
    if not os.path.exists(path):
        return []
    rows = [json.loads(l) for l in open(path) if l.strip()]
    lines.append('### The library\'s share of a walk\'s time over the real host (perf samples)\n')
    lines.append(para('Samples inside the entry point, each charged to the innermost frame of the library or of the '
                      'host (the C library and the kernel count for whichever called them).'))
    lines.append('| case | rules | samples in walks | library | host | library share |')
    lines.append('|---|---:|---:|---:|---:|---:|')
    for r in rows:
        lines.append('| %s | %d | %d | %d | %d | %s |' % (
            r['case'], r['rules'], r['walk'], r['library'], r['host'],
            '%.0f%%' % (100 * r['library_share']) if r['library_share'] is not None else '-'))
    lines.append('')
    return rows


def callgrind_section(d, lines):
    path = os.path.join(d, 'callgrind.jsonl')
    if not os.path.exists(path):
        return []
    rows = [json.loads(l) for l in open(path) if l.strip()]
    rows.sort(key=lambda r: (r['rules'], CASES.index(r['case']) if r['case'] in CASES else 99, r['host']))
    lines.append('### Instructions per walk (callgrind, collection on the entry point)\n')
    lines.append('| case | rules | host | instructions/walk | library | platform calls | library share '
                 '| library instructions/node | top platform calls |')
    lines.append('|---|---:|---|---:|---:|---:|---:|---:|---|')
    for r in rows:
        top = ', '.join('%s %.0f%%' % (k, 100.0 * v / r['total_ir'])
                        for k, v in list(r['platform_calls'].items())[:3]) if r['total_ir'] else ''
        lines.append('| %s | %d | %s | %d | %d | %d | %.0f%% | %.0f | %s |' % (
            r['case'], r['rules'], r['host'], r['total_ir'], r['library_ir'], r['host_ir'],
            100 * (r['library_share'] or 0), r['library_ir_per_node'] or 0, top))
    lines.append('')
    by = {(r['case'], r['host'], r['rules']): r for r in rows}
    steps = [(c, h, n, by[(c, h, n * 10)]['library_ir'] / by[(c, h, n)]['library_ir'],
              by[(c, h, n * 10)]['total_ir'] / by[(c, h, n)]['total_ir'])
             for (c, h, n) in sorted(by, key=lambda k: (CASES.index(k[0]) if k[0] in CASES else 99, k[1], k[2]))
             if (c, h, n * 10) in by and by[(c, h, n)]['library_ir']]
    if steps:
        lines.append('Instructions for 10x the rules (budget: at most %.0fx):\n' % GROWTH_BUDGET)
        lines.append('| case | host | rules | library instructions | whole walk |')
        lines.append('|---|---|---|---:|---:|')
        for c, h, n, lib, whole in steps:
            lines.append('| %s | %s | %d -> %d | %.2fx | %.2fx |' % (c, h, n, n * 10, lib, whole))
        lines.append('')
    return rows


def perf_section(d, lines):
    path = os.path.join(d, 'perf-dso.tsv')
    if not os.path.exists(path):
        return
    rows = [l.rstrip('\n').split('\t') for l in open(path) if l.strip()]
    lines.append('### Where the end-to-end time goes (perf samples by object, largest file)\n')
    lines.append('| command | object | share of samples |')
    lines.append('|---|---|---:|')
    for command, dso, share in rows:
        lines.append('| %s | %s | %s |' % (command, dso, share))
    lines.append('')


def e2e_instructions(d):
    path = os.path.join(d, 'e2e-instructions.tsv')
    out = {}
    if os.path.exists(path):
        for line in open(path):
            parts = line.split()
            if len(parts) == 3 and parts[2].isdigit():
                out[(parts[0], int(parts[1]))] = int(parts[2])
    return out


def e2e_section(d, lines):
    memory = {}
    mem_path = os.path.join(d, 'memory.tsv')
    if os.path.exists(mem_path):
        for line in open(mem_path):
            parts = line.split()
            if len(parts) == 3:
                memory.setdefault((parts[0], int(parts[1])), []).append(int(parts[2]))
    sizes = sorted(int(f[4:-5]) for f in os.listdir(d) if f.startswith('e2e-') and f.endswith('.json'))
    if not sizes:
        return []
    lines.append('### End to end (whole processes; medians of alternating rounds: wall time and peak RSS)\n')
    lines.append('| rules | file | command | wall (median) | peak memory | wall / xmllint | memory / xmllint '
                 '| wall / SAX floor | memory / SAX floor |')
    lines.append('|---:|---|---|---:|---:|---:|---:|---:|---:|')
    verdicts = []
    for size in sizes:
        results = {r['command']: r for r in json.load(open(os.path.join(d, 'e2e-%d.json' % size)))['results']}
        def mem(name):
            runs = memory.get((name, size))
            return statistics.median(runs) / 1024.0 if runs else None
        def ratios(name, base_name):
            r, base = results[name], results.get(base_name)
            m, mb = mem(name), mem(base_name)
            return (r['median'] / base['median'] if base else None, m / mb if m is not None and mb else None)
        def cell(x):
            return '%.2fx' % x if x is not None else '-'
        for name, r in results.items():
            model = 'ietf' if name.endswith('ietf-file') or name == 'to-native' else 'native'
            ratio_t, ratio_m = ratios(name, 'xmllint-%s-file' % model)
            floor_t, floor_m = ratios(name, 'sax-floor-%s-file' % model)
            m = mem(name)
            lines.append('| %d | %s | %s | %.3f s | %s | %s | %s | %s | %s |' % (
                size, model, name, r['median'], '%.0f MiB' % m if m is not None else '-', cell(ratio_t),
                cell(ratio_m), cell(floor_t), cell(floor_m)))
            if name in ('to-native', 'to-ietf'):
                verdicts.append((name, size, ratio_t, ratio_m, floor_t, m))
    lines.append('')
    ir = e2e_instructions(d)
    if ir:
        lines.append('Instructions of whole translator runs (callgrind):\n')
        lines.append('| command | rules | instructions | for 10x the rules |')
        lines.append('|---|---:|---:|---:|')
        for (name, size), count in sorted(ir.items()):
            smaller = ir.get((name, size // 10))
            lines.append('| %s | %d | %d | %s |' % (name, size, count, '%.2fx' % (count / smaller) if smaller else ''))
        lines.append('')
    return verdicts


def e2e_times(d, command):
    out = {}
    for f in os.listdir(d):
        if f.startswith('e2e-') and f.endswith('.json'):
            for r in json.load(open(os.path.join(d, f)))['results']:
                if r['command'] == command:
                    out[int(f[4:-5])] = r['median']
    return out


PRUNE_BUDGET = 1.0          # pruning a get-config reply costs at most as much again as the reply


def acm_benchmarks(d):
    path = os.path.join(d, 'acm.json')
    if not os.path.exists(path):
        return {}
    out = {}
    for b in json.load(open(path))['benchmarks']:
        if b.get('run_type') == 'aggregate' and b.get('aggregate_name') != 'median':
            continue
        out.setdefault(b.get('run_name', b['name']), b)
    return out


def acm_section(d, lines):
    acm = acm_benchmarks(d)
    if not acm:
        return None
    lines.append('### Access-control engine, 10,000 rules\n')
    lines.append('| measure | time | |')
    lines.append('|---|---|---|')
    labels = [
        ('BM_PolicyLoad/10000', 'policy read from its tree (once per change)', ''),
        ('BM_Snapshot/10000', 'snapshot of a user in every group (once per request)', 'groups'),
        ('BM_DecisionOneNode/10000', 'one data-node decision', ''),
        ('BM_DecisionOperation/10000', 'one protocol-operation decision', ''),
        ('BM_GetConfigReply/10000', 'get-config reply: datastore copied and printed', 'nodes'),
        ('BM_PruneGetConfig/10000/1', 'pruning that reply, decided node by node', 'removed'),
        ('BM_PruneGetConfig/10000/0', 'pruning it for a user in no group (/nacm goes at its top)', 'removed'),
    ]
    for name, label, counter in labels:
        b = acm.get(name)
        if b:
            extra = '%s %d' % (counter, b[counter]) if counter and counter in b else ''
            micro = us(b)
            lines.append('| %s | %s | %s |' % (label, '%.0f ns' % (micro * 1e3) if micro < 1 else fmt_time(micro),
                                               extra))
    lines.append('')
    reply, prune = acm.get('BM_GetConfigReply/10000'), acm.get('BM_PruneGetConfig/10000/1')
    return us(prune) / us(reply) if reply and prune else None


DEVICE_BUDGET = 3.0
DEVICE_PRUNE_BUDGET = 2.0  # a pruned read costs at most as much again as the plain one
device_prune_ratios = []   # (read, the device's pruned read against its plain one), when measured


def device_section(d, lines):
    """The device's replies against the translator's time for the same translation (device.json)."""
    path = os.path.join(d, 'device.json')
    if not os.path.exists(path):
        return []
    data = json.load(open(path))
    r = {k: v['median'] for k, v in data['results'].items()}
    lines.append('## The NETCONF device, %d rules\n' % data['rules'])
    lines.append('| request | device (median) | translator, same translation | ratio |')
    lines.append('|---|---|---|---|')
    rows = [('get-config, whole configuration', 'get-config', 'to-ietf'),
            ('edit-config adding one rule', 'edit-config', 'to-native')]
    verdicts = []
    for label, device, tool in rows:
        ratio = r[device] / r[tool]
        lines.append('| %s | %s | %s (`ymap-nacm %s`) | %.2fx |' % (label, fmt_time(r[device] * 1e6),
                                                               fmt_time(r[tool] * 1e6), tool, ratio))
        verdicts.append((label, data['rules'], ratio))
    for read in ('get-config', 'get'):
        if read + '-pruned' not in r or read not in r:
            continue
        ratio = r[read + '-pruned'] / r[read]
        bytes_left = (' (comments hidden, %d of %d bytes left)' % (data.get('pruned_reply_bytes', 0),
                                                                   data['reply_bytes'])
                      if read == 'get-config' else '')
        lines.append('| %s pruned for a reader%s | %s | %s (the same %s, access control off) | %.2fx |' % (
            read, bytes_left, fmt_time(r[read + '-pruned'] * 1e6), fmt_time(r[read] * 1e6), read, ratio))
        device_prune_ratios.append((read, ratio))
    lines.append('')
    return verdicts


def main():
    d = sys.argv[1]
    lines = []
    library_section(d, lines)
    prune_ratio = acm_section(d, lines)
    paired = growth_section(d, lines)
    rows = callgrind_section(d, lines)
    perf_shares = share_section(d, lines)
    verdicts = e2e_section(d, lines)
    perf_section(d, lines)
    device_verdicts = device_section(d, lines)

    lines.append('### Budgets\n')
    lines.append('| budget | measured | holds |')
    lines.append('|---|---|---|')
    if prune_ratio is not None:
        lines.append('| pruning a get-config of 10,000 rules <= %.0fx the reply itself | %.2fx | %s |' % (
            PRUNE_BUDGET, prune_ratio, 'yes' if prune_ratio <= PRUNE_BUDGET else '**no**'))
    for name, size, rt, rm, ft, m in verdicts:
        if size in (100000, 300000) and ft is not None:
            lines.append('| %s, %s rules: wall <= %.1fx the SAX floor (aim) | %.2fx | %s |' % (
                name, '{:,}'.format(size), FLOOR_TIME_AIM, ft, 'yes' if ft <= FLOOR_TIME_AIM else '**no**'))
        if size == 100000 and m is not None:
            aim = MEMORY_AIM_MIB[name]
            lines.append('| %s, 100,000 rules: peak memory <= %d MiB (aim) | %.0f MiB | %s |' % (
                name, aim, m, 'yes' if m <= aim else '**no**'))
        if size != 100000:
            continue
        lines.append('| %s, 100,000 rules: wall <= %.0fx xmllint | %s | %s |' % (
            name, E2E_TIME_BUDGET, '%.2fx' % rt if rt else '-', 'yes' if rt and rt <= E2E_TIME_BUDGET else '**no**'))
        lines.append('| %s, 100,000 rules: peak memory <= %.0fx xmllint | %s | %s |' % (
            name, E2E_MEMORY_BUDGET, '%.2fx' % rm if rm else '-', 'yes' if rm and rm <= E2E_MEMORY_BUDGET else '**no**'))
    for host_name, label in (('host', 'real host'), ('null', 'null host')):
        for cold in (False, True):
            cands = [r for r in paired if r['host'] == host_name and r['cold'] == cold]
            if not cands:
                continue
            w = max(cands, key=lambda r: r['ratio'])
            lines.append('| library over the %s: 10x rules <= %.0fx time (wall, sizes in turn%s) | worst %.2fx (%s, %d -> %d) | %s |' % (
                label, GROWTH_BUDGET, ', caches emptied' if cold else '', w['ratio'], w['case'], w['rules'], w['to'],
                'yes' if w['ratio'] <= GROWTH_BUDGET else '**no**'))
    for name in ('to-native', 'to-ietf'):
        times = e2e_times(d, name)
        steps = [(a, a * 10, times[a * 10] / times[a]) for a in sorted(times) if a * 10 in times]
        if steps:
            w = max(steps, key=lambda x: x[2])
            lines.append('| %s end to end: 10x rules <= %.0fx time (wall) | worst %.2fx (%d -> %d) | %s |' % (
                name, GROWTH_BUDGET, w[2], w[0], w[1], 'yes' if w[2] <= GROWTH_BUDGET else '**no**'))
        ir = e2e_instructions(d)
        ir_steps = [(n, ir[(name, n)] / ir[(name, n // 10)]) for (c, n) in ir if c == name and (name, n // 10) in ir]
        if ir_steps:
            n, ratio = max(ir_steps, key=lambda x: x[1])
            lines.append('| %s end to end: 10x rules <= %.0fx time (instructions) | %.2fx (%d -> %d) | %s |' % (
                name, GROWTH_BUDGET, ratio, n // 10, n, 'yes' if ratio <= GROWTH_BUDGET else '**no**'))
    for label, size, ratio in device_verdicts:
        lines.append('| device %s, %d rules: <= %.0fx the translator | %.2fx | %s |' % (
            label, size, DEVICE_BUDGET, ratio, 'yes' if ratio <= DEVICE_BUDGET else '**no**'))
    for read, ratio in device_prune_ratios:
        lines.append('| device %s pruned: <= %.0fx the plain %s | %.2fx | %s |' % (
            read, DEVICE_PRUNE_BUDGET, read, ratio, 'yes' if ratio <= DEVICE_PRUNE_BUDGET else '**no**'))
    by = {(r['case'], r['host'], r['rules']): r for r in rows}
    for label, host_name in (('real host', 'host'), ('null host', 'null')):
        steps = [(c, n, by[(c, h, n * 10)]['library_ir'] / by[(c, h, n)]['library_ir'],
                  by[(c, h, n * 10)]['total_ir'] / by[(c, h, n)]['total_ir'])
                 for (c, h, n) in by if h == host_name and (c, h, n * 10) in by and by[(c, h, n)]['library_ir']]
        if steps:
            c, n, lib, whole = max(steps, key=lambda s: max(s[2], s[3]))
            worst = max(lib, whole)
            lines.append('| library over the %s: 10x rules <= %.0fx time (instructions, library and whole walk) '
                         '| worst %.2fx (%s, %d -> %d) | %s |' % (label, GROWTH_BUDGET, worst, c, n, n * 10,
                                                                'yes' if worst <= GROWTH_BUDGET else '**no**'))
    host_rows = [r for r in rows if r['host'] == 'host']
    if host_rows:
        top = max(host_rows, key=lambda r: r['library_share'] or 0)
        lines.append('| library share of a walk over the real host <= 50%% (instructions) | at most %.0f%% (%s) | %s |' % (
            100 * (top['library_share'] or 0), top['case'], 'yes' if (top['library_share'] or 0) <= SHARE_BUDGET else '**no**'))
    timed = [r for r in perf_shares if r['library_share'] is not None]
    if timed:
        top = max(timed, key=lambda r: r['library_share'])
        lines.append('| library share of a walk over the real host <= 50%% (time, perf samples) | at most %.0f%% (%s/%d) | %s |' % (
            100 * top['library_share'], top['case'], top['rules'], 'yes' if top['library_share'] <= SHARE_BUDGET else '**no**'))
    host = load_benchmarks(os.path.join(d, 'lib-null.json'))
    lib_allocs = [b.get('allocs', 0) for b in host.values() if not b.get('error_occurred')]
    if lib_allocs:
        worst_alloc = max(lib_allocs)
        lines.append('| no heap allocation by the library during a walk (null host, log and trace off) | at most %.1f per walk | %s |' % (
            worst_alloc, 'yes' if worst_alloc == 0 else '**no**'))
    lines.append('')
    print('\n'.join(lines))


if __name__ == '__main__':
    main()
