// The slope fit of the lab's separation plot on made-up separations whose exponent is known:
// node --test tests/web/lab/separation_fit_test.js
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { separation, fitSlope } = require(path.join(__dirname, '..', '..', '..', 'src', 'host',
                                                   'web', 'lab', 'separation-fit.js'));

const H = 0.005;
const times = n => Float64Array.from({ length: n }, (_, i) => i * H);

// d(t) = d0 e^(lambda t), wobbling by a factor up to e^wobble, and from the level `level` on
// only wandering below it (as runs spread over an attractor do).
function madeUp({ n, d0, lambda, wobble, level, transient }) {
  const t = times(n);
  const d = new Float64Array(n);
  for (let i = 0; i < n; ++i) {
    let ln = Math.log(d0) + lambda * t[i] + wobble * Math.sin(7.3 * t[i]);
    // A first stretch in which the separation shrinks a little before it grows.
    if (transient) ln -= transient * Math.exp(-t[i] / 0.5);
    const top = Math.log(level) + 0.5 * Math.sin(3.1 * t[i]) - 0.5;
    d[i] = Math.exp(Math.min(ln, top));
  }
  return { t, d };
}

test('the slope of an exponential separation is its exponent', () => {
  const cases = [
    { name: 'Lorenz-like, saturating', n: 8000, d0: 1e-5, lambda: 0.9, wobble: 0.3, level: 40, transient: 1, within: 0.05 },
    { name: 'slow growth, no level reached', n: 8000, d0: 1e-7, lambda: 0.2, wobble: 0, level: 1e9, transient: 0, within: 1e-9 },
    { name: 'fast growth, early level', n: 4000, d0: 1e-3, lambda: 3.5, wobble: 0.2, level: 10, transient: 0.5, within: 0.25 },
    { name: 'pure exponential', n: 2000, d0: 1e-6, lambda: 1.25, wobble: 0, level: 1e30, transient: 0, within: 1e-9 },
  ];
  for (const c of cases) {
    const { t, d } = madeUp(c);
    const fit = fitSlope(t, d);
    assert.ok(fit, c.name);
    assert.ok(Math.abs(fit.slope - c.lambda) <= c.within, `${c.name}: slope ${fit.slope}, not ${c.lambda}`);
    // The part fitted lies before the level: no point of it is on the plateau.
    if (c.level < 1e6) {
      const reach = (Math.log(c.level) - 0.5 - Math.log(c.d0)) / c.lambda;
      assert.ok(fit.to < reach, `${c.name}: fitted up to ${fit.to}, the level comes at ${reach}`);
      assert.ok(fit.from > 0, `${c.name}: the fit starts at ${fit.from}`);
    }
  }
});

test('shrinking and constant separations are fitted whole, with their own slope', () => {
  const t = times(3000);
  const shrinking = Float64Array.from(t, x => 1e-2 * Math.exp(-0.7 * x));
  assert.ok(Math.abs(fitSlope(t, shrinking).slope + 0.7) < 1e-9);
  const constant = Float64Array.from(t, () => 3e-4);
  assert.ok(Math.abs(fitSlope(t, constant).slope) < 1e-9);
});

test('distances of 0 end the series; too few points give no fit', () => {
  const t = times(100);
  const d = Float64Array.from(t, (x, i) => (i < 50 ? 1e-3 * Math.exp(2 * x) : 0));
  const fit = fitSlope(t, d);
  assert.ok(fit.to < t[50], `fitted up to ${fit.to}`);
  assert.ok(Math.abs(fit.slope - 2) < 1e-9);
  assert.strictEqual(fitSlope(t, new Float64Array(100)), null);
  assert.strictEqual(fitSlope(times(2), Float64Array.of(1, 2)), null);
  assert.strictEqual(fitSlope(t, Float64Array.from(t, (x, i) => (i === 2 ? 0 : 1))), null);
});

test('the separation is the largest distance of any run from the first, while it has rows', () => {
  const run = (rows, points) => ({
    rows,
    x: Float32Array.from(points, p => p[0]),
    y: Float32Array.from(points, p => p[1]),
    z: Float32Array.from(points, p => p[2]),
  });
  const first = run(3, [[0, 0, 0], [1, 1, 1], [2, 2, 2]]);
  const near = run(3, [[0, 0, 1], [1, 1, 1], [2, 2, 5]]);
  const far = run(2, [[3, 4, 0], [1, 1, 1]]);  // frozen after two rows
  assert.deepStrictEqual(Array.from(separation([first, near, far])), [5, 0, 3]);
  assert.deepStrictEqual(Array.from(separation([first])), [0, 0, 0]);
});
