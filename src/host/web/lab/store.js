// The kept runs as the program gives them (Module.euler3dRuns and the rest, runs.js), with the
// rows of each run cached here as they arrive, which runs are shown, and one notice per frame to
// the lab's parts when something changed.

export class RunStore {
  constructor() {
    this.runs = [];             // as Module.euler3dRuns() gives them, oldest first
    this.cache = new Map();     // id -> { n, x, y, z, color } (typed arrays of capacity >= n)
    this.hidden = new Set();    // ids of runs the user hid
    this.deleted = new Set();   // numbers of runs the user deleted
    this.listeners = [];
    this.listChanged = false;   // runs came or went or ended since the last notice
    this.dropped = false;       // the store dropped an old run (the page says so once)
    this.pending = false;
    window.addEventListener('euler3d-run', event => this.heard(event.detail));
  }

  available() {
    return typeof Module !== 'undefined' && typeof Module.euler3dRuns === 'function' &&
           typeof Module._euler3d_runs === 'function';
  }

  // fn(store, listChanged) after a change, at most once a frame.
  listen(fn) { this.listeners.push(fn); }

  heard(detail) {
    if (detail.kind !== 'rows') this.listChanged = true;
    if (detail.kind === 'dropped') this.dropped = true;
    this.changed();
  }

  changed() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      this.refresh();
      const listChanged = this.listChanged;
      this.listChanged = false;
      for (const fn of this.listeners) fn(this, listChanged);
    });
  }

  refresh() {
    if (!this.available()) return;
    this.runs = Module.euler3dRuns();
    // Runs made before the lab was there may have been dropped unheard: runs are numbered from
    // 1, so a number below the oldest kept one that was not deleted here was dropped.
    if (this.runs.length) {
      const oldest = this.runs[0].number;
      let deletedBelow = 0;
      for (const n of this.deleted) if (n < oldest) ++deletedBelow;
      if (oldest - 1 > deletedBelow) this.dropped = true;
    }
    const ids = new Set(this.runs.map(r => r.id));
    for (const id of this.cache.keys()) if (!ids.has(id)) this.cache.delete(id);
    for (const id of this.hidden) if (!ids.has(id)) this.hidden.delete(id);
  }

  run(id) { return this.runs.find(r => r.id === id); }
  shown() { return this.runs.filter(r => !this.hidden.has(r.id)); }
  latest() { return this.runs.length ? this.runs[this.runs.length - 1] : null; }

  // The rows of a run so far; only the new ones are read from the program.
  rows(run) {
    let c = this.cache.get(run.id);
    if (!c) {
      const capacity = Math.max(16, run.steps, run.rows);
      c = { n: 0, x: new Float32Array(capacity), y: new Float32Array(capacity),
            z: new Float32Array(capacity), color: new Int16Array(capacity) };
      this.cache.set(run.id, c);
    }
    if (run.rows > c.n) {
      const more = Module.euler3dRunRows(run.id, c.n);
      const n = c.n + more.x.length;
      if (n > c.x.length) {
        const grow = (a, Kind) => { const b = new Kind(Math.max(n, 2 * a.length)); b.set(a); return b; };
        c.x = grow(c.x, Float32Array); c.y = grow(c.y, Float32Array);
        c.z = grow(c.z, Float32Array); c.color = grow(c.color, Int16Array);
      }
      c.x.set(more.x, c.n); c.y.set(more.y, c.n); c.z.set(more.z, c.n);
      c.color.set(more.color, c.n);
      c.n = n;
    }
    return c;
  }

  setShown(id, shown) {
    if (shown) this.hidden.delete(id); else this.hidden.add(id);
    this.listChanged = true;
    this.changed();
  }

  remove(id) {
    const run = this.run(id);
    if (run) this.deleted.add(run.number);
    Module.euler3dDeleteRun(id);
    this.cache.delete(id);
    this.listChanged = true;
    this.changed();
  }
}

// t of row i: i times the run's step, formed in double.
export function timeOf(run, i) { return i * run.stepH; }

// The shortest decimal text that reads back as the same float32.
export function floatText(v) {
  if (!Number.isFinite(v)) return String(v);
  const f = Math.fround(v);
  for (let p = 1; p <= 9; ++p) {
    const text = String(Number(f.toPrecision(p)));
    if (Math.fround(Number(text)) === f) return text;
  }
  return String(f);
}
