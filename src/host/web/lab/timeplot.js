// #timeplot: x(t), y(t) and z(t) of the shown runs (uPlot), one plot for each, their cursors
// moving together. A time picked here marks the point in the 3-D view, and one picked there
// moves the cursor here.
import uPlot from 'uplot';
import { runColour } from './palette.js';
import { timeOf } from './store.js';

const COORDINATES = ['x', 'y', 'z'];
const HEIGHT = 160;
// While a run grows, the plots follow it at most this often (the 3-D view follows every frame).
const GROWING_MS = 200;

export class TimePlot {
  constructor(section, store, lab) {
    this.section = section;
    this.store = store;
    this.lab = lab;
    this.plots = [];
    this.key = '';        // which runs the plots hold, and with how many rows
    this.lastBuild = 0;
    this.timer = 0;
    this.picking = false;
    const title = document.createElement('h2');
    title.textContent = 'Against time';
    this.note = document.createElement('p');
    this.note.className = 'lab-note';
    this.note.textContent = 'No run yet: g on the screen (or Run below) makes one.';
    this.box = document.createElement('div');
    this.box.className = 'timeplot-box';
    section.append(title, this.box, this.note);
    new ResizeObserver(() => this.resize()).observe(section);
  }

  width() { return Math.max(200, this.section.clientWidth - 4); }

  resize() {
    const w = this.width();
    for (const u of this.plots) if (u.width !== w) u.setSize({ width: w, height: HEIGHT });
  }

  update(store, listChanged) {
    const shown = store.shown();
    const key = shown.map(r => r.id + ':' + r.rows).join(',');
    if (key === this.key && !listChanged) return;
    const growing = shown.some(r => r.ending === 'running');
    const now = performance.now();
    clearTimeout(this.timer);
    if (growing && now - this.lastBuild < GROWING_MS) {
      // Runs that come one after the other quickly are followed at the same rate.
      const list = listChanged;
      this.timer = setTimeout(() => this.update(store, list), GROWING_MS);
      return;
    }
    this.key = key;
    this.lastBuild = now;
    const ids = shown.map(r => r.id).join(',');
    if (ids === this.ids && this.plots.length === 3) {
      // The same runs with more rows: new data for the same plots.
      this.plots.forEach((u, axis) => u.setData(this.data(shown, axis)));
    } else {
      this.ids = ids;
      this.build(shown);
    }
  }

  // The plots' data: one t column for all shown runs (joined when their steps differ).
  data(shown, axis) {
    const tables = shown.map(run => {
      const rows = this.store.rows(run);
      const t = new Array(rows.n), v = new Array(rows.n);
      const values = rows[COORDINATES[axis]];
      for (let i = 0; i < rows.n; ++i) { t[i] = timeOf(run, i); v[i] = values[i]; }
      return [t, v];
    });
    if (tables.length === 1) return tables[0];
    const sameStep = shown.every(r => r.stepH === shown[0].stepH);
    if (!sameStep) return uPlot.join(tables);
    const longest = tables.reduce((a, b) => (b[0].length > a[0].length ? b : a))[0];
    return [longest, ...tables.map(([, v]) => {
      const padded = v.slice();
      padded.length = longest.length;
      for (let i = v.length; i < longest.length; ++i) padded[i] = null;
      return padded;
    })];
  }

  build(shown) {
    for (const u of this.plots) u.destroy();
    this.plots = [];
    this.note.hidden = shown.length > 0;
    this.section.dataset.curves = '0';
    if (!shown.length) return;
    const sync = uPlot.sync('euler3d-time');
    let curves = 0;
    for (let axis = 0; axis < 3; ++axis) {
      const data = this.data(shown, axis);
      const series = [{ label: 't' }].concat(shown.map(run => ({
        label: COORDINATES[axis] + ' ' + run.number,
        stroke: runColour(run.number),
        width: 1,
        points: { show: false },
        spanGaps: false,
      })));
      curves += shown.length;
      const u = new uPlot({
        width: this.width(),
        height: HEIGHT,
        title: COORDINATES[axis] + '(t)',
        legend: { show: false },
        cursor: { sync: { key: sync.key }, drag: { x: true, y: false } },
        scales: { x: { time: false } },
        axes: [
          { stroke: '#bbb', grid: { stroke: '#333' }, ticks: { stroke: '#555' } },
          { stroke: '#bbb', grid: { stroke: '#333' }, ticks: { stroke: '#555' }, size: 56,
            space: 24 },
        ],
        series,
        hooks: {
          setCursor: [u => this.cursorMoved(u)],
        },
      }, data, this.box);
      u.root.dataset.axis = COORDINATES[axis];
      this.plots.push(u);
    }
    this.section.dataset.curves = String(curves);
    if (this.pickedTime !== undefined && this.pickedTime !== null) this.showTime(this.pickedTime);
  }

  cursorMoved(u) {
    if (this.picking) return;
    const idx = u.cursor.idx;
    if (idx === null || idx === undefined) return;
    this.lab.pickTime(u.data[0][idx], 'timeplot');
  }

  // A time picked in the 3-D view: the cursor of the plots there.
  showTime(t) {
    this.pickedTime = t;
    const u = this.plots[0];
    if (!u || t === null || t === undefined) return;
    this.picking = true;
    u.setCursor({ left: u.valToPos(t, 'x'), top: HEIGHT / 3 });
    this.picking = false;
  }
}
