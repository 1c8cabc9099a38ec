// #runs: every kept run with its colour, formulas, start point, H, steps and how it ended; each
// can be shown or hidden, downloaded as CSV, or deleted.
import { runColour } from './palette.js';
import { floatText } from './store.js';

const ENDINGS = {
  running: 'running', finished: 'finished', stopped: 'stopped by a key',
  guard: 'frozen by the divergence guard', 'no step': 'no step', fault: 'ended by a fault',
};

function cell(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (className) e.className = className;
  return e;
}

export class RunsList {
  constructor(section, store) {
    this.section = section;
    this.store = store;
    section.append(cell('h2', 'Runs kept'));
    this.note = cell('p', 'Each run (g) is kept here, the last 32 of them.', 'lab-note');
    this.list = cell('ol', undefined, 'runs-list');
    section.append(this.list, this.note);
    this.items = new Map();  // id -> { li, rows, ending }
  }

  update(store, listChanged) {
    if (store.dropped) this.note.textContent = 'Kept the last 32 runs: older ones were dropped.';
    if (listChanged) this.rebuild(store);
    for (const run of store.runs) {
      const item = this.items.get(run.id);
      if (!item) continue;
      item.rows.textContent = run.rows + ' of ' + run.steps + ' steps';
      item.ending.textContent = ENDINGS[run.ending] || run.ending;
      item.li.dataset.ending = run.ending;
    }
    this.section.dataset.count = String(store.runs.length);
  }

  rebuild(store) {
    this.items.clear();
    this.list.replaceChildren();
    // The newest first.
    for (const run of [...store.runs].reverse()) {
      const li = cell('li', undefined, 'run');
      li.dataset.id = String(run.id);
      li.dataset.number = String(run.number);
      const head = cell('div', undefined, 'run-head');
      const shown = document.createElement('input');
      shown.type = 'checkbox';
      shown.checked = !store.hidden.has(run.id);
      shown.setAttribute('aria-label', 'show run ' + run.number);
      shown.addEventListener('change', () => store.setShown(run.id, shown.checked));
      const swatch = cell('span', undefined, 'swatch');
      swatch.style.background = runColour(run.number);
      const name = cell('b', 'Run ' + run.number);
      const rows = cell('span', '', 'run-rows');
      const ending = cell('span', '', 'run-ending');
      const csv = cell('button', 'CSV');
      csv.title = 'the rows of this run as a CSV file';
      csv.addEventListener('click', () => {
        const a = document.createElement('a');
        a.href = URL.createObjectURL(Module.euler3dRunCsv(run.id));
        a.download = 'euler3d-run-' + run.number + '-trajectory.csv';
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(a.href), 10000);
      });
      const remove = cell('button', 'Delete');
      remove.addEventListener('click', () => store.remove(run.id));
      head.append(shown, swatch, name, rows, ending, csv, remove);
      const formulas = cell('div', run.formulas.map((f, i) => 'F' + (i + 1) + ' = ' + f).join('   '),
                            'run-formulas');
      const start = cell('div', 'start (' + run.start.map(floatText).join(', ') + ')   H = ' +
                         floatText(run.stepH) + '   view ' + run.view +
                         (run.title ? '   "' + run.title + '"' : ''), 'run-settings');
      li.append(head, formulas, start);
      this.list.append(li);
      this.items.set(run.id, { li, rows, ending });
    }
  }
}
