#!/usr/bin/python3
"""earcut's C++ build (Debian's python3-mapbox-earcut wraps it) on the shapes
that triangulate_bench --dump-shapes writes: one line per shape,
"earcut_cpp <kind> <n>: <ms> ms, <triangles> triangles". The time is the CPU time of
the C++ call alone (the arrays are made before), after one untimed call: the
median of the given number of calls (default 1), on the shapes of the given
kind only when one is named.

  /usr/bin/python3 bench/triangulate_earcut_cpp.py shapes.txt [kind] [calls]
"""
import statistics
import sys
import time

import mapbox_earcut
import numpy as np

only = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] != 'all' else None
calls = int(sys.argv[3]) if len(sys.argv) > 3 else 1
with open(sys.argv[1]) as f:
    lines = f.read().splitlines()
i = 0
while i < len(lines):
    _, kind, n, count = lines[i].split()
    block = lines[i + 1:i + 1 + int(count)]
    i += 1 + int(count)
    if only and kind != only:
        continue
    loops = [np.array(line.split(), dtype=np.float64).reshape(-1, 2) for line in block]
    verts = np.concatenate(loops)
    rings = np.cumsum([len(l) for l in loops]).astype(np.uint32)
    mapbox_earcut.triangulate_float64(verts, rings)
    times = []
    for _ in range(calls):
        start = time.process_time()
        tris = mapbox_earcut.triangulate_float64(verts, rings)
        times.append((time.process_time() - start) * 1000)
    print('earcut_cpp %s %s: %.4g ms, %d triangles' % (kind, n, statistics.median(times),
                                                        len(tris) // 3))
    sys.stdout.flush()
