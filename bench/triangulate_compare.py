#!/usr/bin/env python3
"""Both planar triangulations beside earcut, in one run, as one table.

  python3 bench/triangulate_compare.py [triangulate_bench] [earcut module]
      [--old OTHER_triangulate_bench] [--reps N]

Times are CPU times (the machine is shared: wall times swing with the load).
earcut's C++ build: Debian's python3-mapbox-earcut, run by /usr/bin/python3
through bench/triangulate_earcut_cpp.py on the shapes the benchmark writes.
earcut's JavaScript package (npm install --prefix build/earcut earcut), when
installed, runs under node through bench/triangulate_earcut.js on the same
shapes. Either is left out, with a word on standard error, when missing.
KIT_TRI_SIZES (a comma list) picks the sizes, as for the benchmark. With --old, a second build of the benchmark (say, of an earlier commit) runs
beside it, shape family by shape family, so that both see the same load;
--reps runs each case that many times (earcut too) and gives the medians;
--kinds names the families to run (say convex,star); --timeout stops one of
earcut's builds on a family after that many seconds (earcut's JavaScript
package is quadratic on some), keeping the sizes it finished; --ours names
the benchmarks of ours to run (a regular expression, say KernelTriangulate:
the mesh library's made and check-only calls at 1,000,000 vertices spend
1-7 s a run untimed in filling the mesh's point index).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser()
parser.add_argument('binary', nargs='?', default='build/bench/bench/triangulate_bench')
parser.add_argument('module', nargs='?', default='build/earcut/node_modules/earcut')
parser.add_argument('--old')
parser.add_argument('--reps', type=int, default=1)
parser.add_argument('--kinds', help='a comma list of shape families (default all)')
parser.add_argument('--ours', default='', help='which of our benchmarks (default all)')
parser.add_argument('--timeout', type=int, default=300,
                    help="seconds one family may take in one of earcut's builds")
args = parser.parse_args()
kinds = ['convex', 'star', 'comb', 'spiral', 'holed', 'snowflake', 'collinear', 'hilbert',
         'holes', 'random']
names = {'KernelTriangulate': 'kernel', 'KotPolygonTriangulate': 'mesh lib made',
         'KotPolygonTriangulateOnly': 'mesh lib check-only', 'KotPolygon2ClipEars': 'mesh lib 2-D'}
rows = {}


def ours(binary, kind, suffix):
    """Runs one family of the benchmark; the medians when repeated."""
    command = [binary, '--benchmark_format=json', '--benchmark_filter=%s.*/%d/' % (args.ours, kind)]
    if args.reps > 1:
        command += ['--benchmark_repetitions=%d' % args.reps,
                    '--benchmark_report_aggregates_only=true']
    text = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    for b in json.loads(text)['benchmarks'] if text.strip() else []: # none: a family it lacks
        if b.get('error_occurred') or (args.reps > 1 and b.get('aggregate_name') != 'median'):
            continue
        name, k, n = b['name'].split('/')[:3]
        cell = '%.3g' % b['cpu_time']
        if 'triangles' in b:
            cell += ' (%s)' % ('failed' if b['triangles'] < 0 else '%d' % b['triangles'])
        elif b.get('result', 0) != 0:
            cell += ' (failed)'
        rows.setdefault((int(k), int(n)), {})[names[name.replace('BM_', '')] + suffix] = cell


def earcut_rows(command, tag, column):
    """Runs one of earcut's builds on the shapes of one family; a family that
    takes longer than --timeout seconds is left out of its column."""
    try:
        text = subprocess.run(command, check=True, capture_output=True, text=True,
                              timeout=args.timeout).stdout
    except subprocess.TimeoutExpired as stopped:
        text = stopped.stdout.decode() if stopped.stdout else ''
        print('%s: %s stopped after %d s' % (column, command[-2], args.timeout), file=sys.stderr)
    for line in text.splitlines():
        m = re.match(tag + r' (\w+) (\d+): ([\d.e+-]+) ms, (\d+) triangles', line)
        if m:
            key = (kinds.index(m.group(1)), int(m.group(2)))
            rows.setdefault(key, {})[column] = '%.3g (%s)' % (float(m.group(3)), m.group(4))


have_cpp = subprocess.run(['/usr/bin/python3', '-c', 'import mapbox_earcut'],
                          capture_output=True).returncode == 0
if not have_cpp:
    print('earcut C++ left out: /usr/bin/python3 cannot import mapbox_earcut '
          '(apt-get install python3-mapbox-earcut)', file=sys.stderr)
have_js = os.path.isdir(args.module)
with tempfile.TemporaryDirectory() as scratch:
    shapes = os.path.join(scratch, 'shapes.txt')
    subprocess.run([args.binary, '--dump-shapes', shapes] + ([args.kinds] if args.kinds else []),
                   check=True)
    for kind in range(len(kinds)):
        if args.kinds and kinds[kind] not in args.kinds.split(','):
            continue
        if args.old:
            ours(args.old, kind, ' (old)')
        ours(args.binary, kind, '')
        if have_cpp:
            earcut_rows(['/usr/bin/python3', os.path.join(here, 'triangulate_earcut_cpp.py'),
                         shapes, kinds[kind], str(args.reps)], 'earcut_cpp', 'earcut C++')
        if have_js:
            earcut_rows(['node', os.path.join(here, 'triangulate_earcut.js'), args.module, shapes,
                         kinds[kind], str(args.reps)], 'earcut', 'earcut JS')
        for key in sorted(k for k in rows if k[0] == kind): # as it goes, should a run stop
            print('%s %d: %s' % (kinds[kind], key[1], rows[key]), file=sys.stderr, flush=True)

columns = []
for name in names.values():
    columns += ([name + ' (old)'] if args.old else []) + [name]
columns += ['earcut C++', 'earcut JS']
print('CPU ms (triangles)%s' % (', median of %d' % args.reps if args.reps > 1 else ''))
print('| shape | n | ' + ' | '.join(columns) + ' |')
print('|---|---|' + '---|' * len(columns))
for key in sorted(rows):
    print('| %s | %d | ' % (kinds[key[0]], key[1]) +
          ' | '.join(rows[key].get(c, '') for c in columns) + ' |')
