// Every command through pairwickHost.invoke, with the success and failure values the page sees.
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { invoke, launch, quit } from '../lib/app.mjs';

let browser;
let dir;
before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'pairwick-bridge-'));
  browser = await launch();
});
after(async () => {
  await quit(browser);
  rmSync(dir, { recursive: true, force: true });
});

const errorText = (value) => JSON.parse(value);

test('cancel_scan without a scan rejects with the NO_ACTIVE_SCAN error text', async () => {
  const answer = await invoke(browser, 'cancel_scan');
  assert.equal(answer.ok, false);
  assert.equal(typeof answer.value, 'string');
  assert.deepEqual(errorText(answer.value), { code: 'NO_ACTIVE_SCAN', message: 'No scan is currently running' });
});

test('start_scan resolves with the ScanResult and rejects with error texts or argument errors', async () => {
  const root = path.join(dir, 'tree');
  mkdirSync(path.join(root, 'sub'), { recursive: true });
  writeFileSync(path.join(root, 'a.txt'), 'same bytes');
  writeFileSync(path.join(root, 'sub', 'b.txt'), 'same bytes');
  writeFileSync(path.join(root, 'c.txt'), 'different!');

  const done = await invoke(browser, 'start_scan', { options: { rootPaths: [root] } });
  assert.equal(done.ok, true);
  assert.equal(done.value.totalFilesScanned, 3);
  assert.equal(done.value.duplicateGroups.length, 1);
  assert.deepEqual(done.value.duplicateGroups[0].files.map((f) => f.path).sort(), [
    path.join(root, 'a.txt'),
    path.join(root, 'sub', 'b.txt'),
  ]);

  const missing = path.join(dir, 'does-not-exist');
  const notFound = await invoke(browser, 'start_scan', { options: { rootPaths: [missing] } });
  assert.equal(notFound.ok, false);
  assert.equal(errorText(notFound.value).code, 'PATH_NOT_FOUND');
  assert.equal(errorText(notFound.value).path, missing);

  const cases = [
    [{}, 'command start_scan missing required key options'],
    [{ options: { rootPaths: [root], minFileSize: -1 } }, /^invalid args `options` for command `start_scan`: /],
    [{ options: { rootPaths: [root], followSymlinks: null } }, /^invalid args `options` for command `start_scan`: /],
  ];
  for (const [args, expected] of cases) {
    const answer = await invoke(browser, 'start_scan', args);
    assert.equal(answer.ok, false, JSON.stringify(args));
    if (typeof expected === 'string') assert.equal(answer.value, expected);
    else assert.match(answer.value, expected);
  }
});

test('delete_files reports deleted and failed paths in request order', async () => {
  const gone = path.join(dir, 'delete-me.txt');
  const never = path.join(dir, 'never-existed.txt');
  writeFileSync(gone, 'x');

  const answer = await invoke(browser, 'delete_files', { filePaths: [never, gone], useTrash: false });
  assert.equal(answer.ok, true);
  assert.deepEqual(answer.value.deleted, [gone]);
  assert.deepEqual(answer.value.failed.map((f) => f.path), [never]);
  assert.equal(typeof answer.value.failed[0].reason, 'string');
  assert.equal(existsSync(gone), false);

  assert.deepEqual(await invoke(browser, 'delete_files', { filePaths: [], useTrash: true }), {
    ok: true,
    value: { deleted: [], failed: [] },
  });
  assert.deepEqual(await invoke(browser, 'delete_files', { filePaths: [] }), {
    ok: false,
    value: 'command delete_files missing required key useTrash',
  });
});

test('names outside the four commands: ACL rejection for shell commands, otherwise not found', async () => {
  const cases = [
    ['plugin:opener|open_path', 'Command plugin:opener|open_path not allowed by ACL'],
    ['plugin:window|close', 'Command plugin:window|close not allowed by ACL'],
    ['Start_scan', 'Command Start_scan not found'],
    ['start_scan ', 'Command start_scan  not found'],
    ['no_such_command', 'Command no_such_command not found'],
  ];
  for (const [command, text] of cases) {
    assert.deepEqual(await invoke(browser, command, { path: '/' }), { ok: false, value: text }, command);
  }
  // Granted shell commands answer.
  assert.deepEqual(await invoke(browser, 'plugin:app|version'), { ok: true, value: '0.1.7' });
  assert.deepEqual(await invoke(browser, 'plugin:event|listen', {}), {
    ok: false,
    value: 'command listen missing required key event',
  });
});
