// The page's WebM of the 3-D view turning once around (in #gif): the lab's 3-D view
// (window.euler3dLab.view3d, its canvas and its orbit controls) is recorded with the browser's
// MediaRecorder while its camera turns, where the browser has both. The view is given back as it
// was.
'use strict';

(function () {
  const TURN_S = 6;      // one turn
  const FPS = 30;
  const section = document.getElementById('gif');
  const types = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'];
  const type = window.MediaRecorder && types.find(t => MediaRecorder.isTypeSupported(t));
  section.insertAdjacentHTML('beforeend',
    '<div class="row"><button id="webm-make" hidden>WebM of the 3-D view turning</button>' +
    '<a id="webm-save" class="button" hidden>Save the WebM</a></div>' +
    '<p id="webm-note"></p><video id="webm-view" controls loop muted hidden></video>');
  const $ = id => document.getElementById(id);
  const make = $('webm-make');
  const note = $('webm-note');
  let url = null;

  const view = () => window.euler3dLab && window.euler3dLab.view3d;
  // The button shows once the 3-D view is there and the browser can record it.
  const offer = () => {
    const v = view();
    make.hidden = !(type && v && v.canvas && v.canvas.captureStream && v.controls);
    return !make.hidden;
  };
  if (!offer()) {
    const watch = setInterval(() => { if (offer()) clearInterval(watch); }, 500);
    setTimeout(() => clearInterval(watch), 60000);
  }

  make.addEventListener('click', () => {
    const v = view();
    if (!offer()) return;
    make.disabled = true;
    note.textContent = 'Recording one turn of the 3-D view (' + TURN_S + ' s)...';
    const controls = v.controls;
    const kept = { auto: controls.autoRotate, speed: controls.autoRotateSpeed,
                   position: v.camera ? v.camera.position.clone() : null };
    const recorder = new MediaRecorder(v.canvas.captureStream(FPS), { mimeType: type });
    const chunks = [];
    recorder.ondataavailable = e => { if (e.data.size > 0) chunks.push(e.data); };
    recorder.onstop = () => {
      controls.autoRotate = kept.auto;
      controls.autoRotateSpeed = kept.speed;
      if (kept.position) { v.camera.position.copy(kept.position); controls.update(); }
      const blob = new Blob(chunks, { type: 'video/webm' });
      if (url) URL.revokeObjectURL(url);
      url = URL.createObjectURL(blob);
      $('webm-view').src = url;
      $('webm-view').hidden = false;
      $('webm-save').href = url;
      $('webm-save').download = 'euler3d-3d-view.webm';
      $('webm-save').hidden = false;
      note.textContent = 'One turn of the 3-D view: ' + Math.round(blob.size / 1024) + ' KB.';
      make.disabled = false;
      Module.euler3dWebm = blob;
      document.body.dataset.webmBytes = String(blob.size);
    };
    // The orbit controls turn by 2 pi / 60 * speed a second: one turn in TURN_S seconds.
    controls.autoRotate = true;
    controls.autoRotateSpeed = 60 / TURN_S;
    const start = performance.now();
    let last = start;
    const step = now => {
      controls.update((now - last) / 1000);
      last = now;
      if (now - start < TURN_S * 1000) requestAnimationFrame(step);
      else recorder.stop();
    };
    recorder.start(1000);
    requestAnimationFrame(step);
  });
})();
