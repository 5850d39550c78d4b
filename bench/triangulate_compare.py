#!/usr/bin/env python3
"""Both planar triangulations beside earcut, in one run, as one table.

  python3 bench/triangulate_compare.py [build/bench/bench/triangulate_bench] [earcut module]

earcut's C++ build: Debian's python3-mapbox-earcut, run by /usr/bin/python3
through bench/triangulate_earcut_cpp.py on the shapes the benchmark writes.
earcut's JavaScript package (npm install --prefix build/earcut earcut), when
installed, runs under node through bench/triangulate_earcut.js on the shapes
it knows. KIT_TRI_SIZES (a comma list) picks the sizes, as for the benchmark.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
binary = sys.argv[1] if len(sys.argv) > 1 else 'build/bench/bench/triangulate_bench'
module = sys.argv[2] if len(sys.argv) > 2 else 'build/earcut/node_modules/earcut'
kinds = ['convex', 'star', 'comb', 'spiral', 'holed', 'snowflake', 'collinear', 'hilbert',
         'holes']

ours = json.loads(subprocess.run([binary, '--benchmark_format=json'], check=True,
                                 capture_output=True, text=True).stdout)
rows = {}
for b in ours['benchmarks']:
    if b.get('error_occurred'):
        continue
    name, kind, n = b['name'].split('/')[:3]
    cell = '%.3g ms' % b['real_time']
    if 'triangles' in b:
        cell += ' (%s)' % ('failed' if b['triangles'] < 0 else '%d' % b['triangles'])
    elif b.get('result', 0) != 0:
        cell += ' (failed)'
    rows.setdefault((int(kind), int(n)), {})[name.replace('BM_', '')] = cell

with tempfile.TemporaryDirectory() as scratch:
    shapes = os.path.join(scratch, 'shapes.txt')
    subprocess.run([binary, '--dump-shapes', shapes], check=True)
    cpp = subprocess.run(['/usr/bin/python3', os.path.join(here, 'triangulate_earcut_cpp.py'),
                          shapes], check=True, capture_output=True, text=True).stdout
for line in cpp.splitlines():
    m = re.match(r'earcut_cpp (\w+) (\d+): ([\d.e+-]+) ms, (\d+) triangles', line)
    if m:
        key = (kinds.index(m.group(1)), int(m.group(2)))
        rows.setdefault(key, {})['earcut C++'] = '%.3g ms (%s)' % (float(m.group(3)), m.group(4))

if os.path.isdir(module):
    earcut = subprocess.run(['node', os.path.join(here, 'triangulate_earcut.js'), module],
                            check=True, capture_output=True, text=True).stdout
    for line in earcut.splitlines():
        m = re.match(r'earcut (\w+) (\d+): ([\d.]+) ms, (\d+) triangles', line)
        if m:
            key = (kinds.index(m.group(1)), int(m.group(2)))
            rows.setdefault(key, {})['earcut JS'] = '%.3g ms (%s)' % (float(m.group(3)),
                                                                     m.group(4))

columns = ['KernelTriangulate', 'KotPolygonTriangulate', 'KotPolygonTriangulateOnly',
           'earcut C++', 'earcut JS']
print('| shape | n | ' + ' | '.join(columns) + ' |')
print('|---|---|' + '---|' * len(columns))
for key in sorted(rows):
    print('| %s | %d | ' % (kinds[key[0]], key[1]) +
          ' | '.join(rows[key].get(c, '') for c in columns) + ' |')
