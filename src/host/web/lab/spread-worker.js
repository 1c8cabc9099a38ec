// The lab's worker: many starts at once, each run by the program's own code without a screen:
// the page's own module (euler3d.js and euler3d.wasm), loaded here without starting the program,
// whose spread functions (spread_worker.cpp) run one session of the command loop a start.
//
// Messages in:  { type: 'spread', id, fragment, count, epsilon, first }
//                 runs starts first .. count - 1 of the spread
//               { type: 'csv', id, stepH, runs }
//                 the runs' rows as the trajectory file writes them (start k is run k + 1)
// Messages out: { type: 'spread', id, error }, or { type: 'spread', id, count, stepH, ms, runs:
//               [{ start: 'X,Y,Z', status, rows, x, y, z, px, py, color, drawn }], spent }
//               (spent: a run ended the program, and this worker can run no more)
//               { type: 'csv', id, text }
'use strict';

let ended = null;  // the rows of a run that ended the program, taken as it ended
let spent = false;

self.Module = {
  noInitialRun: true,
  euler3dSpreadEnded(status) { ended = columns(status); },
};
const ready = new Promise(resolve => { self.Module.onRuntimeInitialized = resolve; });
importScripts('euler3d.js');

function text(chars) { return Module.UTF8ToString(chars); }

function withString(value, f) {
  const size = Module.lengthBytesUTF8(value) + 1;
  const at = Module._malloc(size);
  Module.stringToUTF8(value, at, size);
  try { return f(at); } finally { Module._free(at); }
}

const KINDS = [[Float32Array, 'HEAPF32'], [Float32Array, 'HEAPF32'], [Float32Array, 'HEAPF32'],
               [Int16Array, 'HEAP16'], [Int16Array, 'HEAP16'], [Int16Array, 'HEAP16'],
               [Uint8Array, 'HEAPU8']];
const NAMES = ['x', 'y', 'z', 'px', 'py', 'color', 'drawn'];

// The rows of the run that just ended, copied out of the module's memory.
function columns(status) {
  const n = Module._euler3d_spread_rows();
  const run = { status, rows: n };
  KINDS.forEach(([Type], i) => {
    const at = Module._euler3d_spread_column(i);
    run[NAMES[i]] = new Type(Module.HEAPU8.buffer.slice(at, at + n * Type.BYTES_PER_ELEMENT));
  });
  return run;
}

async function spread(request) {
  await ready;
  const started = performance.now();
  const count = withString(request.fragment, at =>
    Module._euler3d_spread_prepare(at, request.count, request.epsilon));
  if (count === 0) return { error: text(Module._euler3d_spread_error()) };
  const runs = [];
  for (let k = request.first || 0; k < count && !spent; ++k) {
    const start = text(Module._euler3d_spread_start(k));
    let run;
    try {
      Module._euler3d_spread_run(k);
      run = columns(0);
    } catch (e) {
      // The run ended the program (a fault): its rows so far; the module is left as the
      // ending left it, so the rest of the spread goes to a new worker.
      if (!ended) throw e;
      run = ended;
      spent = true;
    }
    run.start = start;
    runs.push(run);
  }
  return { count, stepH: Module._euler3d_spread_step_h(), runs, spent,
           ms: performance.now() - started };
}

async function csv(request) {
  await ready;
  const parts = [];
  request.runs.forEach((run, k) => {
    Module._euler3d_spread_load(run.rows, request.stepH);
    KINDS.forEach(([Type, heap], i) => {
      Module[heap].set(run[NAMES[i]], Module._euler3d_spread_column(i) / Type.BYTES_PER_ELEMENT);
    });
    const at = Module._euler3d_spread_csv(k + 1, k === 0 ? 1 : 0);
    parts.push(new TextDecoder().decode(
      Module.HEAPU8.subarray(at, at + Module._euler3d_spread_text_size())));
  });
  return { text: parts.join('') };
}

self.onmessage = event => {
  const request = event.data;
  const reply = spent ? Promise.resolve({ error: 'this worker ended with the program', spent })
              : request.type === 'csv' ? csv(request) : spread(request);
  reply.then(r => self.postMessage(Object.assign({ type: request.type, id: request.id }, r)),
             e => self.postMessage({ type: request.type, id: request.id, error: String(e) }));
};
