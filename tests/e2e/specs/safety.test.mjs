// The web view stays on our origin: other navigations are refused before any request leaves,
// and external links go to the system's default handler (a recording stand-in here).
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { invoke, launch, quit, waitForLog } from '../lib/app.mjs';

const home = process.env.PAIRWICK_E2E_HOME;
const opened = path.join(home, 'opened.txt');
let browser;
let server;
let requests = 0;
let origin;

before(async () => {
  // A default handler for https and mailto that only records the address it was given.
  const handler = path.join(home, 'record-opened.sh');
  writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(handler, 0o755);
  mkdirSync(path.join(home, 'data', 'applications'), { recursive: true });
  writeFileSync(
    path.join(home, 'data', 'applications', 'pairwick-e2e-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${handler} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n`,
  );
  writeFileSync(
    path.join(home, 'config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=pairwick-e2e-opener.desktop\nx-scheme-handler/mailto=pairwick-e2e-opener.desktop\n',
  );

  server = http.createServer((req, res) => {
    requests += 1;
    res.setHeader('content-type', 'text/html');
    res.end('<script>window.webkit.messageHandlers.pairwick.postMessage("{}")</script>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launch();
});
after(async () => {
  await quit(browser);
  server?.close();
  rmSync(opened, { force: true });
});

test('a script navigating the page to another origin is refused and never reaches that origin', async () => {
  await browser.execute((url) => {
    window.location.href = url;
  }, `${origin}/top`);
  await waitForLog(browser, `Refused navigation to ${origin}/top`);

  // A frame never starts loading: the page's own policy refuses it before any navigation.
  const violated = await browser.executeAsync((url, done) => {
    document.addEventListener('securitypolicyviolation', (event) => done(event.effectiveDirective), { once: true });
    const frame = document.createElement('iframe');
    frame.src = url;
    document.body.appendChild(frame);
  }, `${origin}/frame`);
  assert.equal(violated, 'frame-src');

  assert.equal(requests, 0);
  assert.equal(await browser.getUrl(), 'pairwick://localhost/index.html');
  // The page still holds the bridge and it still answers.
  assert.deepEqual(await invoke(browser, 'plugin:app|name'), { ok: true, value: 'Pairwick' });
});

test('a message posted without the bridge token is refused and logged', async () => {
  const reply = await browser.executeAsync((done) => {
    window.webkit.messageHandlers.pairwick
      .postMessage(JSON.stringify({ command: 'delete_files', args: { filePaths: ['/etc/hostname'], useTrash: false } }))
      .then(done, (e) => done(String(e)));
  });
  assert.equal(reply, `0${JSON.stringify("Command calls are accepted only from the application's page")}`);
  await waitForLog(browser, 'Refused a command call that did not come from the page bridge');
});

test('clicked external links go to the default handler, not into the web view', async () => {
  await browser.execute(() => {
    for (const [id, href, target, top] of [
      ['new-window', 'https://pairwick.invalid/new-window', '_blank', 0],
      ['same-window', 'mailto:someone@pairwick.invalid', '', 80],
    ]) {
      const link = document.createElement('a');
      Object.assign(link, { id, href, target, textContent: id });
      link.style.cssText = `position:fixed;top:${top}px;left:0;z-index:99999;padding:10px;background:white`;
      document.body.prepend(link);
    }
  });
  await browser.$('#new-window').click();
  await browser.waitUntil(() => existsSync(opened), { timeout: 10000, timeoutMsg: 'the handler never ran' });
  await browser.$('#same-window').click();
  await browser.waitUntil(() => readFileSync(opened, 'utf8').split('\n').length > 2, {
    timeout: 10000,
    timeoutMsg: 'the handler never ran for the second link',
  });

  assert.deepEqual(readFileSync(opened, 'utf8').trim().split('\n'), [
    'https://pairwick.invalid/new-window',
    'mailto:someone@pairwick.invalid',
  ]);
  assert.equal(await browser.getUrl(), 'pairwick://localhost/index.html');
  assert.deepEqual(await invoke(browser, 'plugin:opener|open_url', { url: 'file:///etc/passwd' }), {
    ok: false,
    value: 'Not allowed to open url file:///etc/passwd',
  });
});
