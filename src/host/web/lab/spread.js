// Many starts at once (#spread) and how fast they separate (#separation): K starts spread by a
// distance epsilon around the initial point of the settings, each run by the program's own code
// in a worker (spread-worker.js), shown together; the largest distance of any run from the first
// against t on a log scale, and the slope of its straight part.
'use strict';

(function () {
  const fit = globalThis.euler3dSeparation;
  const $ = id => document.getElementById(id);
  const SETTINGS = ['formulas', 'steps', 'step-size', 'start', 'half-widths', 'view', 'colour'];

  // The lab's place for a part: its own element when the page has one, else one made at the end
  // of the lab (or of the page).
  function place(id, title) {
    let element = $(id);
    if (!element) {
      element = document.createElement('section');
      element.id = id;
      ($('lab') || document.querySelector('main') || document.body).appendChild(element);
    }
    if (title && !element.querySelector('h2')) {
      const heading = document.createElement('h2');
      heading.textContent = title;
      element.appendChild(heading);
    }
    return element;
  }

  const spreadBox = place('spread', 'Many starts at once');
  const separationBox = place('separation', 'How fast they separate');
  spreadBox.insertAdjacentHTML('beforeend', `
    <div class="row spread-controls">
      <label>Starts <input id="spread-count" type="number" min="2" max="64" step="1" value="16"></label>
      <label>&epsilon; <input id="spread-epsilon" type="text" inputmode="decimal" value="1e-5" size="8"></label>
      <button id="spread-go">Spread</button>
      <button id="spread-csv" disabled>Spread CSV</button>
    </div>
    <p id="spread-status" role="status"></p>
    <canvas id="spread-canvas" width="640" height="480" aria-label="the spread's runs"></canvas>
    <p class="note">The first start is the initial point; the others lie on a sphere of radius
    &epsilon; around it, spread evenly by the golden angle, each coordinate rounded to float32
    (a coordinate whose float32 spacing is wider than &epsilon; stays). Every start is a run of
    the program itself, with the same bits as the screen's.</p>`);
  separationBox.insertAdjacentHTML('beforeend', `
    <canvas id="separation-canvas" width="640" height="300" aria-label="the separation against t"></canvas>
    <p id="separation-slope"></p>`);
  const style = document.createElement('style');
  style.textContent = `
    #spread canvas, #separation canvas { width: 100%; max-width: 640px; height: auto;
      background: #000; image-rendering: auto; touch-action: auto; }
    #spread input { font: inherit; width: 6em; min-height: 32px; }
    #spread .note { font-size: 13px; color: #aaa; }`;
  document.head.appendChild(style);

  const worker = new Worker('spread-worker.js');
  let requests = 0;
  const waiting = new Map();
  worker.onmessage = event => {
    const reply = event.data;
    const resolve = waiting.get(reply.id);
    waiting.delete(reply.id);
    if (resolve) resolve(reply);
  };
  function ask(message) {
    const id = ++requests;
    return new Promise(resolve => {
      waiting.set(id, resolve);
      worker.postMessage(Object.assign({ id }, message));
    });
  }

  // The settings of the spread as a page's fragment: those of the last run the page kept when
  // it keeps runs, else those the page's link carries (the rest are the program's defaults).
  function settingsFragment() {
    const runs = typeof Module !== 'undefined' && Module.euler3dRuns ? Module.euler3dRuns() : [];
    const last = runs.length ? runs[runs.length - 1] : null;
    if (last) {
      const e = encodeURIComponent;
      return ['formulas=' + last.formulas.map(e).join(','), 'steps=' + last.steps,
              'step-size=' + last.stepH, 'start=' + last.start.join(','),
              'half-widths=' + last.halfWidths.join(','),
              'view=' + last.view, 'colour=' + (last.color ? 'on' : 'off')].join('&');
    }
    return location.hash.replace(/^#/, '').split('&')
      .filter(pair => SETTINGS.includes(pair.split('=')[0])).join('&');
  }

  function viewOf(fragment) {
    const m = /(?:^|&)view=([1-4])/.exec(fragment);
    return m ? m[1] : '1';
  }

  const colourOf = (k, count) => k === 0 ? '#ffffff'
    : 'hsl(' + Math.round((k - 1) * 360 / Math.max(1, count - 1)) + ', 90%, 60%)';

  // The runs in the screen's view of the settings, scaled to fit the canvas.
  function drawRuns(runs, view) {
    const canvas = $('spread-canvas');
    const g = canvas.getContext('2d');
    g.fillStyle = '#000';
    g.fillRect(0, 0, canvas.width, canvas.height);
    const r2 = Math.SQRT2;
    const project = (run, i) => {
      const x = run.x[i], y = run.y[i], z = run.z[i];
      if (view === '2') return [y, z];
      if (view === '3') return [z, x];
      if (view === '4') { const t = -z / r2; return [x + t, y + t]; }
      return [x, y];
    };
    let minH = Infinity, maxH = -Infinity, minV = Infinity, maxV = -Infinity;
    for (const run of runs)
      for (let i = 0; i < run.rows; ++i) {
        const [h, v] = project(run, i);
        if (h < minH) minH = h; if (h > maxH) maxH = h;
        if (v < minV) minV = v; if (v > maxV) maxV = v;
      }
    if (!(maxH >= minH)) return;
    const pad = 16;
    const scale = Math.min((canvas.width - 2 * pad) / Math.max(maxH - minH, 1e-30),
                           (canvas.height - 2 * pad) / Math.max(maxV - minV, 1e-30));
    const cx = canvas.width / 2 - (minH + maxH) / 2 * scale;
    const cy = canvas.height / 2 + (minV + maxV) / 2 * scale;
    g.lineWidth = 1;
    runs.forEach((run, k) => {
      g.strokeStyle = colourOf(k, runs.length);
      g.globalAlpha = k === 0 ? 1 : 0.75;
      g.beginPath();
      for (let i = 0; i < run.rows; ++i) {
        const [h, v] = project(run, i);
        if (i === 0) g.moveTo(cx + h * scale, cy - v * scale);
        else g.lineTo(cx + h * scale, cy - v * scale);
      }
      g.stroke();
    });
    g.globalAlpha = 1;
  }

  // ln d against t with the fitted line, on a log scale of d.
  function drawSeparation(t, d, line) {
    const canvas = $('separation-canvas');
    const g = canvas.getContext('2d');
    const w = canvas.width, h = canvas.height, left = 56, bottom = 28, top = 10, right = 10;
    g.fillStyle = '#000';
    g.fillRect(0, 0, w, h);
    let lo = Infinity, hi = -Infinity;
    for (let i = 0; i < d.length; ++i)
      if (d[i] > 0) { const l = Math.log10(d[i]); if (l < lo) lo = l; if (l > hi) hi = l; }
    if (!(hi >= lo)) return;
    lo = Math.floor(lo); hi = Math.max(lo + 1, Math.ceil(hi));
    const tEnd = t[t.length - 1] || 1;
    const X = s => left + s / tEnd * (w - left - right);
    const Y = l => h - bottom - (l - lo) / (hi - lo) * (h - bottom - top);
    g.strokeStyle = '#444'; g.fillStyle = '#bbb'; g.font = '12px sans-serif';
    const every = Math.max(1, Math.ceil((hi - lo) / 8));
    for (let l = lo; l <= hi; l += every) {
      g.beginPath(); g.moveTo(left, Y(l)); g.lineTo(w - right, Y(l)); g.stroke();
      g.fillText('1e' + l, 4, Y(l) + 4);
    }
    for (let k = 0; k <= 4; ++k) {
      const s = tEnd * k / 4;
      g.fillText(s.toPrecision(3).replace(/\.?0+$/, ''), X(s) - 8, h - 8);
    }
    g.fillText('t', w - right - 8, h - bottom - 4);
    g.strokeStyle = '#4fc3ff';
    g.beginPath();
    let pen = false;
    for (let i = 0; i < d.length; ++i) {
      if (!(d[i] > 0)) { pen = false; continue; }
      const px = X(t[i]), py = Y(Math.log10(d[i]));
      if (pen) g.lineTo(px, py); else g.moveTo(px, py);
      pen = true;
    }
    g.stroke();
    if (line) {
      g.strokeStyle = '#ff5050'; g.lineWidth = 2;
      g.beginPath();
      g.moveTo(X(line.from), Y((line.intercept + line.slope * line.from) / Math.LN10));
      g.lineTo(X(line.to), Y((line.intercept + line.slope * line.to) / Math.LN10));
      g.stroke();
      g.lineWidth = 1;
    }
  }

  let last = null;  // { runs, stepH, fragment } of the spread shown

  function show(reply, fragment) {
    const runs = reply.runs;
    drawRuns(runs, viewOf(fragment));
    const t = Float64Array.from({ length: runs[0].rows }, (_, i) => i * reply.stepH);
    const d = fit.separation(runs);
    const line = fit.fitSlope(t, d);
    drawSeparation(t, d, line);
    const text = $('separation-slope');
    const h = Math.fround(reply.stepH);
    if (line) {
      text.textContent = 'Largest Lyapunov exponent of this Euler map at H = ' + h +
        ': ' + line.slope.toPrecision(4) + ' per unit of t (' + (line.slope * h).toPrecision(4) +
        ' per step), the slope of ln d fitted over t = ' + line.from.toPrecision(4) + ' to ' +
        line.to.toPrecision(4) + ' (' + line.points + ' steps)';
      text.dataset.slope = String(line.slope);
    } else {
      text.textContent = 'No slope: the runs do not separate (the starts are one float32 point, ' +
        'or the distance is 0 from the start)';
      delete text.dataset.slope;
    }
    const faults = runs.filter(r => r.status !== 0).length;
    $('spread-status').textContent = runs.length + ' starts of ' + runs[0].rows +
      ' steps in ' + Math.round(reply.ms) + ' ms' +
      (faults ? '; ' + faults + ' ended the program (their rows up to the fault are shown)' : '');
  }

  // Computes and shows a spread; gives the worker's reply (or its error).
  function spread(options) {
    const fragment = options && options.fragment !== undefined ? options.fragment
                                                                : settingsFragment();
    const count = options && options.count !== undefined ? options.count
                                                          : Number($('spread-count').value);
    const epsilon = options && options.epsilon !== undefined ? options.epsilon
                                                              : Number($('spread-epsilon').value);
    const began = performance.now();
    $('spread-go').disabled = true;
    return ask({ type: 'spread', fragment, count, epsilon }).then(reply => {
      $('spread-go').disabled = false;
      if (reply.error) {
        $('spread-status').textContent = reply.error;
        return reply;
      }
      show(reply, fragment);
      last = { runs: reply.runs, stepH: reply.stepH, fragment };
      $('spread-csv').disabled = false;
      // Shown once the browser has painted it.
      return new Promise(resolve => requestAnimationFrame(() => setTimeout(() => {
        document.body.dataset.spreadMs = String(performance.now() - began);
        document.body.dataset.spreadWorkerMs = String(reply.ms);
        resolve(reply);
      }, 0)));
    });
  }

  $('spread-go').addEventListener('click', () => { spread(); });
  const csv = () => ask({ type: 'csv' }).then(reply => reply.text);
  $('spread-csv').addEventListener('click', () => csv().then(text => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([text], { type: 'text/csv' }));
    a.download = 'euler3d-spread.csv';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }));

  // For tests and the lab's other parts: compute a spread, its CSV, its starts and runs.
  window.euler3dSpread = spread;
  window.euler3dSpreadCsv = csv;
  window.euler3dSpreadRuns = () => last;
})();
