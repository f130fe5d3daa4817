// Values too long for one evaluation (a result of thousands of groups) reach the page in parts:
// listeners and callers must still get exactly the value the backend sent, once per listener,
// whether or not a listener asked for it, with every kind of path text intact.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { invoke, launch, programLog, quit } from '../lib/app.mjs';

const PAIRS = 2500; // about 450 KB of result: four parts of the groups and more
// Names that must survive the trip: quotes, a backslash, markup, line and paragraph separators,
// an emoji and control characters, each in a pair of its own; and bytes that are not UTF-8.
const odd = ['say "hi".txt', 'back\\slash.txt', '<script>x<!-- &amp;.txt', 'line\u2028para\u2029.txt', 'photo 📷.jpg', 'tab\tand\nnewline.txt'];
const names = Array.from({ length: PAIRS }, (_, n) => (n < odd.length ? odd[n] : `p${n}.txt`));
let browser;
let dir;
let root;

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'pairwick-large-'));
  root = path.join(dir, 'tree');
  for (let n = 0; n < PAIRS; n++) {
    const folder = path.join(root, `d${n % 50}`);
    mkdirSync(path.join(folder, 'a'), { recursive: true });
    mkdirSync(path.join(folder, 'b'), { recursive: true });
    for (const side of ['a', 'b']) writeFileSync(path.join(folder, side, names[n]), `pair ${n}\n`);
  }
  const raw = Buffer.concat([Buffer.from(path.join(root, 'raw-')), Buffer.from([0xff, 0xfe]), Buffer.from('.bin')]);
  writeFileSync(raw, 'not utf-8 twin');
  writeFileSync(Buffer.concat([raw, Buffer.from('2')]), 'not utf-8 twin');
  browser = await launch();
  await browser.setTimeout({ script: 120000 });
});

after(async () => {
  await quit(browser);
  rmSync(dir, { recursive: true, force: true });
});

// Runs start_scan with `listeners` listeners of scan_finished; returns what each got and the
// call's value.
function scan(listeners) {
  return browser.executeAsync(
    (rootPath, count, done) => {
      const got = Array.from({ length: count }, () => []);
      Promise.all(got.map((list) => window.pairwickHost.listen('scan_finished', (message) => list.push(message.payload)))).then((ends) =>
        window.pairwickHost.invoke('start_scan', { options: { rootPaths: [rootPath] } }).then(
          (value) => {
            const same = got.map((list) => list.length === 1 && list[0] === got[0][0]);
            Promise.all(ends.map((end) => end())).then(() => done({ ok: true, value, counts: got.map((l) => l.length), same, payload: got[0]?.[0] ?? null }));
          },
          (error) => done({ ok: false, value: error }),
        ),
      );
    },
    root,
    listeners,
  );
}

test('a large scan_finished and the call that sent it give every listener and the caller the same value, whole', async () => {
  const { ok, value, counts, same, payload } = await scan(2);
  assert.equal(ok, true);
  assert.deepEqual(counts, [1, 1]);
  assert.deepEqual(same, [true, true]); // one value for every listener
  assert.deepEqual(payload, value);
  assert.equal(value.duplicateGroups.length, PAIRS + 1);
  assert.equal(value.totalFilesScanned, 2 * PAIRS + 2);

  // Every pair is a group, every path text as it was written.
  const expected = names.map((name, n) => ['a', 'b'].map((side) => path.join(root, `d${n % 50}`, side, name)).join('|')).sort();
  const got = value.duplicateGroups
    .filter((g) => g.files.every((f) => f.rawPath === undefined))
    .map((g) => g.files.map((f) => f.path).sort().join('|'))
    .sort();
  assert.deepEqual(got, expected);
  const raw = value.duplicateGroups.flatMap((g) => g.files).filter((f) => f.rawPath !== undefined);
  assert.deepEqual(raw.map((f) => f.rawPath).sort(), [`\u0000${root}/raw-%FF%FE.bin`, `\u0000${root}/raw-%FF%FE.bin2`]);
});

test('with no listener the large result still resolves the call, whole', async () => {
  const { ok, value, counts } = await scan(0);
  assert.equal(ok, true);
  assert.deepEqual(counts, []);
  assert.equal(value.duplicateGroups.length, PAIRS + 1);
  assert.equal(value.duplicateGroups.reduce((n, g) => n + g.files.length, 0), 2 * PAIRS + 2);
});

test('a reply too long for one evaluation arrives whole, and GLib has nothing to complain of', async () => {
  // Files that are not there: each fails with its reason, some 300 KB of reply in all.
  const filePaths = Array.from({ length: 3000 }, (_, n) => path.join(dir, 'missing', `${'x'.repeat(60)}-${n}.txt`));
  const { ok, value } = await invoke(browser, 'delete_files', { filePaths, useTrash: false });
  assert.equal(ok, true);
  assert.deepEqual(value.deleted, []);
  assert.deepEqual(value.failed.map((f) => f.path), filePaths);
  assert.ok(JSON.stringify(value).length > 256 * 1024);
  // Its parts end with no event to deliver: an empty name, never a null string.
  assert.doesNotMatch(await programLog(), /GLib-CRITICAL/);
});
