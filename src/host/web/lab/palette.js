// Colours the lab draws with: the plot screen's 16 colours (for colour by z, as the screen shows
// them) and one colour for each run.

// The screen's palette in 8-bit components, the 6-bit values rounded as the screen shows them.
const SIX_BIT = [
  [0, 0, 0], [0, 0, 21], [0, 0, 42], [0, 0, 63], [0, 21, 63], [0, 42, 63], [17, 63, 63],
  [42, 42, 42], [21, 0, 0], [42, 0, 0], [63, 0, 0], [63, 21, 0], [63, 42, 0], [63, 63, 21],
  [63, 63, 42], [63, 63, 63],
];
export const SCREEN_COLOURS = SIX_BIT.map(c => c.map(v => Math.round(v * 255 / 63)));

// A screen colour index (a value outside 0 to 15 selects 15, as on the screen) as 0..1 floats.
export function screenColour(index) {
  const c = SCREEN_COLOURS[index >= 0 && index <= 15 ? index : 15];
  return [c[0] / 255, c[1] / 255, c[2] / 255];
}

// The colour of a run, by its number: distinct on the dark background, repeating after eight.
const RUN_COLOURS = ['#ffb000', '#3cb4ff', '#ff5a8c', '#5ad25a', '#c88cff', '#ffe650',
                     '#50e6d2', '#ff8c3c'];
export function runColour(number) {
  return RUN_COLOURS[(Math.max(1, number) - 1) % RUN_COLOURS.length];
}
