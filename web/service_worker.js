// Keeps the page's files for a reload without a network: each request goes
// to the network first, so that a new version shows at once, and what came
// back is kept; without a network the kept copy answers.
'use strict';

const CACHE = 'rtpentry-page';
const FILES = ['./', 'index.html', 'page.js', 'drawing.js', 'wasi_host.js', 'diagnostics.js', 'rtpentry-program.js'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(event.request);
      if (response.ok) await cache.put(event.request, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(event.request, { ignoreSearch: true });
      if (kept) return kept;
      throw error;
    }
  })());
});
