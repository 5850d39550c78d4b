// earcut (the npm package, installed under build/ at benchmark time) on the
// shapes of triangulate_bench.cpp: time, triangle count and area check.
//   npm install --prefix build/earcut earcut
//   node bench/triangulate_earcut.js build/earcut/node_modules/earcut
'use strict';
const path = require('path');
const mod = require(path.resolve(process.argv[2] || 'build/earcut/node_modules/earcut'));
const earcut = mod.default || mod;

function area(l) {
  let a = 0;
  const n = l.length / 2;
  for (let i = 0; i < n; i++) {
    const j = (i + 1) % n;
    a += l[2 * i] * l[2 * j + 1] - l[2 * j] * l[2 * i + 1];
  }
  return a / 2;
}

function circle(n, r, cw) {
  const l = [];
  for (let i = 0; i < n; i++) {
    const a = (2 * Math.PI * i) / n * (cw ? -1 : 1);
    l.push(r * Math.cos(a), r * Math.sin(a));
  }
  return l;
}

function shape(kind, n) {
  if (kind === 'convex') return { outer: circle(n, 100, false), hole: [] };
  if (kind === 'star') {
    const l = [];
    for (let i = 0; i < n; i++) {
      const a = (2 * Math.PI * i) / n, r = i % 2 ? 60 : 100;
      l.push(r * Math.cos(a), r * Math.sin(a));
    }
    return { outer: l, hole: [] };
  }
  if (kind === 'comb') {
    const teeth = Math.floor(n / 4), l = [0, 0, 2 * teeth, 0];
    for (let t = teeth - 1; t >= 0; t--)
      l.push(2 * t + 1.5, 1, 2 * t + 1.5, 50, 2 * t + 0.5, 50, 2 * t + 0.5, 1);
    return { outer: l, hole: [] };
  }
  if (kind === 'spiral') {
    const half = Math.floor(n / 2), turns = 5, outer = [], inner = [];
    for (let i = 0; i < half; i++) {
      const t = i / (half - 1), a = 2 * Math.PI * turns * t, r = 10 + 100 * t;
      outer.push((r + 8) * Math.cos(a), (r + 8) * Math.sin(a));
      inner.push(r * Math.cos(a), r * Math.sin(a));
    }
    for (let i = half - 1; i >= 0; i--) outer.push(inner[2 * i], inner[2 * i + 1]);
    return { outer, hole: [] };
  }
  const m = Math.floor(n / 2);
  return { outer: circle(m, 100, false), hole: circle(n - m, 50, true) };
}

for (const kind of ['convex', 'star', 'comb', 'spiral', 'holed']) {
  for (const n of [100, 1000, 10000, 100000]) {
    const s = shape(kind, n);
    const data = s.outer.concat(s.hole);
    const holes = s.hole.length ? [s.outer.length / 2] : [];
    const want = Math.abs(area(s.outer)) - Math.abs(s.hole.length ? area(s.hole) : 0);
    earcut(data, holes); // warm up
    const start = process.hrtime.bigint();
    const tris = earcut(data, holes);
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    let sum = 0;
    for (let i = 0; i < tris.length; i += 3) {
      const [a, b, c] = [tris[i], tris[i + 1], tris[i + 2]];
      sum += Math.abs((data[2 * b] - data[2 * a]) * (data[2 * c + 1] - data[2 * a + 1]) -
                      (data[2 * c] - data[2 * a]) * (data[2 * b + 1] - data[2 * a + 1])) / 2;
    }
    console.log(`earcut ${kind} ${n}: ${ms.toFixed(3)} ms, ${tris.length / 3} triangles, ` +
                `area error ${(Math.abs(sum - want) / want).toExponential(2)}`);
  }
}
