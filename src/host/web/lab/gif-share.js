// The page's #gif: the animated GIF of the last run, made by the program itself (the same file as
// --gif writes for the same keys), shown and offered for download. It fills the section #gif,
// wherever the page places it.
'use strict';

(function () {
  const $ = id => document.getElementById(id);
  const section = $('gif');
  section.hidden = false;
  section.insertAdjacentHTML('beforeend',
    '<h2>Animation</h2>' +
    '<div class="row"><button id="gif-make">GIF of the last run</button>' +
    '<a id="gif-save" class="button" hidden>Save the GIF</a></div>' +
    '<div class="row"><label>a frame every <input id="gif-every" type="number" min="1" ' +
    'max="32767" value="160" size="6"> steps,</label> <label><input id="gif-fps" ' +
    'type="number" min="1" max="50" value="25" size="3"> frames a second</label></div>' +
    '<p id="gif-note"></p><img id="gif-view" alt="the last run as it grew" hidden>');
  // What is typed into the fields is theirs, not the program's.
  section.addEventListener('keydown', event => {
    if (event.target instanceof HTMLInputElement) event.stopPropagation();
  });
  const make = $('gif-make');
  const view = $('gif-view');
  const save = $('gif-save');
  const note = $('gif-note');
  let url = null;

  // The GIF of the last run that has ended, as a copy of its bytes; null before the first.
  function gifBytes() {
    if (!Module._euler3d_gif_size) return null;
    const size = Module._euler3d_gif_size();
    return size > 0 ? Module.euler3dBytes(Module._euler3d_gif(), size) : null;
  }
  Module.euler3dGif = gifBytes;

  function stamp() {
    const d = new Date();
    const two = n => String(n).padStart(2, '0');
    return d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
           two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds());
  }

  // The rate, for the runs that begin from now on (as --gif-rate STEPS,FPS).
  const every = $('gif-every');
  const fps = $('gif-fps');
  const setRate = () => {
    if (!Module._euler3d_gif_rate) return;
    const taken = Module._euler3d_gif_rate(Number(every.value), Number(fps.value));
    note.textContent = taken
      ? 'From the next run: a frame every ' + every.value + ' steps, ' + fps.value +
        ' frames a second (--gif-rate ' + every.value + ',' + fps.value + ').'
      : 'A frame every 1 to 32767 steps, 1 to 50 frames a second.';
    document.body.dataset.gifRate = taken ? every.value + ',' + fps.value : '';
  };
  every.addEventListener('change', setRate);
  fps.addEventListener('change', setRate);

  make.addEventListener('click', () => {
    const bytes = gifBytes();
    if (!bytes) {
      note.textContent = Module._euler3d_gif_growing && Module._euler3d_gif_growing()
        ? 'The GIF is ready when the run has ended.' : 'No run has ended yet: press g first.';
      return;
    }
    if (url) URL.revokeObjectURL(url);
    url = URL.createObjectURL(new Blob([bytes], { type: 'image/gif' }));
    view.src = url;
    view.hidden = false;
    save.href = url;
    save.download = 'euler3d-' + stamp() + '.gif';
    save.hidden = false;
    note.textContent = 'The last run as it grew: ' + Math.round(bytes.length / 1024) + ' KB.';
    document.body.dataset.gifBytes = String(bytes.length);
  });
})();
