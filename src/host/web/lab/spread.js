// #spread: many starts at once. K starts (2 to 64) spread by a distance epsilon around the
// initial point, each run by the program's own code in a worker (spread-worker.js, the module
// euler3d-spread.wasm), with the same bits as the screen's run; shown together in the 3-D view
// (or, without WebGL, on a canvas of their own) and handed to #separation.
import { settingsFragment } from './settings.js';
import { floatText } from './store.js';

function element(tag, attributes, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

// The colour of start k of count: the first white, the others around the colour wheel.
export function startColour(k, count) {
  return k === 0 ? '#ffffff'
    : 'hsl(' + Math.round((k - 1) * 360 / Math.max(1, count - 1)) + ', 90%, 60%)';
}

// The settings of the spread as a page's fragment: those of the latest kept run, else the form's.
function spreadSettings(lab) {
  const run = lab.store.latest();
  if (run) {
    return settingsFragment({
      formulas: run.formulas, steps: String(run.steps), stepH: floatText(run.stepH),
      start: run.start.map(floatText), halfWidths: run.halfWidths.map(floatText),
      view: run.view, title: run.title, colour: !!run.color,
    });
  }
  return settingsFragment(lab.settings.values());
}

// The runs on a canvas in the screen's view of the settings, fitted to it: where the browser
// gives no WebGL for the 3-D view.
function drawFlat(canvas, runs, view) {
  const g = canvas.getContext('2d');
  g.fillStyle = '#000';
  g.fillRect(0, 0, canvas.width, canvas.height);
  const project = (run, i) => {
    const x = run.x[i], y = run.y[i], z = run.z[i];
    if (view === '2') return [y, z];
    if (view === '3') return [z, x];
    if (view === '4') { const t = -z / Math.SQRT2; return [x + t, y + t]; }
    return [x, y];
  };
  let minH = Infinity, maxH = -Infinity, minV = Infinity, maxV = -Infinity;
  for (const run of runs)
    for (let i = 0; i < run.rows; ++i) {
      const [h, v] = project(run, i);
      minH = Math.min(minH, h); maxH = Math.max(maxH, h);
      minV = Math.min(minV, v); maxV = Math.max(maxV, v);
    }
  if (!(maxH >= minH)) return;
  const pad = 12;
  const scale = Math.min((canvas.width - 2 * pad) / Math.max(maxH - minH, 1e-30),
                         (canvas.height - 2 * pad) / Math.max(maxV - minV, 1e-30));
  const cx = canvas.width / 2 - (minH + maxH) / 2 * scale;
  const cy = canvas.height / 2 + (minV + maxV) / 2 * scale;
  runs.forEach((run, k) => {
    g.strokeStyle = startColour(k, runs.length);
    g.beginPath();
    for (let i = 0; i < run.rows; ++i) {
      const [h, v] = project(run, i);
      if (i === 0) g.moveTo(cx + h * scale, cy - v * scale);
      else g.lineTo(cx + h * scale, cy - v * scale);
    }
    g.stroke();
  });
}

export function mountSpread(section, lab) {
  section.hidden = false;
  section.append(element('h2', {}, 'Many starts at once'));
  const bar = element('div', { class: 'lab-bar spread-bar' });
  const count = element('input', { id: 'spread-count', type: 'number', min: '2', max: '64',
                                   step: '1', value: '16', 'aria-label': 'starts' });
  const epsilon = element('input', { id: 'spread-epsilon', type: 'text', inputmode: 'decimal',
                                     value: '1e-5', size: '8', 'aria-label': 'epsilon' });
  const go = element('button', { id: 'spread-go' }, 'Spread');
  const download = element('button', { id: 'spread-csv', disabled: '' }, 'Spread CSV');
  const clear = element('button', { id: 'spread-clear', disabled: '' }, 'Hide');
  const label = (text, input) => { const l = element('label', { class: 'spread-field' }, text); l.append(input); return l; };
  bar.append(label('Starts ', count), label('\u03b5 ', epsilon), go, download, clear);
  const status = element('p', { id: 'spread-status', class: 'lab-note', role: 'status' });
  const flat = element('canvas', { id: 'spread-canvas', width: '640', height: '480',
                                   'aria-label': 'the spread\'s runs', hidden: '' });
  const note = element('p', { class: 'lab-note' },
    'The same settings as the latest run (or the form) from K starts: the first is the initial ' +
    'point, the others lie on a sphere of radius \u03b5 around it, spread evenly by the golden ' +
    'angle, each coordinate rounded to float32 (a coordinate whose float32 spacing is wider ' +
    'than \u03b5 stays where it is). Each start is a run of the program itself, in a worker, ' +
    'with the bits of the screen\'s run.');
  section.append(bar, status, flat, note);

  // The worker; one whose run ended the program is spent, and a new one takes the rest.
  let worker = null;
  let requests = 0;
  const waiting = new Map();
  function hire() {
    worker = new Worker('spread-worker.js');
    worker.onmessage = event => {
      const resolve = waiting.get(event.data.id);
      waiting.delete(event.data.id);
      if (resolve) resolve(event.data);
    };
    worker.onerror = event => { status.textContent = 'The spread\'s worker failed: ' + event.message; };
  }
  hire();
  const ask = message => new Promise(resolve => {
    const id = ++requests;
    waiting.set(id, resolve);
    worker.postMessage(Object.assign({ id }, message));
  });

  // Every start of a spread, from as many workers as its faults take.
  async function compute(request) {
    const runs = [];
    let reply;
    let ms = 0;
    do {
      reply = await ask(Object.assign({ type: 'spread', first: runs.length }, request));
      if (reply.error) return reply;
      runs.push(...reply.runs);
      ms += reply.ms;
      if (reply.spent) { worker.terminate(); hire(); }
    } while (runs.length < reply.count);
    return { runs, stepH: reply.stepH, ms };
  }

  let last = null;  // { runs, stepH, fragment, ms } of the spread shown

  function show(reply, fragment) {
    const runs = reply.runs;
    const view = (/(?:^|&)view=([1-4])/.exec(fragment) || [])[1] || '1';
    if (lab.view3d && lab.view3d.renderer) {
      lab.view3d.setExtra('spread', runs.map((r, k) => ({
        x: r.x, y: r.y, z: r.z, colour: startColour(k, runs.length) })));
    } else {
      flat.hidden = false;
      drawFlat(flat, runs, view);
    }
    if (lab.showSeparation) lab.showSeparation(runs, reply.stepH);
    const faults = runs.filter(r => r.status !== 0);
    status.textContent = runs.length + ' starts of up to ' + Math.max(...runs.map(r => r.rows)) +
      ' steps, computed in ' + Math.round(reply.ms) + ' ms' +
      (faults.length ? '; ' + faults.length + ' ended the program (status ' +
       faults[0].status + '), shown up to there' : '');
    clear.disabled = false;
  }

  // Computes and shows a spread: options { fragment, count, epsilon } default to the settings
  // and the fields. Gives the worker's reply once the browser has shown it.
  function spread(options) {
    const o = options || {};
    const fragment = o.fragment !== undefined ? o.fragment : spreadSettings(lab);
    const k = o.count !== undefined ? o.count : Number(count.value);
    const e = o.epsilon !== undefined ? o.epsilon : Number(epsilon.value);
    const began = performance.now();
    go.disabled = true;
    return compute({ fragment, count: k, epsilon: e }).then(reply => {
      go.disabled = false;
      if (reply.error) {
        status.textContent = reply.error;
        return reply;
      }
      show(reply, fragment);
      last = { runs: reply.runs, stepH: reply.stepH, fragment, ms: reply.ms };
      lab.spread.last = last;
      download.disabled = false;
      return new Promise(resolve => requestAnimationFrame(() => setTimeout(() => {
        section.dataset.shownMs = String(performance.now() - began);
        section.dataset.workerMs = String(reply.ms);
        section.dataset.starts = String(reply.runs.length);
        resolve(reply);
      }, 0)));
    });
  }

  // The CSV of the spread shown, as --trajectory writes it (start k is run k + 1), from the very
  // values shown.
  const csv = () => (last ? ask({ type: 'csv', stepH: last.stepH, runs: last.runs })
                             .then(reply => reply.text) : Promise.resolve(''));

  go.addEventListener('click', () => { spread(); });
  download.addEventListener('click', () => csv().then(text => {
    const a = element('a', { download: 'euler3d-spread.csv' });
    a.href = URL.createObjectURL(new Blob([text], { type: 'text/csv' }));
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }));
  clear.addEventListener('click', () => {
    if (lab.view3d) lab.view3d.setExtra('spread', null);
    flat.hidden = true;
    clear.disabled = true;
  });

  lab.spread = { run: spread, csv, last: null };
}
