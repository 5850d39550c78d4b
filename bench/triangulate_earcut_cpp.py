#!/usr/bin/python3
"""earcut's C++ build (Debian's python3-mapbox-earcut wraps it) on the shapes
that triangulate_bench --dump-shapes writes: one line per shape,
"earcut_cpp <kind> <n>: <ms> ms, <triangles> triangles". The time is that of
the C++ call alone (the arrays are made before), after one untimed call.

  /usr/bin/python3 bench/triangulate_earcut_cpp.py shapes.txt
"""
import sys
import time

import mapbox_earcut
import numpy as np

with open(sys.argv[1]) as f:
    lines = f.read().splitlines()
i = 0
while i < len(lines):
    _, kind, n, count = lines[i].split()
    loops = [np.array(lines[i + 1 + k].split(), dtype=np.float64).reshape(-1, 2)
             for k in range(int(count))]
    i += 1 + int(count)
    verts = np.concatenate(loops)
    rings = np.cumsum([len(l) for l in loops]).astype(np.uint32)
    mapbox_earcut.triangulate_float64(verts, rings)
    start = time.perf_counter()
    tris = mapbox_earcut.triangulate_float64(verts, rings)
    ms = (time.perf_counter() - start) * 1000
    print('earcut_cpp %s %s: %.4g ms, %d triangles' % (kind, n, ms, len(tris) // 3))
    sys.stdout.flush()
