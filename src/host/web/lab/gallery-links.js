// The page's #gallery: the classic systems of gallery.json, each a link whose fragment carries
// its settings and the key g, so that one click (or the link, shared) loads and runs it. It fills
// the section #gallery, wherever the page places it.
'use strict';

(function () {
  const section = document.getElementById('gallery');
  section.hidden = false;
  section.insertAdjacentHTML('beforeend',
    '<h2>Gallery</h2><p>Classic three-dimensional systems written in the program\'s formula ' +
    'language: each published right-hand side beside the formula that computes it. A click ' +
    'runs one; its link carries it.</p><ul id="gallery-list"></ul>');
  const list = document.getElementById('gallery-list');

  // The fragment of a system: the command line's settings, as page links carry them.
  function fragment(s) {
    const e = encodeURIComponent;
    return 'formulas=' + s.formulas.map(e).join(',') + '&steps=' + s.steps +
      '&step-size=' + e(s.step_size) + '&start=' + e(s.start) +
      '&half-widths=' + e(s.half_widths) + '&view=' + s.view + '&title=' + e(s.title) +
      '&keys=g';
  }

  function item(s) {
    const li = document.createElement('li');
    const a = document.createElement('a');
    a.href = '#' + fragment(s);
    a.dataset.system = s.id;
    const img = document.createElement('img');
    img.src = 'lab/gallery/' + s.id + '.png';
    img.alt = s.name;
    img.loading = 'lazy';
    const name = document.createElement('strong');
    name.textContent = s.name;
    a.append(img, name);
    for (let i = 0; i < 3; ++i) {
      const code = document.createElement('code');
      code.textContent = 'xyz'[i] + '\u2032 = ' + s.published[i] + '  \u2192  ' + s.formulas[i];
      a.append(code);
    }
    if (s.parameters) {
      const p = document.createElement('small');
      p.textContent = s.parameters + '; H = ' + s.step_size + ', ' + s.steps + ' steps';
      a.append(p);
    }
    li.append(a);
    return li;
  }

  fetch('lab/gallery.json')
    .then(response => response.json())
    .then(data => {
      for (const s of data.systems) list.append(item(s));
      document.body.dataset.gallery = String(data.systems.length);
    })
    .catch(() => { list.textContent = 'The gallery could not be loaded.'; });
})();
