#!/usr/bin/env python3
"""The grid benchmark's faces at several chord heights, kit beside BRepMesh.

  python3 bench/grid_compare.py [--old another_grid_bench] [grid_bench] [chords] [timeout seconds]

Each face and mesher runs in its own process (so that one slow mesher at a
fine chord cannot hold up the rest), up to three times while a run takes
under a minute; the table gives the median CPU time, the triangles and the
deviation per chord. A run past the timeout is shown as such. With --old,
the kit of another build (say, before a change) runs beside it in the same
table.
"""
import json
import os
import statistics
import subprocess
import sys
import time

args = sys.argv[1:]
old = None
if '--old' in args:
    at = args.index('--old')
    old = args[at + 1]
    del args[at:at + 2]
binary = args[0] if len(args) > 0 else 'build/bench/bench/grid_bench'
chords = (args[1] if len(args) > 1 else '0.002,0.0002,0.00002').split(',')
limit = float(args[2]) if len(args) > 2 else 1200
names = [line.strip() for line in subprocess.run([binary, '--benchmark_list_tests'],
                                                 check=True, capture_output=True,
                                                 text=True).stdout.splitlines()]
faces = [n.split('/')[1] for n in names if n.startswith('kit/')]


def run(name, chord, program=None):
    """Median CPU seconds, triangles, deviation per chord, runs; None on timeout."""
    program = program or binary
    times, last = [], None
    env = dict(os.environ, KIT_GRID_CHORD=chord)
    while len(times) < 3:
        start = time.time()
        try:
            # The name ends there or at its argument: kit/all has none.
            out = subprocess.run([program, '--benchmark_filter=^%s(/|$)' % name,
                                  '--benchmark_min_time=0.001', '--benchmark_format=json'],
                                 env=env, check=True, capture_output=True, text=True,
                                 timeout=limit).stdout
        except subprocess.TimeoutExpired:
            return None
        b = json.loads(out)['benchmarks'][0]
        unit = {'ns': 1e-9, 'us': 1e-6, 'ms': 1e-3, 's': 1.0}[b['time_unit']]
        times.append(b['cpu_time'] * unit)
        last = b
        if time.time() - start > 60:
            break
    return statistics.median(times), last.get('triangles'), last.get('dev_per_chord'), len(times)


def cell(r):
    if r is None:
        return 'over %d s' % limit
    t, tri, dev, n = r
    shown = '%.3g ms' % (t * 1e3) if t < 1 else '%.3g s' % t
    return '%s (%d tri, dev %.3g, %d run%s)' % (shown, tri, dev, n, '' if n == 1 else 's')


for chord in chords:
    before = '| kit before ' if old else ''
    print('\nchord %s\n| face %s| kit | BRepMesh | BRepMesh / kit |\n|---|%s---|---|---|'
          % (chord, before, '---|' if old else ''), flush=True)
    for face in faces:
        was = '| %s ' % cell(run('kit/%s' % face, chord, old)) if old else ''
        kit = run('kit/%s' % face, chord)
        occ = run('brepmesh/%s' % face, chord) if 'brepmesh/%s' % face in str(names) else None
        ratio = '%.2g' % (occ[0] / kit[0]) if kit and occ else '-'
        print('| %s %s| %s | %s | %s |' % (face, was, cell(kit), cell(occ), ratio), flush=True)
