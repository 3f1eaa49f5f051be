#!/usr/bin/env python3
"""Writes the benchmark figures of one scripts/bench.sh run as Markdown.

usage: report.py RESULTS_DIR > summary.md
RESULTS_DIR holds lib-host.json and lib-null.json (Google Benchmark), callgrind.jsonl (one object per
case and host), e2e-<rules>.json (hyperfine) and memory.tsv (command, rules, peak KiB of each run)."""
import json
import os
import statistics
import sys

CASES = ['native_config_to_ietf', 'ietf_edit_merge', 'ietf_edit_replace', 'ietf_edit_delete',
         'ietf_read_filter', 'native_counters_to_ietf']
GROWTH_BUDGET = 11.0        # 10x the rules: at most 11x the time
E2E_TIME_BUDGET = 2.0       # x xmllint --noout, each direction, 100,000 rules
E2E_MEMORY_BUDGET = 2.0
SHARE_BUDGET = 0.5          # the library's part of a walk over the real host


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
                 '| library share of time | allocations/walk (host, all) | allocations/walk (null host: the library) |')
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
    lines.append('### Growth: walk time for 10x the rules (budget: at most %.0fx)\n' % GROWTH_BUDGET)
    lines.append('| case | host | rules | time ratio | within budget |')
    lines.append('|---|---|---|---:|---|')
    for case, label, a, b, ratio in growth:
        lines.append('| %s | %s | %d -> %d | %.2fx | %s |' % (case, label, a, b, ratio,
                                                             'yes' if ratio <= GROWTH_BUDGET else '**no**'))
    lines.append('')
    return shares, growth


def callgrind_section(d, lines):
    path = os.path.join(d, 'callgrind.jsonl')
    if not os.path.exists(path):
        return []
    rows = [json.loads(l) for l in open(path) if l.strip()]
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
             for (c, h, n) in sorted(by) if (c, h, n * 10) in by and by[(c, h, n)]['library_ir']]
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
    lines.append('### End to end (whole processes; hyperfine medians, peak RSS medians of /usr/bin/time)\n')
    lines.append('| rules | file | command | wall (median) | peak memory | wall / xmllint | memory / xmllint |')
    lines.append('|---:|---|---|---:|---:|---:|---:|')
    verdicts = []
    for size in sizes:
        results = {r['command']: r for r in json.load(open(os.path.join(d, 'e2e-%d.json' % size)))['results']}
        def mem(name):
            runs = memory.get((name, size))
            return statistics.median(runs) / 1024.0 if runs else None
        for name, r in results.items():
            model = 'ietf' if name.endswith('ietf-file') or name == 'to-native' else 'native'
            base = results.get('xmllint-%s-file' % model)
            ratio_t = r['median'] / base['median'] if base else None
            m, mb = mem(name), mem('xmllint-%s-file' % model)
            ratio_m = m / mb if m is not None and mb else None
            lines.append('| %d | %s | %s | %.3f s | %s | %s | %s |' % (
                size, model, name, r['median'], '%.0f MiB' % m if m is not None else '-',
                '%.2fx' % ratio_t if ratio_t is not None else '-', '%.2fx' % ratio_m if ratio_m is not None else '-'))
            if name in ('to-native', 'to-ietf'):
                verdicts.append((name, size, ratio_t, ratio_m))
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


def main():
    d = sys.argv[1]
    lines = []
    shares, growth = library_section(d, lines)
    rows = callgrind_section(d, lines)
    verdicts = e2e_section(d, lines)
    perf_section(d, lines)

    lines.append('### Budgets\n')
    lines.append('| budget | measured | holds |')
    lines.append('|---|---|---|')
    for name, size, rt, rm in verdicts:
        if size != 100000:
            continue
        lines.append('| %s, 100,000 rules: wall <= %.0fx xmllint | %s | %s |' % (
            name, E2E_TIME_BUDGET, '%.2fx' % rt if rt else '-', 'yes' if rt and rt <= E2E_TIME_BUDGET else '**no**'))
        lines.append('| %s, 100,000 rules: peak memory <= %.0fx xmllint | %s | %s |' % (
            name, E2E_MEMORY_BUDGET, '%.2fx' % rm if rm else '-', 'yes' if rm and rm <= E2E_MEMORY_BUDGET else '**no**'))
    worst = max((g for g in growth if g[1] == 'real host'), key=lambda g: g[4], default=None)
    if worst:
        lines.append('| library over the real host: 10x rules <= %.0fx time (wall) | worst %.2fx (%s, %d -> %d) | %s |' % (
            GROWTH_BUDGET, worst[4], worst[0], worst[2], worst[3], 'yes' if worst[4] <= GROWTH_BUDGET else '**no**'))
    worst_null = max((g for g in growth if g[1] == 'null host'), key=lambda g: g[4], default=None)
    if worst_null:
        lines.append('| library over the null host: 10x rules <= %.0fx time (wall) | worst %.2fx (%s, %d -> %d) | %s |' % (
            GROWTH_BUDGET, worst_null[4], worst_null[0], worst_null[2], worst_null[3],
            'yes' if worst_null[4] <= GROWTH_BUDGET else '**no**'))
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
    by = {(r['case'], r['host'], r['rules']): r for r in rows}
    for label, host_name in (('real host', 'host'), ('null host', 'null')):
        steps = [(c, n, by[(c, h, n * 10)]['library_ir'] / by[(c, h, n)]['library_ir'],
                  by[(c, h, n * 10)]['total_ir'] / by[(c, h, n)]['total_ir'])
                 for (c, h, n) in by if h == host_name and (c, h, n * 10) in by and by[(c, h, n)]['library_ir']]
        if steps:
            worst = max(max(s[2], s[3]) for s in steps)
            lines.append('| library over the %s: 10x rules <= %.0fx time (instructions, library and whole walk) '
                         '| at most %.2fx | %s |' % (label, GROWTH_BUDGET, worst, 'yes' if worst <= GROWTH_BUDGET else '**no**'))
    host_rows = [r for r in rows if r['host'] == 'host']
    if host_rows:
        top = max(host_rows, key=lambda r: r['library_share'] or 0)
        lines.append('| library share of a walk over the real host <= 50%% (instructions) | at most %.0f%% (%s) | %s |' % (
            100 * (top['library_share'] or 0), top['case'], 'yes' if (top['library_share'] or 0) <= SHARE_BUDGET else '**no**'))
    if shares:
        top = max(shares, key=lambda s: s[2])
        lines.append('| library share of a walk over the real host <= 50%% (time, null/real) | at most %.0f%% (%s/%d) | %s |' % (
            100 * top[2], top[0], top[1], 'yes' if top[2] <= SHARE_BUDGET else '**no**'))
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
