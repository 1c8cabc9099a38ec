// The page around the program (placed ahead of emscripten's loader): the canvas, the keyboard,
// the buttons, the keys for touch screens, downloads and the link of the session.
'use strict';

(function () {
  // The lab's worker loads the module too, to run the program's code without the page.
  if (typeof document === 'undefined') return;
  const $ = id => document.getElementById(id);
  const canvas = $('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const typing = $('typing');
  const line = $('line');
  const note = $('note');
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

  // The line under the screen says what went wrong (a fault, a bad link) and stays; a note says
  // what the page did, in a style of its own, and never covers the line.
  const say = text => { line.textContent = text; line.hidden = text === ''; };
  Module.euler3dMessage = say;
  const tell = text => { note.textContent = text; note.hidden = text === ''; };

  // Until the menu shows, a line says the page is loading, or what failed.
  const loading = $('loading');
  const loaded = () => { loading.hidden = true; };
  function failed(what) {
    if (ended) return;
    ended = true;
    loading.hidden = true;
    const folder = decodeURI(location.pathname.replace(/\/[^/]*$/, '')) || '.';
    say('euler3d: ' + what + (location.protocol === 'file:'
      ? ' A page opened as a file cannot load the program: serve its folder, for example with ' +
        'python3 -m http.server 8000 --bind 127.0.0.1 --directory ' + folder + ', and open ' +
        'http://127.0.0.1:8000/'
      : ''));
    $('again').hidden = false;
    document.body.dataset.failed = '1';
  }
  // An abort of any kind ends the program with a line under the screen.
  Module.onAbort = what => failed(ready ? 'the program stopped (' + what + ').'
                                        : 'the program could not be loaded (' + what + ').');
  // The program's code, fetched here so that a refused or failed fetch is said on the page.
  const wasmUrl = new URL('euler3d.wasm', document.currentScript ? document.currentScript.src
                                                                 : location.href).href;
  Module.instantiateWasm = (imports, receive) => {
    const load = () => fetch(wasmUrl, { credentials: 'same-origin' }).then(response => {
      if (!response.ok) throw new Error('euler3d.wasm: HTTP status ' + response.status);
      return response.arrayBuffer();
    }).then(bytes => WebAssembly.instantiate(bytes, imports));
    // A server that does not give the file as application/wasm gets the slower way.
    const streamed = WebAssembly.instantiateStreaming
      ? WebAssembly.instantiateStreaming(fetch(wasmUrl, { credentials: 'same-origin' }), imports)
        .catch(load)
      : load();
    streamed.then(result => receive(result.instance, result.module),
                  error => failed('the program could not be loaded (' +
                                  String(error && error.message || error) + ').'));
    return {};
  };

  // The program's end unwinds its stack as an exception, also where the browser resumed it;
  // anything else thrown before the program runs (a refused fetch) or by its code is fatal.
  // The lab's own scripts are not the program: what they throw is theirs.
  const fromLab = event => /\/lab(\/[^/]*|\.js)$/.test(event.filename || '');
  function uncaught(event, error) {
    if (error && error.name === 'ExitStatus') event.preventDefault();
    else if (error instanceof WebAssembly.RuntimeError || (!ready && !fromLab(event)))
      Module.onAbort(String(error && error.message || error));
  }
  window.addEventListener('error', event => uncaught(event, event.error));
  window.addEventListener('unhandledrejection', event => uncaught(event, event.reason));

  // A copy of bytes of the program's memory, for the lab's parts.
  Module.euler3dBytes = (pointer, size) => HEAPU8.slice(pointer, pointer + size);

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
    loaded();
    say(text);
    $('again').hidden = false;
    document.body.dataset.status = String(status);
  };

  Module.onRuntimeInitialized = () => {
    ready = true;
    document.body.dataset.ready = '1';
    // The program starts: the screen takes the loading line's room before it is first drawn.
    loaded();
    resize();
  };

  // A phone held sideways: the keys and buttons beside the screen, which takes the height
  // (the same query as the page's style).
  const SIDEWAYS = '(pointer: coarse) and (orientation: landscape) and (max-height: 540px)';
  const SIDE_MIN = 200;  // CSS pixels left beside the screen

  // The canvas at 4:3 in the device's own pixels, as large as the page leaves room for.
  function resize() {
    const box = $('screen-box');
    const stage = $('stage');
    const ratio = window.devicePixelRatio || 1;
    const fullscreen = document.fullscreenElement === stage;
    let cssWidth = box.clientWidth;
    if (window.matchMedia(SIDEWAYS).matches) {
      const padding = fullscreen ? 12 : 0;  // the full screen stage's
      const across = fullscreen ? window.innerWidth : $('screen-side').clientWidth;
      cssWidth = Math.min(across - SIDE_MIN, (window.innerHeight - padding) * 4 / 3);
    } else if (fullscreen) {
      // The keys and buttons of the stage stay below the screen.
      let below = 0;
      for (const e of stage.children) if (e !== box) below += e.offsetHeight;
      const roomHeight = Math.max(120, window.innerHeight - below - 12);
      cssWidth = Math.min(window.innerWidth, roomHeight * 4 / 3);
    } else {
      // What stands with the screen in its column (the lab beside or below it does not count).
      const below = $('screen-side').offsetHeight - box.offsetHeight + 16;
      const roomHeight = Math.max(120, window.innerHeight - below - 8);
      cssWidth = Math.min(cssWidth, roomHeight * 4 / 3);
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
  document.addEventListener('fullscreenchange', () => {
    $('fullscreen').textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
    resize();
  });

  // A key for the program: 1 when it took it (0 for the browser's own keys).
  function key(name, ctrl, alt, meta, shift) {
    if (!ready || ended) return 0;
    // On the stack: a key still reaches a program whose memory has run out.
    const stack = stackSave();
    const size = lengthBytesUTF8(name) + 1;
    const text = stackAlloc(size);
    stringToUTF8(name, text, size);
    const taken = Module._euler3d_key(text, ctrl ? 1 : 0, alt ? 1 : 0, shift ? 1 : 0,
                                      meta ? 1 : 0);
    stackRestore(stack);
    if (taken) wake();
    return taken;
  }

  // Text the browser gives (a touch keyboard, an input method, a paste), typed once as keys.
  function typeText(text) {
    for (const ch of text.replace(/\r\n?/g, '\n'))
      key(ch === '\n' ? 'Enter' : ch === '\t' ? 'Tab' : ch, false, false, false, false);
  }

  // Full screen takes the screen with its keys and buttons.
  function toggleFullscreen() {
    const stage = $('stage');
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen();
  }

  // Keys typed into the page's own fields (the link, the lab's fields and sliders) are the
  // browser's; a checkbox clicked in the lab leaves the keys to the program.
  const ownField = target => target !== typing && target instanceof Element &&
    target.closest('input:not([type=checkbox]), textarea, select, [contenteditable]') !== null;

  document.addEventListener('keydown', event => {
    if (ownField(event.target)) return;
    // The window's own keys: Alt+Enter full screen, Pause, PrintScreen or Alt+S a picture.
    const own = event.key === 'Enter' && event.altKey ? toggleFullscreen
      : event.key === 'Pause' && !event.ctrlKey ? () => setPaused(!paused)
      : event.key === 'PrintScreen' || (event.altKey && !event.ctrlKey &&
                                        (event.key === 's' || event.key === 'S'))
        ? () => picture(1280, 960) : null;
    if (own) {
      if (!event.repeat) own();
      event.preventDefault();
      return;
    }
    // A key that an input method composes arrives as text when it is committed.
    if (event.isComposing || event.keyCode === 229) return;
    if (key(event.key, event.ctrlKey, event.altKey, event.metaKey, event.shiftKey))
      event.preventDefault();
  });

  // What a touch keyboard or an input method types arrives as text in the hidden field: each
  // committed character once, never the text that is still being composed.
  let composing = false;
  typing.addEventListener('compositionstart', () => { composing = true; });
  typing.addEventListener('compositionend', event => {
    composing = false;
    typeText(event.data || '');
    typing.value = '';
  });
  typing.addEventListener('beforeinput', event => {
    if (event.isComposing || composing) return;
    if (event.inputType === 'insertText' || event.inputType === 'insertReplacementText')
      typeText(event.data || '');
    // A touch keyboard's Backspace and Enter come as edits of the field, without their keys.
    else if (event.inputType === 'deleteContentBackward')
      key('Backspace', false, false, false, false);
    else if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph')
      key('Enter', false, false, false, false);
    // Pastes are typed by the paste handler; nothing else the field would do is wanted.
    event.preventDefault();
  });
  typing.addEventListener('input', () => { if (!composing) typing.value = ''; });

  // A paste at a prompt types the pasted text.
  document.addEventListener('paste', event => {
    if (ownField(event.target)) return;
    event.preventDefault();
    if (inputState === 1 && event.clipboardData) typeText(event.clipboardData.getData('text'));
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
      key(name, false, false, false, false);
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
    $('paused-mark').hidden = !paused;
  };
  $('pause').addEventListener('click', () => setPaused(!paused));
  $('break').addEventListener('click', () => {
    if (ready && !ended) { Module._euler3d_break(); wake(); }
  });
  $('fullscreen').addEventListener('click', toggleFullscreen);
  // Start again with the session's settings, without its keys (which may lead to the fault
  // again).
  $('again').addEventListener('click', () => {
    let fragment;
    try {
      fragment = UTF8ToString(Module._euler3d_settings_link());
    } catch (e) {
      // A program that cannot answer any more: the link's own pairs without its keys.
      fragment = location.hash.replace(/^#/, '').split('&')
        .filter(pair => pair !== '' && !pair.startsWith('keys=')).join('&');
    }
    const url = location.href.replace(/#.*$/, '') + (fragment ? '#' + fragment : '');
    if (url === location.href) location.reload();
    else location.replace(url);  // a new fragment reloads (hashchange)
  });
  window.addEventListener('hashchange', () => location.reload());

  function stamp() {
    const d = new Date();
    const two = n => String(n).padStart(2, '0');
    return d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' +
           two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds());
  }

  // A name of its own for every file of the session: a second one within the same second
  // gets -2, -3, ... after its time, as the window's pictures do.
  const names = new Set();
  function fileName(what) {
    const stem = 'euler3d-' + stamp();
    let name = stem + what;
    for (let n = 2; names.has(name); ++n) name = stem + '-' + n + what;
    names.add(name);
    return name;
  }

  // Downloads go one at a time, so that the browser drops none of them.
  const DOWNLOAD_GAP_MS = 200;
  const queue = [];
  let downloading = false;
  function nextDownload() {
    if (downloading || queue.length === 0) return;
    downloading = true;
    const { name, blob } = queue.shift();
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
    setTimeout(() => { downloading = false; nextDownload(); }, DOWNLOAD_GAP_MS);
  }
  function download(name, data, type) {
    queue.push({ name, blob: data instanceof Blob ? data : new Blob([data], { type: type }) });
    nextDownload();
  }

  function picture(width, height) {
    if (!ready) return;
    const path = UTF8ToString(Module._euler3d_picture(width, height));
    if (path === '') { say('euler3d: the picture could not be made'); return; }
    const size = width > 0 ? '-' + width + 'x' + height : '-640x350';
    download(fileName(size + '.png'), FS.readFile(path), 'image/png');
    FS.unlink(path);
  }
  $('png-large').addEventListener('click', () => picture(1280, 960));
  $('png-exact').addEventListener('click', () => picture(0, 0));

  // The trajectory file of the kept runs (runs.js).
  $('trajectory').addEventListener('click', () => {
    if (!ready) return;
    download(fileName('-trajectory.csv'), Module.euler3dRunCsv(), 'text/csv');
  });

  $('copy-link').addEventListener('click', () => {
    if (!ready) return;
    const fragment = UTF8ToString(Module._euler3d_link());
    const url = location.href.replace(/#.*$/, '') + (fragment ? '#' + fragment : '');
    const field = $('link');
    field.value = url;
    field.hidden = false;
    // The note comes above the field: the field is scrolled into view after it.
    const show = text => { tell(text); field.scrollIntoView({ block: 'nearest' }); };
    show('');
    const select = () => {
      field.focus({ preventScroll: true });
      field.select();
      show('The link of this session is selected: copy it with Ctrl+C.');
    };
    const copied = () => show('The link of this session is copied.');
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(url).then(copied, select);
    else select();
  });

  // The kept runs hold the last ones; the page says so once.
  window.addEventListener('euler3d-run', event => {
    if (event.detail.kind === 'dropped' && !document.body.dataset.dropped) {
      document.body.dataset.dropped = '1';
      tell('The page kept the last 32 runs.');
    }
  });

  // The explorer: the host's notes (a formula read otherwise than usual, why a run stopped) as
  // notes, apart from the fault's line, the frame's corners below them, and links that start
  // over (the settings kept, the formulas open) or fit the window.
  Module.euler3dNote = tell;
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
