// #separation: how fast the runs of a spread move apart. The largest distance of any run from
// the first against t on a log scale (uPlot), and the slope of its straight part, fitted by
// least squares: the largest Lyapunov exponent of the Euler map at the runs' H.
import uPlot from 'uplot';
import fit from './separation-fit.js';
import { floatText } from './store.js';

const HEIGHT = 220;

export function mountSeparation(section, lab) {
  section.hidden = false;
  const title = document.createElement('h2');
  title.textContent = 'How fast they separate';
  const box = document.createElement('div');
  box.className = 'separation-box';
  const slope = document.createElement('p');
  slope.id = 'separation-slope';
  slope.className = 'lab-note';
  slope.textContent = 'Spread some starts (above) to see how fast they move apart.';
  section.append(title, box, slope);
  let plot = null;
  const width = () => Math.max(200, section.clientWidth - 4);
  new ResizeObserver(() => { if (plot && plot.width !== width()) plot.setSize({ width: width(), height: HEIGHT }); })
    .observe(section);

  lab.showSeparation = (runs, stepH) => {
    const n = runs[0].rows;
    if (n < 3) {
      if (plot) { plot.destroy(); plot = null; }
      slope.textContent = 'No slope: the first start\'s run took ' + n + ' steps.';
      delete section.dataset.slope;
      return;
    }
    const t = Float64Array.from({ length: n }, (_, i) => i * stepH);
    const d = fit.separation(runs);
    const line = fit.fitSlope(t, d);
    const shown = Array.from(d, v => (v > 0 ? v : null));
    const fitted = Array.from(t, s => (line && s >= line.from && s <= line.to
      ? Math.exp(line.intercept + line.slope * s) : null));
    const data = [Array.from(t), shown, fitted];
    if (plot) plot.destroy();
    plot = new uPlot({
      width: width(), height: HEIGHT,
      scales: { x: { time: false }, y: { distr: 3 } },
      axes: [{ stroke: '#bbb', grid: { stroke: '#333' }, label: 't' },
             { stroke: '#bbb', grid: { stroke: '#333' }, label: 'distance', size: 60,
               values: (u, ticks) => ticks.map(v => (v == null ? '' : v.toExponential(0))) }],
      series: [{ label: 't' },
               { label: 'distance', stroke: '#4fc3ff', width: 1, spanGaps: false },
               { label: 'fitted', stroke: '#ff5050', width: 2 }],
      legend: { show: false },
    }, data, box);
    const h = floatText(stepH);
    if (line) {
      slope.textContent = 'Largest Lyapunov exponent of this Euler map at H = ' + h + ': ' +
        line.slope.toPrecision(4) + ' per unit of t (' + (line.slope * Math.fround(stepH)).toPrecision(4) +
        ' per step), the slope of ln d fitted over its straight part, t = ' +
        line.from.toPrecision(4) + ' to ' + line.to.toPrecision(4) + ' (' + line.points + ' steps)';
      section.dataset.slope = String(line.slope);
    } else {
      slope.textContent = 'No slope: the runs do not move apart (the starts may be one float32 ' +
        'point: a larger \u03b5 spreads them).';
      delete section.dataset.slope;
    }
  };
}
