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

// One of the program's exported functions (names without their '_') with texts and numbers;
// its answer, a text.
function call(name, ...args) {
  const held = args.map(a => {
    if (typeof a !== 'string') return a;
    const n = Module.lengthBytesUTF8(a) + 1, p = Module._malloc(n);
    Module.stringToUTF8(a, p, n);
    return p;
  });
  try {
    return Module.UTF8ToString(Module['_' + name](...held));
  } finally {
    held.forEach((p, i) => { if (typeof args[i] === 'string') Module._free(p); });
  }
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
    // Each formula with the host's check of it against its usual reading.
    this.notes = [];
    for (let i = 1; i <= 3; ++i) {
      const input = add('f' + i, 'F' + i + ' =', { maxlength: '59', class: 'formula' });
      const note = document.createElement('div');
      note.className = 'set-note';
      note.id = 'set-f' + i + '-note';
      form.append(note);
      this.notes.push(note);
      input.addEventListener('input', () => {
        clearTimeout(this.checkTimer);
        this.checkTimer = setTimeout(() => this.checkFormulas(), 150);
      });
    }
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
    fit.title = "the window that fits the form's run";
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

  // Whether the program computes each formula as it is usually read; where it does not, its
  // reading, the usual one and a rewrite that the program reads as usual.
  checkFormulas() {
    if (typeof Module === 'undefined' || !Module._euler3d_check_formula) return;
    for (let i = 0; i < 3; ++i) {
      const input = this.inputs['f' + (i + 1)], note = this.notes[i];
      note.replaceChildren();
      note.dataset.differs = '';
      if (input.value.trim() === '') continue;
      const c = JSON.parse(call('euler3d_check_formula', input.value));
      note.dataset.differs = c.differs ? '1' : '0';
      const text = document.createElement('span');
      text.textContent = c.differs
        ? 'The program reads ' + c.system + (c.usual ? ', not ' + c.usual : '') + '.'
        : c.note;
      note.append(text);
      if (c.differs && c.rewrite) {
        const use = document.createElement('button');
        use.type = 'button';
        use.textContent = 'Use ' + c.rewrite;
        use.title = 'a text the program reads as usually written';
        use.addEventListener('click', () => {
          input.value = c.rewrite;
          this.edited();
          this.checkFormulas();
        });
        note.append(' ', use);
      } else if (c.differs && c.why) {
        note.append(' ' + c.why);
      }
    }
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
    this.checkFormulas();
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

  // The host's fit of the form's settings: half-widths that put the whole run inside the
  // screen's frame in the form's view, and a max z whose colours span its z.
  fit() {
    const v = this.values();
    const fit = JSON.parse(call('euler3d_fit', v.formulas[0], v.formulas[1], v.formulas[2],
                                Number(v.steps), Number(v.stepH), ...v.start.map(Number),
                                Number(v.view)));
    if (fit.note) this.message.textContent = fit.note;
    [this.inputs.mx.value, this.inputs.my.value, this.inputs.mz.value] =
      [fit.max_x, fit.max_y, fit.max_z].map(floatText);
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
