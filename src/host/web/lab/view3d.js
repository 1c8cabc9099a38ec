// #view3d: the shown runs in three dimensions (three.js), as lines or points in their colours or
// coloured by z with the screen's colours; axes with numbers; rotate, zoom and pan by mouse and
// by one and two fingers; a button for each of the screen's four views. The run that grows grows
// here as its rows arrive, and a time picked here or in the time plot is marked on every run.
import {
  BufferAttribute, BufferGeometry, Color, Group, Line, LineBasicMaterial, LineSegments, Matrix4,
  OrthographicCamera, Points, PointsMaterial, SRGBColorSpace, Scene, Vector3, WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { runColour, screenColour } from './palette.js';
import { timeOf, floatText } from './store.js';

// Where the camera looks from for each of the screen's views, and which way is up. The oblique
// view puts x to the right, y up and a positive z down and to the left, as the screen does.
const VIEWS = {
  '1': { name: 'x-y', from: [0, 0, 1], up: [0, 1, 0], vertical: 1 },
  '2': { name: 'y-z', from: [1, 0, 0], up: [0, 0, 1], vertical: 2 },
  '3': { name: 'z-x', from: [0, 1, 0], up: [1, 0, 0], vertical: 0 },
  '4': { name: 'Oblique', from: [0, 0, 1], up: [0, 1, 0], vertical: 1, oblique: Math.SQRT1_2 },
};

// An orthographic camera that can also project obliquely, as the screen's oblique view does:
// what lies nearer the eye by d moves by d / sqrt(2) to the left and down. Turned, it stays an
// oblique camera over the turned runs.
class ViewCamera extends OrthographicCamera {
  constructor() {
    super(-1, 1, 1, -1, 0.001, 1000);
    this.oblique = 0;   // the shift per unit of depth; 0: a plain orthographic camera
    this.depth = 0;     // the distance from the eye to the point it turns about
  }

  updateProjectionMatrix() {
    super.updateProjectionMatrix();
    if (!this.oblique) return;
    const k = this.oblique, d = this.depth;
    // In the eye's space the point it turns about is at depth -d.
    const shear = new Matrix4().set(1, 0, -k, -k * d, 0, 1, -k, -k * d, 0, 0, 1, 0, 0, 0, 0, 1);
    this.projectionMatrix.multiply(shear);
    this.projectionMatrixInverse.copy(this.projectionMatrix).invert();
  }
}

// The screen's colours as vertex colours, which the renderer takes as linear values.
const LINEAR_SCREEN = Array.from({ length: 16 }, (_, i) => {
  const c = new Color().setRGB(...screenColour(i), SRGBColorSpace);
  return [c.r, c.g, c.b];
});
const linearScreen = index => LINEAR_SCREEN[index >= 0 && index <= 15 ? index : 15];

// How many points a frame draws at most while the view moves, as lines (whose pixels cost
// more than their points) and as points.
const MOVING_POINTS = { lines: 32768, points: 65536 };

// A round step for about count ticks over 0..extent.
function tickStep(extent, count) {
  const raw = extent / count;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  const m = raw / power;
  return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * power;
}

function element(tag, attributes, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

export class View3d {
  constructor(section, store, lab) {
    this.section = section;
    this.store = store;
    this.lab = lab;
    this.objects = new Map();     // run id -> { object, geometry, n, style }
    this.extra = new Map();       // name -> Group of further lines (a spread's runs)
    this.drawAs = 'lines';
    this.colourBy = 'run';
    this.halfWidths = [65, 65, 65];
    this.view = '1';
    this.frames = 0;              // frames drawn, for a look from outside
    this.pending = false;

    section.append(element('h2', {}, '3-D view'));
    const bar = element('div', { class: 'lab-bar' });
    for (const [key, v] of Object.entries(VIEWS)) {
      const b = element('button', { 'data-view': key, title: 'the screen\'s ' + v.name + ' view' },
                        v.name);
      b.addEventListener('click', () => this.setView(key));
      bar.append(b);
    }
    this.drawSelect = element('select', { 'aria-label': 'draw as' });
    for (const [value, label] of [['lines', 'lines'], ['points', 'points']])
      this.drawSelect.append(element('option', { value }, label));
    this.drawSelect.addEventListener('change', () => { this.drawAs = this.drawSelect.value; this.restyle(); });
    this.colourSelect = element('select', { 'aria-label': 'colour' });
    for (const [value, label] of [['run', 'run colours'], ['z', 'colour by z']])
      this.colourSelect.append(element('option', { value }, label));
    this.colourSelect.addEventListener('change', () => { this.colourBy = this.colourSelect.value; this.restyle(); });
    bar.append(this.drawSelect, this.colourSelect);
    section.append(bar);

    this.box = element('div', { class: 'view3d-box' });
    this.labels = element('div', { class: 'view3d-labels', 'aria-hidden': 'true' });
    this.status = element('p', { class: 'lab-note', role: 'status' });
    section.append(this.box, this.status);

    try {
      // The drawing buffer is kept so that a picture of the view can be taken at any time.
      this.renderer = new WebGLRenderer({ antialias: false, preserveDrawingBuffer: true });
    } catch (e) {
      this.status.textContent = 'This browser gives no WebGL: the 3-D view cannot be drawn.';
      this.renderer = null;
      return;
    }
    this.renderer.setPixelRatio(Math.min(2, window.devicePixelRatio || 1));
    this.renderer.setClearColor(new Color('#000000'));
    this.canvas = this.renderer.domElement;
    this.canvas.setAttribute('aria-label', 'the runs in three dimensions');
    this.box.append(this.canvas, this.labels);

    this.scene = new Scene();
    this.runsGroup = new Group();
    this.axes = new Group();
    this.scene.add(this.runsGroup, this.axes);
    this.camera = new ViewCamera();
    this.controls = new OrbitControls(this.camera, this.canvas);
    this.controls.enableDamping = false;
    this.controls.zoomToCursor = true;
    this.controls.addEventListener('change', () => this.draw());
    // While the view moves, long runs are drawn with fewer of their points.
    this.controls.addEventListener('start', () => { this.moving = true; });
    this.controls.addEventListener('end', () => { this.moving = false; this.draw(); });

    // The marks of a picked time, one point on each run.
    this.markGeometry = new BufferGeometry();
    this.markGeometry.setAttribute('position', new BufferAttribute(new Float32Array(3 * 64), 3));
    this.markGeometry.setDrawRange(0, 0);
    this.marks = new Points(this.markGeometry,
                            new PointsMaterial({ color: 0xffffff, size: 9, sizeAttenuation: false }));
    this.marks.frustumCulled = false;
    this.marks.renderOrder = 1;
    this.scene.add(this.marks);

    this.pickAt(this.canvas);
    new ResizeObserver(() => this.fit()).observe(this.box);
    this.fit();
    this.setView('1');
  }

  // The canvas fills its box; the camera keeps the scale of the vertical axis.
  fit() {
    if (!this.renderer) return;
    const width = Math.max(1, this.box.clientWidth);
    const height = Math.max(1, this.box.clientHeight);
    this.renderer.setSize(width, height, true);
    this.aspect = width / height;
    this.frame();
    this.draw();
  }

  frame() {
    const v = VIEWS[this.view];
    const half = this.halfWidths[v.vertical] || 1;
    this.camera.left = -half * this.aspect;
    this.camera.right = half * this.aspect;
    this.camera.top = half;
    this.camera.bottom = -half;
    const reach = 40 * Math.max(...this.halfWidths.map(Math.abs), 1e-3);
    this.camera.near = -reach;
    this.camera.far = reach;
    this.camera.updateProjectionMatrix();
  }

  // Back to one of the screen's views, with the window of the latest run.
  setView(key) {
    if (!this.renderer || !VIEWS[key]) return;
    this.view = key;
    const v = VIEWS[key];
    const latest = this.store.latest();
    if (latest) this.halfWidths = latest.halfWidths.map(w => Math.max(Math.abs(w), 0.001));
    const from = new Vector3(...v.from).normalize().multiplyScalar(
      10 * Math.max(...this.halfWidths));
    this.controls.target.set(0, 0, 0);
    this.camera.position.copy(from);
    this.camera.up.set(...v.up);
    // The controls orbit about the camera's up, which they read when made.
    this.controls._quat.setFromUnitVectors(this.camera.up, new Vector3(0, 1, 0));
    this.controls._quatInverse.copy(this.controls._quat).invert();
    this.camera.zoom = 1;
    this.camera.oblique = v.oblique || 0;
    this.camera.depth = from.length();
    this.frame();
    this.camera.lookAt(0, 0, 0);
    this.controls.update();
    this.buildAxes();
    for (const b of this.section.querySelectorAll('button[data-view]'))
      b.setAttribute('aria-pressed', b.dataset.view === key ? 'true' : 'false');
    this.section.dataset.view = key;
    this.draw();
  }

  // Three axes through the origin over the window's half-widths, with ticks and numbers.
  buildAxes() {
    for (const child of [...this.axes.children]) { child.geometry.dispose(); this.axes.remove(child); }
    this.labels.replaceChildren();
    this.labelPoints = [];
    const lines = [];
    const names = ['x', 'y', 'z'];
    for (let axis = 0; axis < 3; ++axis) {
      const extent = this.halfWidths[axis];
      const at = (value, other, offset) => {
        const p = [0, 0, 0];
        p[axis] = value;
        if (other !== undefined) p[other] = offset;
        return p;
      };
      lines.push(...at(-extent), ...at(extent));
      const step = tickStep(extent, 3);
      const tick = extent * 0.02;
      const across = axis === 1 ? 0 : 1;
      for (let k = Math.ceil(-extent / step); k * step <= extent; ++k) {
        if (k === 0) continue;
        const value = k * step;
        lines.push(...at(value, across, -tick), ...at(value, across, tick));
        this.addLabel(at(value), floatText(Number(value.toPrecision(6))), 'tick');
      }
      this.addLabel(at(extent * 1.06), names[axis], 'name');
    }
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(new Float32Array(lines), 3));
    this.axes.add(new LineSegments(geometry, new LineBasicMaterial({ color: 0x707070 })));
  }

  addLabel(point, text, kind) {
    const span = element('span', { class: 'view3d-' + kind }, text);
    this.labels.append(span);
    this.labelPoints.push({ point: new Vector3(...point), span });
  }

  placeLabels() {
    const width = this.box.clientWidth, height = this.box.clientHeight;
    const p = new Vector3();
    for (const { point, span } of this.labelPoints) {
      p.copy(point).project(this.camera);
      const inside = Math.abs(p.x) <= 1 && Math.abs(p.y) <= 1;
      span.style.display = inside ? '' : 'none';
      if (inside) {
        span.style.left = ((p.x + 1) / 2 * width) + 'px';
        span.style.top = ((1 - p.y) / 2 * height) + 'px';
      }
    }
  }

  // After the store changed: new runs get their object, grown runs their new rows.
  update(store, listChanged) {
    if (!this.renderer) return;
    if (listChanged) {
      const latest = store.latest();
      if (latest && latest.id !== this.latestId) {
        this.latestId = latest.id;
        const widths = latest.halfWidths.map(w => Math.max(Math.abs(w), 0.001));
        const view = '1234'.includes(latest.view) ? latest.view : this.view;
        if (widths.some((w, i) => w !== this.halfWidths[i]) || view !== this.view) {
          this.halfWidths = widths;
          this.setView(view);
        }
      }
    }
    const shown = new Set(store.shown().map(r => r.id));
    for (const [id, o] of this.objects) {
      if (!shown.has(id)) { this.runsGroup.remove(o.object); this.dispose(o); this.objects.delete(id); }
    }
    let changed = listChanged;
    for (const run of store.shown()) {
      const rows = store.rows(run);
      let o = this.objects.get(run.id);
      if (!o || o.capacity < rows.n) {
        if (o) { this.runsGroup.remove(o.object); this.dispose(o); }
        o = this.make(run, Math.max(rows.x.length, rows.n));
        this.objects.set(run.id, o);
      }
      if (o.n < rows.n) {
        const pos = o.geometry.getAttribute('position');
        const col = o.geometry.getAttribute('color');
        for (let i = o.n; i < rows.n; ++i) {
          pos.array[3 * i] = rows.x[i];
          pos.array[3 * i + 1] = rows.y[i];
          pos.array[3 * i + 2] = rows.z[i];
          const c = linearScreen(rows.color[i]);
          col.array[3 * i] = c[0]; col.array[3 * i + 1] = c[1]; col.array[3 * i + 2] = c[2];
        }
        pos.addUpdateRange(3 * o.n, 3 * (rows.n - o.n));
        col.addUpdateRange(3 * o.n, 3 * (rows.n - o.n));
        pos.needsUpdate = true;
        col.needsUpdate = true;
        o.n = rows.n;
        o.geometry.setDrawRange(0, o.n);
        o.geometry.boundingSphere = null;
        changed = true;
      }
    }
    if (changed) this.draw();
  }

  dispose(o) {
    o.geometry.dispose();
    if (o.coarse) o.coarse.dispose();
    o.object.material.dispose();
  }

  make(run, capacity) {
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(new Float32Array(3 * capacity), 3));
    geometry.setAttribute('color', new BufferAttribute(new Float32Array(3 * capacity), 3));
    geometry.setDrawRange(0, 0);
    const o = { geometry, capacity, n: 0, run: run.id, number: run.number };
    o.object = this.objectFor(o);
    this.runsGroup.add(o.object);
    return o;
  }

  objectFor(o) {
    const byZ = this.colourBy === 'z';
    const colour = new Color(byZ ? '#ffffff' : runColour(o.number));
    const object = this.drawAs === 'points'
      ? new Points(o.geometry, new PointsMaterial({ color: colour, size: 2, sizeAttenuation: false,
                                                    vertexColors: byZ }))
      : new Line(o.geometry, new LineBasicMaterial({ color: colour, vertexColors: byZ }));
    object.frustumCulled = false;
    object.userData.run = o.run;
    return object;
  }

  restyle() {
    for (const o of this.objects.values()) {
      this.runsGroup.remove(o.object);
      o.object.material.dispose();
      o.object = this.objectFor(o);
      this.runsGroup.add(o.object);
    }
    for (const group of this.extra.values()) {
      for (const line of group.children) line.material.vertexColors = this.colourBy === 'z';
    }
    this.section.dataset.drawAs = this.drawAs;
    this.section.dataset.colourBy = this.colourBy;
    this.draw();
  }

  // Further runs drawn with the kept ones (a spread's): name -> [{ x, y, z, colour }].
  setExtra(name, list) {
    if (!this.renderer) return;
    const old = this.extra.get(name);
    if (old) {
      for (const line of old.children) line.geometry.dispose();
      this.scene.remove(old);
      this.extra.delete(name);
    }
    if (list && list.length) {
      const group = new Group();
      for (const r of list) {
        const n = r.x.length;
        const p = new Float32Array(3 * n);
        for (let i = 0; i < n; ++i) { p[3 * i] = r.x[i]; p[3 * i + 1] = r.y[i]; p[3 * i + 2] = r.z[i]; }
        const geometry = new BufferGeometry();
        geometry.setAttribute('position', new BufferAttribute(p, 3));
        const line = new Line(geometry, new LineBasicMaterial({ color: new Color(r.colour || '#ffffff') }));
        line.frustumCulled = false;
        group.add(line);
      }
      this.extra.set(name, group);
      this.scene.add(group);
    }
    this.draw();
  }

  // A time picked (here or in the time plot): the point of each shown run at that time.
  markTime(t) {
    if (!this.renderer) return;
    const pos = this.markGeometry.getAttribute('position');
    let n = 0;
    if (t !== null && t !== undefined) {
      for (const run of this.store.shown()) {
        if (n >= 64) break;
        const rows = this.store.rows(run);
        const i = Math.round(t / run.stepH);
        if (!(i >= 0 && i < rows.n)) continue;
        pos.array[3 * n] = rows.x[i]; pos.array[3 * n + 1] = rows.y[i]; pos.array[3 * n + 2] = rows.z[i];
        ++n;
      }
    }
    pos.needsUpdate = true;
    this.markGeometry.setDrawRange(0, n);
    this.section.dataset.marks = String(n);
    this.draw();
  }

  // A click (a tap) without a drag picks the point of a shown run nearest to it on the screen,
  // within 6 pixels: its time goes to the lab.
  pickAt(canvas) {
    // A press that moved more than 4 pixels at any time was a drag, wherever it ended.
    let down = null, dragged = false;
    canvas.addEventListener('pointerdown', e => { down = [e.clientX, e.clientY]; dragged = false; });
    canvas.addEventListener('pointermove', e => {
      if (down && Math.hypot(e.clientX - down[0], e.clientY - down[1]) > 4) dragged = true;
    });
    canvas.addEventListener('pointerup', e => {
      const click = down && !dragged && Math.hypot(e.clientX - down[0], e.clientY - down[1]) <= 4;
      down = null;
      if (!click) return;
      const rect = canvas.getBoundingClientRect();
      const found = this.nearest(e.clientX - rect.left, e.clientY - rect.top, 6);
      this.lab.pickTime(found ? timeOf(found.run, found.index) : null, 'view3d');
    });
  }

  // The run and row whose point lies nearest to (left, top) of the box, within most pixels.
  nearest(left, top, most) {
    this.camera.updateMatrixWorld();
    const m = new Matrix4().multiplyMatrices(this.camera.projectionMatrix,
                                             this.camera.matrixWorldInverse).elements;
    const width = this.box.clientWidth, height = this.box.clientHeight;
    // The camera's projection is affine: pixels are a linear function of the point.
    const sx = width / 2, sy = -height / 2;
    let best = null, bestDistance = most * most;
    for (const run of this.store.shown()) {
      const r = this.store.rows(run);
      for (let i = 0; i < r.n; ++i) {
        const x = r.x[i], y = r.y[i], z = r.z[i];
        const px = (m[0] * x + m[4] * y + m[8] * z + m[12] + 1) * sx;
        const py = (m[1] * x + m[5] * y + m[9] * z + m[13] - 1) * sy;
        const d = (px - left) * (px - left) + (py - top) * (py - top);
        if (d < bestDistance) { bestDistance = d; best = { run, index: i }; }
      }
    }
    return best;
  }

  draw() {
    if (!this.renderer || this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      this.render();
    });
  }

  // One frame. While the view moves and the shown runs hold more points than MOVING_POINTS,
  // each run is drawn through every k-th of its points (the same buffers, an index over them),
  // so that turning stays smooth; at rest every point is drawn.
  render() {
    let total = 0;
    for (const o of this.objects.values()) total += o.n;
    const most = MOVING_POINTS[this.drawAs];
    const stride = this.moving && total > most ? Math.ceil(total / most) : 1;
    if (stride > 1) {
      for (const o of this.objects.values()) o.object.geometry = this.coarse(o, stride);
    }
    this.renderer.render(this.scene, this.camera);
    if (stride > 1) {
      for (const o of this.objects.values()) o.object.geometry = o.geometry;
    }
    this.placeLabels();
    this.section.dataset.frames = String(++this.frames);
    this.section.dataset.stride = String(stride);
  }

  coarse(o, stride) {
    if (o.coarse && o.coarseStride === stride && o.coarseN === o.n) return o.coarse;
    if (!o.coarse) {
      o.coarse = new BufferGeometry();
      o.coarse.setAttribute('position', o.geometry.getAttribute('position'));
      o.coarse.setAttribute('color', o.geometry.getAttribute('color'));
    }
    const count = o.n > 0 ? Math.ceil(o.n / stride) + 1 : 0;
    const index = new Uint32Array(count);
    for (let i = 0; i + 1 < count; ++i) index[i] = i * stride;
    if (count) index[count - 1] = o.n - 1;  // the run's last point, where it ends
    o.coarse.setIndex(new BufferAttribute(index, 1));
    o.coarseStride = stride;
    o.coarseN = o.n;
    return o.coarse;
  }
}
