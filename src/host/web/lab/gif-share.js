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
    '<p id="gif-note"></p><img id="gif-view" alt="the last run as it grew" hidden>');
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
    note.textContent = 'The last run as it grew: ' + Math.round(bytes.length / 1024) +
      ' KB, a frame every 160 steps at 25 frames a second.';
    document.body.dataset.gifBytes = String(bytes.length);
  });
})();
