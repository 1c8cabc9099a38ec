// How fast the runs of a spread separate: the largest distance of any run from the first at
// each step, and the slope of its straight part on a log scale (the largest Lyapunov exponent of
// the Euler map at the runs' H). Plain functions, for the page and for node's tests.
'use strict';

(function (root) {
  // runs: [{ rows, x, y, z }] (x, y, z float32 columns). The distance at step i, in double, over
  // the runs that have row i (a run frozen by the divergence guard has no more rows).
  function separation(runs) {
    const first = runs[0];
    const d = new Float64Array(first.rows);
    for (let k = 1; k < runs.length; ++k) {
      const run = runs[k];
      const n = Math.min(first.rows, run.rows);
      for (let i = 0; i < n; ++i) {
        const dx = run.x[i] - first.x[i], dy = run.y[i] - first.y[i], dz = run.z[i] - first.z[i];
        const distance = Math.sqrt(dx * dx + dy * dy + dz * dz);
        if (distance > d[i]) d[i] = distance;
      }
    }
    return d;
  }

  // The straight part of ln d(t) and the line fitted to it by least squares. The distance grows
  // from its first value lo = ln d(0) towards the level where it stops growing, taken as one
  // below the largest ln d (the runs have spread over the whole attractor and the distance only
  // wanders there). The straight part runs from the first time ln d has made 20% of that growth
  // to the first time it has made 80%: past the first steps, in which the separation turns into
  // the direction that grows fastest, and short of the level. Where ln d grows by less than 2
  // (distances that stay or shrink), the whole series is fitted. Only the points before the
  // first distance of 0 count (ln 0 is no number). null when fewer than 3 points remain.
  // Returns { slope, intercept, from, to, points } with from and to the times of the part.
  function fitSlope(t, d) {
    let end = 0;
    while (end < d.length && d[end] > 0 && Number.isFinite(d[end])) ++end;
    if (end < 3) return null;
    const ln = new Float64Array(end);
    let hi = -Infinity;
    for (let i = 0; i < end; ++i) {
      ln[i] = Math.log(d[i]);
      if (ln[i] > hi) hi = ln[i];
    }
    const lo = ln[0];
    const growth = hi - 1 - lo;
    let from = 0, to = end - 1;
    if (growth >= 2) {
      from = 0;
      while (from < end && ln[from] < lo + 0.2 * growth) ++from;
      to = from;
      while (to < end && ln[to] < lo + 0.8 * growth) ++to;
      if (to >= end) to = end - 1;
    }
    const points = to - from + 1;
    if (points < 3) return null;
    let st = 0, sl = 0;
    for (let i = from; i <= to; ++i) { st += t[i]; sl += ln[i]; }
    const mt = st / points, ml = sl / points;
    let stt = 0, stl = 0;
    for (let i = from; i <= to; ++i) {
      stt += (t[i] - mt) * (t[i] - mt);
      stl += (t[i] - mt) * (ln[i] - ml);
    }
    if (!(stt > 0)) return null;
    const slope = stl / stt;
    return { slope, intercept: ml - slope * mt, from: t[from], to: t[to], points };
  }

  const api = { separation, fitSlope };
  root.euler3dSeparation = api;
  if (typeof module !== 'undefined' && module.exports) module.exports = api;
})(typeof globalThis !== 'undefined' ? globalThis : this);
