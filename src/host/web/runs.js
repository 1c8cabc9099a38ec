// The page's kept runs for its JavaScript (the lab, the "Trajectory CSV" button): the last runs
// of the session, read out of the program's memory as copies (that memory may move).
'use strict';

(function () {
  // The layout of a row (trajectory_step): x, y, z as float32, px, py, color as int16, drawn.
  const ROW_BYTES = 20;

  // Every kept run without its rows: { id, number, formulas, steps, stepH, start, halfWidths,
  // view, title, color, rows, ending }.
  Module.euler3dRuns = () => JSON.parse(UTF8ToString(Module._euler3d_runs()));

  // Rows first..rows-1 of a kept run as typed arrays (none for a run that is not kept).
  Module.euler3dRunRows = (id, first = 0) => {
    const count = Module._euler3d_run_row_count(id);
    const start = Math.max(0, Math.min(count, Math.floor(first)));
    const n = count - start;
    const rows = {
      x: new Float32Array(n), y: new Float32Array(n), z: new Float32Array(n),
      px: new Int16Array(n), py: new Int16Array(n), color: new Int16Array(n),
      drawn: new Uint8Array(n),
    };
    if (n === 0) return rows;
    const base = Module._euler3d_run_rows(id) + start * ROW_BYTES;
    for (let i = 0; i < n; ++i) {
      const at = base + i * ROW_BYTES;
      rows.x[i] = HEAPF32[at >> 2];
      rows.y[i] = HEAPF32[(at >> 2) + 1];
      rows.z[i] = HEAPF32[(at >> 2) + 2];
      rows.px[i] = HEAP16[(at + 12) >> 1];
      rows.py[i] = HEAP16[(at + 14) >> 1];
      rows.color[i] = HEAP16[(at + 16) >> 1];
      rows.drawn[i] = HEAPU8[at + 18];
    }
    return rows;
  };

  // The trajectory file of one kept run, or of all of them without an id, as a Blob made of
  // chunks: the whole text never lies in the program's memory at once.
  Module.euler3dRunCsv = id => {
    Module._euler3d_csv_begin(id === undefined ? 0 : id);
    const parts = [];
    for (let n; (n = Module._euler3d_csv_next()) > 0;) {
      const at = Module._euler3d_csv_chunk();
      parts.push(HEAPU8.slice(at, at + n));
    }
    return new Blob(parts, { type: 'text/csv' });
  };

  Module.euler3dDeleteRun = id => Module._euler3d_delete_run(id) !== 0;

  // The program tells while it runs; listeners hear it once it has let the browser in.
  Module.euler3dRunEvent = (id, kind) => queueMicrotask(() =>
    window.dispatchEvent(new CustomEvent('euler3d-run', { detail: { id, kind } })));
})();
