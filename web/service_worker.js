// Keeps the page's files for a reload without a network, one version whole.
// The build stamps the page (web/stamp_page.py): index.html loads each
// script under the hash of its bytes (page.js?v=HASH), and KEPT below lists
// index.html, every other file of the page's folder (the users' guide among
// them) and those addresses, with their hashes.
// A script's address thus names its bytes, and whatever answers it, the kept copy or the server
// through the browser's cache, is checked against that hash: a page is the
// scripts its index.html names, never another version's. index.html comes
// from the server whenever there is one, asked to confirm what the
// browser's cache holds, so that a new version shows at the next reload;
// without a network the kept one answers.
'use strict';

const VERSION = 'unstamped';
const KEPT = [];
// One cache per copy of the page (a server may hold several folders of it)
// and version.
const CACHES_OF_THIS_COPY = `rtpentry-page ${self.registration.scope} `;
const CACHE = CACHES_OF_THIS_COPY + VERSION;

async function hashOf(response) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await response.clone().arrayBuffer()));
  return [...digest].map((byte) => byte.toString(16).padStart(2, '0')).join('').slice(0, 16);
}

// A file from the server, checked against its hash. The browser's cache is
// first asked to confirm what it holds with the server; should its answer
// still be other bytes (a server that gave a new file an old date), the file
// is fetched whole.
async function fetchChecked(address, digest) {
  for (const cache of ['no-cache', 'reload']) {
    const response = await fetch(address, { cache });
    if (response.ok && (await hashOf(response)) === digest) return response;
  }
  throw new Error(`${address}: the server holds other bytes than this version's`);
}

self.addEventListener('install', (event) => {
  // All of this version's files or none: while the server holds part of a
  // new version, the version kept before stays in use.
  event.waitUntil((async () => {
    const responses = await Promise.all(KEPT.map(([address, digest]) => fetchChecked(address, digest)));
    const cache = await caches.open(CACHE);
    try {
      await Promise.all(responses.map((response, i) => cache.put(KEPT[i][0], response)));
    } catch (error) {
      await caches.delete(CACHE);
      throw error;
    }
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    // The versions kept before, and the one cache of rtpentry 1.0.0, which
    // any of its service workers fills again at its next visit.
    for (const name of await caches.keys()) {
      if ((name.startsWith(CACHES_OF_THIS_COPY) && name !== CACHE) || name === 'rtpentry-page') {
        await caches.delete(name);
      }
    }
    await self.clients.claim();
  })());
});

// The kept file an address names, if any: index.html (also under the
// folder's own address) and the other files of the folder, such as the
// users' guide.
function keptDocument(url) {
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return null;
  const name = url.pathname.slice(scope.pathname.length) || 'index.html';
  return KEPT.some(([address]) => address === name) ? name : null;
}

// A script by the hash of its bytes: a kept copy of exactly those bytes (of
// this version or of one kept before), else the server's, if they are those.
async function script(request, digest) {
  const kept = await caches.match(request.url);
  return kept || fetchChecked(request.url, digest);
}

async function documentOrKept(request, name) {
  try {
    return await fetch(request, { cache: 'no-cache' });
  } catch (error) {
    const kept = await (await caches.open(CACHE)).match(name);
    if (kept) return kept;
    throw error;
  }
}

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  const digest = url.searchParams.get('v');
  if (url.origin === self.location.origin && /^[0-9a-f]{16}$/.test(digest || '')) {
    event.respondWith(script(request, digest));
  } else if (keptDocument(url)) {
    event.respondWith(documentOrKept(request, keptDocument(url)));
  }
});
