// Events during real scans of temporary trees, as the page's listeners receive them.
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launch, quit } from '../lib/app.mjs';

const events = ['scan_progress', 'walk_progress', 'scan_finished', 'scan_error', 'scan_cancelled'];
let browser;
let dir;
before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'pairwick-events-'));
  browser = await launch();
  // Listeners record what they get; a first progress event may trigger a cancel.
  await browser.executeAsync((names, done) => {
    window.__got = [];
    window.__onFirstProgress = null;
    Promise.all(
      names.map((name) =>
        window.pairwickHost.listen(name, (message) => {
          window.__got.push(message);
          if (name === 'scan_progress' && window.__onFirstProgress) {
            const hook = window.__onFirstProgress;
            window.__onFirstProgress = null;
            hook();
          }
        }),
      ),
    ).then((unlisten) => {
      window.__unlisten = unlisten;
      done();
    });
  }, events);
});
after(async () => {
  await quit(browser);
  rmSync(dir, { recursive: true, force: true });
});

// Runs start_scan; returns its settlement and the events received before it settled. With
// `cancel`, the first progress event starts a second scan (which must be refused) and then
// cancels the first; `calls` holds how those two calls settled.
function scan(options, { cancel = false } = {}) {
  return browser.executeAsync(
    (scanOptions, cancelIt, done) => {
      const settle = (promise) =>
        promise.then(
          (value) => ({ ok: true, value }),
          (value) => ({ ok: false, value }),
        );
      const calls = {};
      window.__got = [];
      window.__onFirstProgress = cancelIt
        ? async () => {
            calls.second = await settle(window.pairwickHost.invoke('start_scan', { options: scanOptions }));
            calls.cancel = await settle(window.pairwickHost.invoke('cancel_scan'));
          }
        : null;
      settle(window.pairwickHost.invoke('start_scan', { options: scanOptions })).then((answer) =>
        done({ ...answer, events: window.__got.slice(), calls }),
      );
    },
    options,
    cancel,
  );
}

function tree(name, files) {
  const root = path.join(dir, name);
  for (const [file, content] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    writeFileSync(path.join(root, file), content);
  }
  return root;
}

test('a finished scan sends its progress phases in order, then scan_finished with the result', async () => {
  const root = tree('finished', { 'a.bin': 'twin', 'b/c.bin': 'twin', 'd.bin': 'solo!' });
  const { ok, value, events: got } = await scan({ rootPaths: [root] });
  assert.equal(ok, true);

  for (const message of got) {
    assert.deepEqual(Object.keys(message).sort(), ['event', 'id', 'payload']);
    assert.equal(typeof message.id, 'number');
  }
  // A walk that lasts over 100 ms also reports its count, only between "counting" and "grouping".
  const grouping = got.findIndex((m) => m.payload?.currentPhase === 'grouping');
  got.forEach((m, at) => {
    if (m.event !== 'walk_progress') return;
    assert.ok(at > 0 && at < grouping);
    assert.deepEqual(Object.keys(m.payload), ['filesFound', 'foldersFound']);
  });
  const names = got.filter((m) => m.event !== 'walk_progress').map((m) => m.event);
  assert.equal(names.at(-1), 'scan_finished');
  assert.ok(names.slice(0, -1).every((n) => n === 'scan_progress'));

  const progress = got.filter((m) => m.event === 'scan_progress').map((m) => m.payload);
  const phases = progress.map((p) => p.currentPhase).join(',');
  assert.match(phases, /^counting,grouping,(hashing,)*finalizing,complete$/);
  assert.equal(progress[0].filesTotal, null);
  assert.ok(progress.slice(1).every((p) => typeof p.filesTotal === 'number'));
  assert.ok(progress.every((p) => p.message === null));

  assert.deepEqual(got.at(-1).payload, value);
  assert.equal(value.duplicateGroups.length, 1);
});

test('a failed scan sends counting, then scan_error with the display text', async () => {
  const missing = path.join(dir, 'missing-root');
  const { ok, value, events: got } = await scan({ rootPaths: [missing] });
  assert.equal(ok, false);
  assert.equal(JSON.parse(value).code, 'PATH_NOT_FOUND');
  assert.deepEqual(
    got.map((m) => [m.event, m.event === 'scan_progress' ? m.payload.currentPhase : m.payload]),
    [
      ['scan_progress', 'counting'],
      ['scan_error', `Path not found: ${missing}`],
    ],
  );
});

test('while a scan runs a second is refused; cancelling sends scan_cancelled, then rejects with CANCELLED', async () => {
  // Enough same-size content that hashing is far from done when the cancel arrives.
  const chunk = Buffer.alloc(512 * 1024, 7);
  const files = {};
  for (let i = 0; i < 160; i += 1) files[`f${i}.bin`] = chunk;
  const root = tree('cancelled', files);

  const { ok, value, events: got, calls } = await scan({ rootPaths: [root] }, { cancel: true });
  assert.equal(calls.second.ok, false);
  assert.deepEqual(JSON.parse(calls.second.value), {
    code: 'SCAN_IN_PROGRESS',
    message: 'A scan is already running',
  });
  assert.deepEqual(calls.cancel, { ok: true, value: null });
  assert.equal(ok, false);
  assert.deepEqual(JSON.parse(value), { code: 'CANCELLED', message: 'Scan was cancelled' });
  assert.equal(got.at(-1).event, 'scan_cancelled');
  assert.equal(got.at(-1).payload, null);
  assert.ok(got.every((m) => m.event !== 'scan_finished' && m.payload?.currentPhase !== 'complete'));
});

test('after unlisten no more events arrive', async () => {
  await browser.executeAsync((done) => {
    Promise.all(window.__unlisten.map((stop) => stop())).then(() => done());
  });
  const root = tree('quiet', { 'x.bin': 'x' });
  const { ok, events: got } = await scan({ rootPaths: [root] });
  assert.equal(ok, true);
  assert.deepEqual(got, []);
});
