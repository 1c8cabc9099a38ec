// The lab beside the screen: the program's kept runs turned in 3-D, against time, listed, and a
// form of settings to run again. Its parts meet in one object, `lab`, which also holds what the
// other parts (spread, separation, and the GIF and gallery scripts beside it) build on.
/*! uPlot (bundled here): Copyright (c) 2025, Leon Sorokin. All rights reserved. (MIT Licensed)
    https://github.com/leeoniya/uPlot */
import 'uplot/dist/uPlot.min.css';
import './lab.css';
import { RunStore } from './store.js';
import { View3d } from './view3d.js';
import { TimePlot } from './timeplot.js';
import { RunsList } from './runslist.js';
import { Settings } from './settings.js';
import { mountSpread } from './spread.js';
import { mountSeparation } from './separation.js';
import * as palette from './palette.js';

const $ = id => document.getElementById(id);

function start() {
  const store = new RunStore();
  const lab = { store, palette };
  // A time picked in one view marks it in the other.
  lab.pickTime = (t, from) => {
    lab.pickedTime = t;
    lab.view3d.markTime(t);
    if (from !== 'timeplot') lab.timeplot.showTime(t);
    $('lab').dataset.pickedTime = t === null ? '' : String(t);
  };
  lab.view3d = new View3d($('view3d'), store, lab);
  lab.timeplot = new TimePlot($('timeplot'), store, lab);
  lab.runs = new RunsList($('runs'), store);
  lab.settings = new Settings($('settings'), store, lab);
  for (const part of [lab.view3d, lab.timeplot, lab.runs, lab.settings])
    store.listen((s, listChanged) => part.update(s, listChanged));
  mountSpread($('spread'), lab);
  mountSeparation($('separation'), lab);
  window.euler3dLab = lab;
  // Runs that were made before the lab was there.
  store.listChanged = true;
  store.changed();
  $('lab').dataset.ready = '1';
}

// The page loads this once the program has shown its first screen (index.html).
start();
