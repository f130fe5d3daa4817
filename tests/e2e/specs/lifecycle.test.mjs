// Start and end of the process: command line, start line, no display, closing during a scan.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';

import { launch } from '../lib/app.mjs';

const binary = process.env.PAIRWICK_BINARY;
const dir = mkdtempSync(path.join(os.tmpdir(), 'pairwick-lifecycle-'));
after(() => rmSync(dir, { recursive: true, force: true }));

function run(args, extraEnv = {}) {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.PAIRWICK_LOG;
  delete env.PAIRWICK_LOG_STYLE;
  Object.assign(env, extraEnv);
  return spawnSync(binary, args, { env, encoding: 'utf8', timeout: 20000 });
}

test('--version and --help answer without a display', () => {
  const version = run(['--version']);
  assert.equal(version.status, 0);
  assert.equal(version.stdout, 'Pairwick 0.1.7\n');
  const help = run(['--help']);
  assert.equal(help.status, 0);
  assert.match(help.stdout, /^Usage: pairwick \[OPTION\.\.\.\] \[FOLDER\.\.\.\]/);
  const bad = run(['--frobnicate']);
  assert.equal(bad.status, 2);
  assert.match(bad.stderr, /unknown option '--frobnicate'/);
});

test('without a display: the start line, one clear line naming pairwick-cli, failure status', () => {
  const result = run([dir]);
  assert.equal(result.status, 1);
  const lines = result.stderr.trimEnd().split('\n');
  assert.match(lines[0], /^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z INFO  pairwick_lib\] Starting Pairwick$/);
  assert.equal(lines.length, 2);
  assert.match(lines[1], /no display found .*DISPLAY.*WAYLAND_DISPLAY.*pairwick-cli/);

  // A warn filter hides the start line.
  assert.doesNotMatch(run([dir], { PAIRWICK_LOG: 'warn' }).stderr, /Starting Pairwick/);
});

test('closing the window while a scan runs ends the process with status 0', async () => {
  const root = path.join(dir, 'big');
  const chunk = Buffer.alloc(512 * 1024, 3);
  mkdirSync(root);
  for (let i = 0; i < 200; i += 1) writeFileSync(path.join(root, `f${i}.bin`), chunk);
  const statusFile = path.join(dir, 'status');
  const recorder = fileURLToPath(new URL('../lib/record-exit.sh', import.meta.url));
  const browser = await launch([], { wrapper: [recorder, statusFile] });

  const running = await browser.executeAsync((scanRoot, done) => {
    let finished = false;
    window.pairwickHost.listen('scan_finished', () => (finished = true));
    window.pairwickHost.listen('scan_progress', (message) => {
      if (message.payload.currentPhase === 'hashing' || message.payload.currentPhase === 'grouping') done(!finished);
    });
    window.pairwickHost.invoke('start_scan', { options: { rootPaths: [scanRoot] } });
  }, root);
  assert.equal(running, true, 'the scan was still running');

  await browser.deleteSession().catch(() => {}); // closes the window
  await browser.waitUntil(() => existsSync(statusFile) && readFileSync(statusFile, 'utf8').trim() !== '', {
    timeout: 15000,
    timeoutMsg: 'the program did not end after its window closed',
  });
  assert.equal(readFileSync(statusFile, 'utf8').trim(), '0');
});
