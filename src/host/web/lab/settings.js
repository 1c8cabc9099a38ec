// #settings: the settings of a run as a form. "Run" starts the program again with them: it opens
// the link of the form's settings (the screen then types them as the menu's entry commands and
// goes), and the page's address always carries the form's settings. The sliders for the start
// point and H run again when they are let go.
import { floatText } from './store.js';

const DEFAULTS = {
  formulas: ['10*(y-x)', '28*x-y-x*z', '-2.6666*z+x*y'],
  steps: '8000', stepH: '0.005', start: ['1', '1', '-50'], halfWidths: ['65', '65', '65'],
  view: '1', title: "3-dim. Euler's method", colour: true,
};
const VIEW_NAMES = { 1: 'x-y', 2: 'y-z', 3: 'z-x', 4: 'oblique' };

// The name=value pairs of a fragment, decoded.
export function fragmentPairs(fragment) {
  const pairs = [];
  for (const part of fragment.replace(/^#/, '').split('&')) {
    if (!part) continue;
    const eq = part.indexOf('=');
    const name = eq < 0 ? part : part.slice(0, eq);
    let value = eq < 0 ? '' : part.slice(eq + 1);
    try { value = decodeURIComponent(value); } catch (e) { /* left as it stands */ }
    pairs.push([name, value]);
  }
  return pairs;
}

// The fragment of a setup: every setting, then the pace and the keys when given.
export function settingsFragment(s, extra) {
  const list = values => values.map(encodeURIComponent).join(',');
  const pairs = [
    'formulas=' + list(s.formulas), 'steps=' + encodeURIComponent(s.steps),
    'step-size=' + encodeURIComponent(s.stepH), 'start=' + list(s.start),
    'half-widths=' + list(s.halfWidths), 'view=' + encodeURIComponent(s.view),
    'title=' + encodeURIComponent(s.title), 'colour=' + (s.colour ? 'on' : 'off'),
  ];
  for (const [name, value] of extra || []) pairs.push(name + '=' + encodeURIComponent(value));
  return pairs.join('&');
}

function field(label, attributes) {
  const wrap = document.createElement('label');
  wrap.className = 'set-field';
  const span = document.createElement('span');
  span.textContent = label;
  const input = document.createElement('input');
  for (const [k, v] of Object.entries(attributes)) input.setAttribute(k, v);
  wrap.append(span, input);
  return [wrap, input];
}

function slider(label, id) {
  const [wrap, input] = field(label, { type: 'range', id, min: '-1000', max: '1000', step: '1' });
  wrap.className = 'set-slider';
  return [wrap, input];
}

export class Settings {
  constructor(section, store, lab) {
    this.section = section;
    this.store = store;
    this.lab = lab;
    const title = document.createElement('h2');
    title.textContent = 'Settings';
    const form = document.createElement('form');
    form.className = 'set-form';
    form.addEventListener('submit', e => { e.preventDefault(); this.run(); });
    this.form = form;
    this.inputs = {};
    const add = (key, label, attributes, into) => {
      const [wrap, input] = field(label, Object.assign({ id: 'set-' + key, spellcheck: 'false',
                                                        autocomplete: 'off' }, attributes));
      this.inputs[key] = input;
      input.addEventListener('input', () => this.edited());
      (into || form).append(wrap);
      return input;
    };
    for (let i = 1; i <= 3; ++i) add('f' + i, 'F' + i + ' =', { maxlength: '59', class: 'formula' });
    const numbers = document.createElement('div');
    numbers.className = 'set-numbers';
    add('steps', 'N', { inputmode: 'numeric' }, numbers);
    add('h', 'H', { inputmode: 'decimal' }, numbers);
    for (const c of ['x0', 'y0', 'z0']) add(c, c, { inputmode: 'decimal' }, numbers);
    for (const c of ['mx', 'my', 'mz']) add(c, 'half ' + c[1], { inputmode: 'decimal' }, numbers);
    form.append(numbers);

    const row = document.createElement('div');
    row.className = 'set-row';
    const view = document.createElement('select');
    view.id = 'set-view';
    view.setAttribute('aria-label', 'view');
    for (const [key, name] of Object.entries(VIEW_NAMES)) {
      const o = document.createElement('option');
      o.value = key;
      o.textContent = name + ' view';
      view.append(o);
    }
    view.addEventListener('change', () => this.edited());
    this.inputs.view = view;
    const [titleWrap] = [add('title', 'title', { maxlength: '39' }, row).parentElement];
    const colourWrap = document.createElement('label');
    colourWrap.className = 'set-check';
    const colour = document.createElement('input');
    colour.type = 'checkbox';
    colour.id = 'set-colour';
    colour.addEventListener('change', () => this.edited());
    this.inputs.colour = colour;
    colourWrap.append(colour, document.createTextNode(' colour by z'));
    const fit = document.createElement('button');
    fit.type = 'button';
    fit.id = 'set-fit';
    fit.textContent = 'Fit';
    fit.title = 'half-widths that hold the shown runs';
    fit.addEventListener('click', () => this.fit());
    const run = document.createElement('button');
    run.type = 'submit';
    run.id = 'set-run';
    run.textContent = 'Run';
    row.append(view, titleWrap, colourWrap, fit, run);
    form.append(row);

    // Sliders around the values the form held when it was last filled; let go, they run.
    const sliders = document.createElement('div');
    sliders.className = 'set-sliders';
    this.sliders = {};
    for (const [key, label] of [['x0', 'x0'], ['y0', 'y0'], ['z0', 'z0'], ['h', 'H']]) {
      const [wrap, input] = slider(label, 'slide-' + key);
      this.sliders[key] = input;
      input.addEventListener('input', () => this.slid(key));
      input.addEventListener('change', () => this.run());
      sliders.append(wrap);
    }
    form.append(sliders);
    this.message = document.createElement('p');
    this.message.className = 'lab-note';
    this.message.setAttribute('role', 'status');
    section.append(title, form, this.message);

    // The link's own settings over the defaults, until a run says what it ran with.
    this.fill(this.fromFragment(location.hash));
  }

  fromFragment(fragment) {
    const s = JSON.parse(JSON.stringify(DEFAULTS));
    this.extra = [];
    for (const [name, value] of fragmentPairs(fragment)) {
      const three = () => { const v = value.split(','); return v.length === 3 ? v : null; };
      if (name === 'formulas' && three()) s.formulas = three();
      else if (name === 'steps') s.steps = value;
      else if (name === 'step-size') s.stepH = value;
      else if (name === 'start' && three()) s.start = three();
      else if (name === 'half-widths' && three()) s.halfWidths = three();
      else if (name === 'view') s.view = value;
      else if (name === 'title') s.title = value;
      else if (name === 'colour') s.colour = value !== 'off';
      else if (name === 'pace') this.extra.push([name, value]);
    }
    return s;
  }

  fromRun(run) {
    return {
      formulas: run.formulas.slice(), steps: String(run.steps), stepH: floatText(run.stepH),
      start: run.start.map(floatText), halfWidths: run.halfWidths.map(floatText),
      view: run.view, title: run.title, colour: run.color,
    };
  }

  fill(s) {
    const i = this.inputs;
    [i.f1.value, i.f2.value, i.f3.value] = s.formulas;
    i.steps.value = s.steps;
    i.h.value = s.stepH;
    [i.x0.value, i.y0.value, i.z0.value] = s.start;
    [i.mx.value, i.my.value, i.mz.value] = s.halfWidths;
    i.view.value = VIEW_NAMES[s.view] ? s.view : '1';
    i.title.value = s.title;
    i.colour.checked = s.colour;
    this.centreSliders();
  }

  values() {
    const i = this.inputs;
    return {
      formulas: [i.f1.value, i.f2.value, i.f3.value], steps: i.steps.value.trim(),
      stepH: i.h.value.trim(), start: [i.x0.value, i.y0.value, i.z0.value].map(v => v.trim()),
      halfWidths: [i.mx.value, i.my.value, i.mz.value].map(v => v.trim()),
      view: i.view.value, title: i.title.value, colour: i.colour.checked,
    };
  }

  // The sliders' middle is the form's value; the start point slides over the half-width of
  // its axis, H over a factor of 4 each way.
  centreSliders() {
    const i = this.inputs;
    this.centre = {
      x0: [Number(i.x0.value), Number(i.mx.value)], y0: [Number(i.y0.value), Number(i.my.value)],
      z0: [Number(i.z0.value), Number(i.mz.value)], h: [Number(i.h.value), 0],
    };
    for (const s of Object.values(this.sliders)) s.value = '0';
  }

  slid(key) {
    const [middle, width] = this.centre[key];
    if (!Number.isFinite(middle)) return;
    const u = Number(this.sliders[key].value) / 1000;
    const value = key === 'h' ? middle * Math.pow(4, u) : middle + u * (Number.isFinite(width) ? Math.abs(width) : 1);
    this.inputs[key].value = floatText(Number(value.toPrecision(5)));
    this.edited();
  }

  // The address carries the form's settings (without keys: opening it shows the menu).
  edited() {
    this.message.textContent = '';
    const fragment = settingsFragment(this.values(), this.extra);
    history.replaceState(null, '', '#' + fragment);
  }

  // Half-widths that put every shown run inside the screen's frame in the form's view (pixels
  // 42 to 500 across, 0 to 348 down from the centre at 275, 174, as the screen projects), and a
  // max z whose colours span the runs' z (colour 0 at -max z, 15 up to 7/9 max z); rounded up.
  fit() {
    const need = [0, 0, 0];
    const view = this.inputs.view.value;
    const r2 = Math.SQRT2;
    const across = { 1: (x, y, z) => [x, y], 2: (x, y, z) => [y, z], 3: (x, y, z) => [z, x],
                     4: (x, y, z) => [x - z / r2, y - z / r2] }[view] || ((x, y) => [x, y]);
    let rows = 0;
    for (const run of this.store.shown()) {
      const r = this.store.rows(run);
      for (let k = 0; k < r.n; ++k) {
        const x = r.x[k], y = r.y[k], z = r.z[k];
        if (!Number.isFinite(x + y + z)) continue;
        const [h, v] = across(x, y, z);
        need[0] = Math.max(need[0], h * 248 / 225, -h * 248 / 233);
        need[1] = Math.max(need[1], Math.abs(v) * 176 / 174);
        need[2] = Math.max(need[2], -z, z * 9 / 7);
        ++rows;
      }
    }
    if (!rows) { this.message.textContent = 'No rows to fit yet.'; return; }
    const round = v => {
      const want = Math.max(0.001, v * 1.02);
      const power = Math.pow(10, Math.floor(Math.log10(want)) - 1);
      return floatText(Math.ceil(want / power) * power);
    };
    [this.inputs.mx.value, this.inputs.my.value, this.inputs.mz.value] = need.map(round);
    this.edited();
  }

  // The program again from the start, with the form's settings and g.
  run() {
    const fragment = '#' + settingsFragment(this.values(), this.extra.concat([['keys', 'g']]));
    if (location.hash === fragment) location.reload();
    else location.hash = fragment;
  }

  update(store, listChanged) {
    if (!listChanged) return;
    const latest = store.latest();
    if (latest && latest.id !== this.filledFrom) {
      this.filledFrom = latest.id;
      this.fill(this.fromRun(latest));
    }
  }
}
