import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launch, quit } from '../lib/app.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(() => quit(browser));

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

test('module scripts and lazily imported chunks load from the embedded set', async (t) => {
  const page = await browser.execute(() => ({
    entry: document.querySelector('script[type="module"]')?.src ?? null,
    styles: [...document.querySelectorAll('link[rel="stylesheet"]')].map((link) => link.href),
    rendered: document.querySelector('#app')?.childElementCount ?? 0,
  }));
  if (!page.entry) return t.skip('the stand-in page has no scripts (the page was not built)');
  assert.match(page.entry, /^pairwick:\/\/localhost\/assets\/.+\.js$/);
  assert.ok(page.rendered > 0, 'the module entry ran and rendered the page');

  const entry = await fetchText(page.entry);
  assert.equal(entry.type, 'text/javascript');
  for (const sheet of page.styles) assert.equal((await fetchText(sheet)).type, 'text/css', sheet);

  // The chunks the entry loads on demand with import("./name.js").
  const chunks = [...entry.body.matchAll(/import\((["'`])\.\/([^"'`]+\.js)\1\)/g)].map((m) => new URL(m[2], page.entry).href);
  assert.ok(chunks.length > 0, 'the page build has lazily loaded chunks');
  const loaded = await browser.executeAsync((urls, done) => {
    Promise.all(urls.map((url) => import(url))).then(
      (modules) => done(modules.map((m) => Object.keys(m).length > 0)),
      (e) => done(String(e)),
    );
  }, chunks);
  assert.deepEqual(loaded, chunks.map(() => true));
});

test('paths missing from the set are answered with the entry document', async () => {
  const entry = (await fetchText('/index.html')).body;
  for (const missing of ['/favicon-missing.svg', '/no/such/page', '/assets/', '/index']) {
    const answer = await fetchText(missing);
    assert.equal(answer.status, 200, missing);
    assert.equal(answer.body, entry, missing);
  }
});

// Only the page's own scripts and styles run: an inline script, an inline style, a script from
// text and one from another origin are refused, while the page's fonts and the styles it sets
// on elements still apply.
test('the page is served with a policy that allows only its own scripts and styles', async () => {
  const entry = await fetchText('/index.html');
  assert.equal(entry.status, 200);
  const outcome = await browser.executeAsync((done) => {
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective.split(' ')[0]));
    const inline = document.createElement('script');
    inline.textContent = 'window.__inlineRan = true;';
    document.head.append(inline);
    const style = document.createElement('style');
    style.textContent = '#app { outline: 7px solid red; }';
    document.head.append(style);
    let evaluated = false;
    try {
      evaluated = new Function('return true')();
    } catch {
      evaluated = false;
    }
    const foreign = document.createElement('script');
    foreign.src = 'https://example.invalid/x.js';
    document.head.append(foreign);
    const probe = document.createElement('div');
    probe.style.width = '37px'; // what Svelte does for a style: directive
    document.body.append(probe);
    setTimeout(async () => {
      await document.fonts.ready;
      done({
        inlineRan: window.__inlineRan === true,
        outline: getComputedStyle(document.querySelector('#app')).outlineWidth,
        evaluated,
        probeWidth: getComputedStyle(probe).width,
        interLoaded: document.fonts.check('16px Inter'),
        violations: [...new Set(violations)].sort(),
      });
      probe.remove();
      inline.remove();
      style.remove();
      foreign.remove();
    }, 300);
  });
  assert.equal(outcome.inlineRan, false);
  assert.notEqual(outcome.outline, '7px');
  assert.equal(outcome.evaluated, false);
  assert.equal(outcome.probeWidth, '37px');
  assert.equal(outcome.interLoaded, true);
  assert.ok(outcome.violations.includes('script-src') || outcome.violations.includes('script-src-elem'), JSON.stringify(outcome.violations));
});
