// Offline and installable: the service worker (sw.js, beside index.html) keeps every file of the
// page, so that after the first visit the page, and any link to it, opens without a network.
'use strict';

if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('sw.js').then(registration => {
    const ready = () => { document.body.dataset.offline = '1'; };
    if (registration.active) ready();
    navigator.serviceWorker.ready.then(ready);
  }, () => { document.body.dataset.offline = '0'; });
}
