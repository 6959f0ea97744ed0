// The page's service worker: the page's own files kept in a cache, so that a page loaded once
// installs as an app and runs with the network gone. Every request goes to the network first, so
// a rebuilt page is always taken fresh while the server is there, and falls back to the copy in
// the cache when the network fails; each fresh answer renews that copy.
'use strict';

const CACHE = 'vortane';
// What the page fetches as it loads and at its first Start (the worklet), and the app's icons.
const FILES = ['./', 'index.html', 'page.js', 'picture.js', 'controls.js', 'inputs.js', 'load.js',
               'sound.js', 'audio.js', 'vortane.js', 'vortane.wasm.gz', 'vortane-data.gz',
               'manifest.webmanifest', 'favicon.png', 'icon-192.png', 'icon-512.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES))
                      .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok && response.type === 'basic') {
      const copy = response.clone();
      event.waitUntil(caches.open(CACHE).then((cache) => cache.put(request, copy)));
    }
    return response;
  }, (failure) => caches.match(request, {ignoreSearch: true}).then((kept) => {
    if (kept) return kept;
    throw failure;
  })));
});
