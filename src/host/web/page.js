// The page around the program (placed ahead of emscripten's loader): the canvas, the keyboard,
// the buttons, the keys for touch screens, downloads and the link of the session.
'use strict';

(function () {
  const $ = id => document.getElementById(id);
  const canvas = $('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const typing = $('typing');
  const line = $('line');
  const touchKeys = $('touch-keys');
  let ready = false;
  let ended = false;
  let paused = false;
  let inputState = 2;  // 0: a key is awaited, 1: a line, 2: the program runs
  let keyWaits = 0;
  const touchScreen = window.matchMedia('(pointer: coarse)').matches;

  Module.arguments = [location.hash.replace(/^#/, '')];
  Module.canvas = canvas;

  const wake = () => { if (Module.euler3dWake) Module.euler3dWake(); };

  // A yield to the browser that is not held back the way nested timers are.
  const channel = new MessageChannel();
  const yields = [];
  channel.port1.onmessage = () => { const resolve = yields.shift(); if (resolve) resolve(); };
  Module.euler3dYield = resolve => { yields.push(resolve); channel.port2.postMessage(0); };

  Module.euler3dPutRows = (pixels, width, first, last) => {
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels + first * width * 4,
                                        (last - first) * width * 4);
    context.putImageData(new ImageData(bytes, width, last - first), 0, first);
  };

  const say = text => { line.textContent = text; line.hidden = text === ''; };
  Module.euler3dMessage = say;

  Module.euler3dInputState = state => {
    inputState = state;
    // For tests and for a look from outside: what the program waits for, how many key waits.
    document.body.dataset.input = String(state);
    if (state === 0) {
      document.body.dataset.keyWaits = String(++keyWaits);
      if (!document.body.dataset.menuAt)
        document.body.dataset.menuAt = String(Math.round(performance.now()));
    }
    // On a touch screen the device's keyboard comes up for the prompts' lines.
    if (!touchScreen) return;
    if (state === 1) typing.focus({ preventScroll: true });
    else if (state === 0) typing.blur();
  };

  Module.euler3dEnded = (status, text) => {
    ended = true;
    say(text);
    $('again').hidden = false;
    document.body.dataset.status = String(status);
  };

  Module.onRuntimeInitialized = () => {
    ready = true;
    document.body.dataset.ready = '1';
    resize();
  };

  // The canvas at 4:3 in the device's own pixels, as large as the page leaves room for.
  function resize() {
    const box = $('screen-box');
    const ratio = window.devicePixelRatio || 1;
    const fullscreen = document.fullscreenElement === box;
    let cssWidth = box.clientWidth;
    if (!fullscreen) {
      // What stands with the screen in its column (the lab beside or below it does not count).
      const below = $('screen-side').offsetHeight - box.offsetHeight + 16;
      const roomHeight = Math.max(120, window.innerHeight - below - 8);
      cssWidth = Math.min(cssWidth, roomHeight * 4 / 3);
    } else {
      cssWidth = Math.min(window.innerWidth, window.innerHeight * 4 / 3);
    }
    let width = Math.max(4, Math.floor(cssWidth * ratio / 4) * 4);
    const height = width * 3 / 4;
    canvas.style.width = (width / ratio) + 'px';
    canvas.style.height = (height / ratio) + 'px';
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (ready) { Module._euler3d_resize(width, height); wake(); }
  }
  window.addEventListener('resize', resize);
  document.addEventListener('fullscreenchange', resize);

  // A key for the program: 1 when it took it.
  function key(name, ctrl, alt, meta) {
    if (!ready || ended) return 0;
    const size = lengthBytesUTF8(name) + 1;
    const text = _malloc(size);
    stringToUTF8(name, text, size);
    const taken = Module._euler3d_key(text, ctrl ? 1 : 0, alt ? 1 : 0, meta ? 1 : 0);
    _free(text);
    if (taken) wake();
    return taken;
  }

  function toggleFullscreen() {
    const box = $('screen-box');
    if (document.fullscreenElement) document.exitFullscreen();
    else if (box.requestFullscreen) box.requestFullscreen();
  }

  document.addEventListener('keydown', event => {
    // What is typed into the lab's fields (and its sliders' keys) is theirs.
    if (event.target instanceof Element && event.target.closest('#lab') &&
        event.target.matches('input:not([type=checkbox]), select, textarea')) return;
    // The window's own keys: Alt+Enter full screen, Pause, PrintScreen or Alt+S a picture.
    const own = event.key === 'Enter' && event.altKey ? toggleFullscreen
      : event.key === 'Pause' ? () => setPaused(!paused)
      : event.key === 'PrintScreen' || (event.altKey && !event.ctrlKey &&
                                        (event.key === 's' || event.key === 'S'))
        ? () => picture(1280, 960) : null;
    if (own) {
      if (!event.repeat) own();
      event.preventDefault();
      return;
    }
    if (event.isComposing) return;
    if (key(event.key, event.ctrlKey, event.altKey, event.metaKey)) event.preventDefault();
  });

  // What a touch keyboard types arrives as text in the hidden field.
  typing.addEventListener('input', () => {
    for (const ch of typing.value) key(ch, false, false, false);
    typing.value = '';
  });
  canvas.addEventListener('click', () => typing.focus({ preventScroll: true }));

  // The keys of the menu and of its prompts, for a screen without a keyboard.
  const PROMPTING = 'fistvw';
  touchKeys.hidden = !touchScreen;
  for (const button of touchKeys.querySelectorAll('button')) {
    button.addEventListener('mousedown', event => event.preventDefault());  // keep the focus
    button.addEventListener('click', () => {
      const name = button.dataset.key;
      // The device's keyboard opens for a prompt only from a touch, so it is opened here.
      if (touchScreen && (PROMPTING.includes(name) || inputState === 1) && name !== 'Escape')
        typing.focus({ preventScroll: true });
      key(name, false, false, false);
    });
  }
  $('show-keys').addEventListener('click', () => { touchKeys.hidden = !touchKeys.hidden; resize(); });

  // The program's pause, which a key ends too: the program says when it changes.
  function setPaused(value) {
    if (ready && !ended) { Module._euler3d_pause(value ? 1 : 0); wake(); }
  }
  Module.euler3dPaused = value => {
    paused = value !== 0;
    $('pause').textContent = paused ? 'Go on' : 'Pause';
    $('pause').setAttribute('aria-pressed', paused ? 'true' : 'false');
    document.body.dataset.paused = paused ? '1' : '0';
  };
  $('pause').addEventListener('click', () => setPaused(!paused));
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('again').addEventListener('click', () => location.reload());
  window.addEventListener('hashchange', () => location.reload());

  function stamp() {
    const d = new Date();
    const two = n => String(n).padStart(2, '0');
    return d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
           two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds());
  }

  function download(name, bytes, type) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], { type: type }));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  function picture(width, height) {
    if (!ready) return;
    const path = UTF8ToString(Module._euler3d_picture(width, height));
    if (path === '') { say('euler3d: the picture could not be made'); return; }
    const size = width > 0 ? '-' + width + 'x' + height : '-640x350';
    download('euler3d-' + stamp() + size + '.png', FS.readFile(path), 'image/png');
    FS.unlink(path);
  }
  $('png-large').addEventListener('click', () => picture(1280, 960));
  $('png-exact').addEventListener('click', () => picture(0, 0));

  // The trajectory file of the kept runs (runs.js).
  $('trajectory').addEventListener('click', () => {
    if (!ready) return;
    download('euler3d-' + stamp() + '-trajectory.csv', Module.euler3dRunCsv(), 'text/csv');
  });

  $('copy-link').addEventListener('click', () => {
    if (!ready) return;
    const fragment = UTF8ToString(Module._euler3d_link());
    const url = location.href.replace(/#.*$/, '') + (fragment ? '#' + fragment : '');
    $('link').value = url;
    $('link').hidden = false;
    const copied = () => say('The link of this session is copied.');
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(url).then(copied, () => $('link').select());
    else $('link').select();
  });

  // The explorer: the host's notes in the line under the screen, the frame's corners below it,
  // and links that start over (the settings kept, the formulas open) or fit the window.
  Module.euler3dNote = say;
  const corners = $('corners');
  const showCorners = () => {
    if (!ready) return;
    const text = UTF8ToString(Module._euler3d_frame_corners());
    corners.textContent = text;
    corners.hidden = text === '';
  };
  const shownInput = Module.euler3dInputState;
  Module.euler3dInputState = state => {
    shownInput(state);
    if (state === 0) setTimeout(showCorners, 0);
  };
  const startFrom = fragment => {
    location.hash = fragment;
    location.reload();
  };
  $('start-over').addEventListener('click', () => {
    if (ready) startFrom(UTF8ToString(Module._euler3d_start_over_fragment()));
  });
  $('fit').addEventListener('click', () => {
    if (ready) startFrom(UTF8ToString(Module._euler3d_fit_fragment()));
  });

  resize();
})();
