// earcut (the npm package, installed under build/ at benchmark time) on the
// shapes that triangulate_bench --dump-shapes writes: one line per shape,
// "earcut <kind> <n>: <ms> ms, <triangles> triangles, area error <e>". The
// time is that of the call alone, after one untimed call: the median of the
// given number of calls (default 1), on the shapes of the given kind only
// when one is named.
//   npm install --prefix build/earcut earcut
//   node bench/triangulate_earcut.js build/earcut/node_modules/earcut shapes.txt [kind] [calls]
'use strict';
const fs = require('fs');
const path = require('path');
const mod = require(path.resolve(process.argv[2] || 'build/earcut/node_modules/earcut'));
const earcut = mod.default || mod;
const only = process.argv[4] && process.argv[4] !== 'all' ? process.argv[4] : null;
const calls = Number(process.argv[5] || 1);

function area(l) {
  let a = 0;
  const n = l.length / 2;
  for (let i = 0; i < n; i++) {
    const j = (i + 1) % n;
    a += l[2 * i] * l[2 * j + 1] - l[2 * j] * l[2 * i + 1];
  }
  return a / 2;
}

const lines = fs.readFileSync(process.argv[3], 'utf8').split('\n');
for (let i = 0; i < lines.length && lines[i];) {
  const [, kind, n, count] = lines[i].split(' ');
  const loops = lines.slice(i + 1, i + 1 + Number(count)).map((l) => l.trim().split(' ').map(Number));
  i += 1 + Number(count);
  if (only && kind !== only) continue;
  const data = [].concat(...loops), holes = [];
  let want = 0, at = 0;
  for (const l of loops) {
    if (at > 0) holes.push(at / 2);
    at += l.length;
    want += area(l);
  }
  earcut(data, holes); // warm up
  const times = [];
  let tris;
  for (let c = 0; c < calls; c++) {
    const start = process.cpuUsage(); // CPU time, as the other columns
    tris = earcut(data, holes);
    const used = process.cpuUsage(start);
    times.push((used.user + used.system) / 1e3);
  }
  times.sort((a, b) => a - b);
  let sum = 0;
  for (let t = 0; t < tris.length; t += 3) {
    const [a, b, c] = [tris[t], tris[t + 1], tris[t + 2]];
    sum += Math.abs((data[2 * b] - data[2 * a]) * (data[2 * c + 1] - data[2 * a + 1]) -
                    (data[2 * c] - data[2 * a]) * (data[2 * b + 1] - data[2 * a + 1])) / 2;
  }
  console.log(`earcut ${kind} ${n}: ${times[Math.floor(times.length / 2)].toFixed(3)} ms, ` +
              `${tris.length / 3} triangles, area error ${(Math.abs(sum - want) / want).toExponential(2)}`);
}
