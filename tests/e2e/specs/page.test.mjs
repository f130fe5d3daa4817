import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launch, quit, uiDist } from '../lib/app.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(() => quit(browser));

// What the page build put in the binary (the stand-in page when the page was not built).
const assets = existsSync(path.join(uiDist(), 'index.html')) ? readdirSync(path.join(uiDist(), 'assets')) : [];

const fetchText = (url) =>
  browser.executeAsync((u, done) => {
    fetch(u).then(
      async (r) => done({ status: r.status, type: r.headers.get('content-type'), body: await r.text() }),
      (e) => done({ error: String(e) }),
    );
  }, url);

test('the entry document comes from our own origin', async () => {
  assert.equal(await browser.getUrl(), 'pairwick://localhost/index.html');
  const entry = await fetchText('/index.html');
  assert.equal(entry.status, 200);
  assert.match(entry.type, /^text\/html/);
  assert.match(entry.body, /<title>Pairwick<\/title>/);
});

test('module scripts and lazily imported chunks load from the embedded set', { skip: assets.length === 0 }, async () => {
  // The page rendered, so its module entry ran.
  assert.ok(await browser.execute(() => document.querySelector('#app').childElementCount > 0));
  const scripts = assets.filter((name) => name.endsWith('.js'));
  const loaded = await browser.executeAsync((names, done) => {
    Promise.all(names.map((name) => import(`/assets/${name}`))).then(
      (modules) => done(modules.map((m) => typeof m)),
      (e) => done(String(e)),
    );
  }, scripts);
  assert.deepEqual(loaded, scripts.map(() => 'object'));

  const types = { '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.svg': 'image/svg+xml' };
  for (const name of assets) {
    const served = await fetchText(`/assets/${name}`);
    assert.equal(served.status, 200, name);
    if (types[path.extname(name)]) assert.equal(served.type, types[path.extname(name)], name);
    if (name.endsWith('.js')) assert.equal(served.body, readFileSync(path.join(uiDist(), 'assets', name), 'utf8'));
  }
});

test('paths missing from the set are answered with the entry document', async () => {
  const entry = (await fetchText('/index.html')).body;
  for (const missing of ['/favicon-missing.svg', '/no/such/page', '/assets/', '/index']) {
    const answer = await fetchText(missing);
    assert.equal(answer.status, 200, missing);
    assert.equal(answer.body, entry, missing);
  }
});
