// The lab's worker: many starts at once, each run by the program's own code without a screen
// (euler3d-spread.wasm), and their rows sent back as columns. The rows of the last spread are
// kept here, so that their CSV is written from the very values that were shown.
//
// Messages in:  { type: 'spread', id, fragment, count, epsilon }
//               { type: 'csv', id }
// Messages out: { type: 'spread', id, error }  or  { type: 'spread', id, stepH, ms, runs:
//               [{ start: 'X,Y,Z', status, rows, x, y, z, px, py, color, drawn }] }
//               { type: 'csv', id, text }
'use strict';

importScripts('euler3d-spread.js');

const wasm = WebAssembly.compileStreaming
  ? WebAssembly.compileStreaming(fetch('euler3d-spread.wasm'))
  : fetch('euler3d-spread.wasm').then(r => r.arrayBuffer()).then(b => WebAssembly.compile(b));

let module = null;      // the instance in use; a fault that ended the program leaves it unused
let endedWith = null;   // the rows a run had when it ended the program

function instance() {
  if (module) return Promise.resolve(module);
  return wasm.then(compiled => euler3dSpread({
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(compiled, imports).then(i => done(i));
      return {};
    },
    euler3dSpreadEnded(status) { endedWith = columns(this, status); },
  })).then(m => { module = m; return m; });
}

function text(m, chars) { return m.UTF8ToString(chars); }

function withString(m, value, f) {
  const size = m.lengthBytesUTF8(value) + 1;
  const at = m._malloc(size);
  m.stringToUTF8(value, at, size);
  try { return f(at); } finally { m._free(at); }
}

// The rows of the run that just ended, copied out of the module's memory.
function columns(m, status) {
  const n = m._euler3d_spread_rows();
  const at = i => m._euler3d_spread_column(i);
  const copy = (Type, heap, i) => new Type(heap.buffer.slice(at(i), at(i) + n * Type.BYTES_PER_ELEMENT));
  return {
    status, rows: n,
    x: copy(Float32Array, m.HEAPF32, 0), y: copy(Float32Array, m.HEAPF32, 1),
    z: copy(Float32Array, m.HEAPF32, 2), px: copy(Int16Array, m.HEAP16, 3),
    py: copy(Int16Array, m.HEAP16, 4), color: copy(Int16Array, m.HEAP16, 5),
    drawn: copy(Uint8Array, m.HEAPU8, 6),
  };
}

function prepare(m, request) {
  return withString(m, request.fragment,
                    at => m._euler3d_spread_prepare(at, request.count, request.epsilon));
}

let kept = null;  // { stepH, runs } of the last spread

async function spread(request) {
  const started = performance.now();
  let m = await instance();
  const count = prepare(m, request);
  if (count === 0) return { error: text(m, m._euler3d_spread_error()) };
  const runs = [];
  let stepH = 0;
  for (let k = 0; k < count; ++k) {
    const start = text(m, m._euler3d_spread_start(k));
    let run;
    try {
      m._euler3d_spread_run(k);
      run = columns(m, 0);
      stepH = m._euler3d_spread_step_h();
    } catch (e) {
      // The run ended the program (a fault): its rows so far, and a fresh instance for the rest.
      if (!endedWith) throw e;
      run = endedWith;
      endedWith = null;
      module = null;
      if (k + 1 < count) {
        m = await instance();
        prepare(m, request);
      }
    }
    run.start = start;
    runs.push(run);
  }
  kept = { stepH, runs };
  return { stepH, runs, ms: performance.now() - started };
}

// The kept spread as the trajectory file writes it: start k is run k + 1.
async function csv() {
  if (!kept) return '';
  const m = await instance();
  const parts = [];
  kept.runs.forEach((run, k) => {
    m._euler3d_spread_load(run.rows, kept.stepH);
    const put = (i, heap, values) => heap.set(values, m._euler3d_spread_column(i) / values.BYTES_PER_ELEMENT);
    put(0, m.HEAPF32, run.x); put(1, m.HEAPF32, run.y); put(2, m.HEAPF32, run.z);
    put(3, m.HEAP16, run.px); put(4, m.HEAP16, run.py); put(5, m.HEAP16, run.color);
    put(6, m.HEAPU8, run.drawn);
    const at = m._euler3d_spread_csv(k + 1, k === 0 ? 1 : 0);
    parts.push(new TextDecoder().decode(m.HEAPU8.subarray(at, at + m._euler3d_spread_text_size())));
  });
  return parts.join('');
}

self.onmessage = event => {
  const request = event.data;
  const reply = request.type === 'csv' ? csv().then(t => ({ text: t })) : spread(request);
  reply.then(r => self.postMessage(Object.assign({ type: request.type, id: request.id }, r)),
             e => self.postMessage({ type: request.type, id: request.id, error: String(e) }));
};
