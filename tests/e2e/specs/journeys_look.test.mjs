// Looking at a file before it goes: the page's own menu on a file row (the web view's menu never
// shows), reloading that never throws the results and Undo away, and opening a file or showing
// it in its folder through a stand-in application and a stand-in file manager on a private bus.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { Key } from 'webdriverio';

import { hasXdotool, invoke, launch, quit, xdotool } from '../lib/app.mjs';
import { confirmDeletion, expandGroup, fileRow, md5, startScan, tempDir, waitForText, withWindow, writeTree } from '../lib/journey.mjs';

const dir = tempDir('journeys-look');
const running = [];
after(() => {
  for (const child of running) child.kill();
  rmSync(dir, { recursive: true, force: true });
});

const text = 'the same notes\n'.repeat(400);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const menuItems = (browser) => browser.execute(() => [...document.querySelectorAll('[role=menu] [role^=menuitem]')].map((e) => e.textContent.trim()));

test('right-click shows our menu only; F5, Ctrl+R, Ctrl+Shift+R and a scripted reload keep the results and Undo', async () => {
  const root = writeTree(path.join(dir, 'menu'), { 'a/x.txt': text, 'b/x.txt': text, 'c/x.txt': text });
  await withWindow([root], async (browser) => {
    await startScan(browser);
    await expandGroup(browser, md5(text));
    await (await (await fileRow(browser, path.join(root, 'c/x.txt'))).$('button[title="Delete this file"]')).click();
    await confirmDeletion(browser, 'Are you sure you want to move to trash 1 file?', 'Move to Trash');
    await waitForText(browser, 'Undo');

    await (await fileRow(browser, path.join(root, 'b/x.txt'))).click({ button: 'right' });
    await browser.waitUntil(async () => (await menuItems(browser)).length === 6, { timeout: 10000, timeoutMsg: 'our menu never showed' });
    assert.deepEqual(await menuItems(browser), ['Open', 'Show in Folder', 'Copy Path', 'Keep copies here', 'Protect this folder', 'Mark copies in this folder']);
    await browser.keys('Escape');
    // Where the page shows no menu of its own, nothing shows: no popup window comes up.
    if (hasXdotool) {
      const windows = () => xdotool('search', '--onlyvisible', '--name', '.*').split('\n').length;
      const before = windows();
      await (await browser.$('h1')).click({ button: 'right' });
      await sleep(700);
      assert.equal(windows(), before, 'a popup window appeared on right-click');
      await browser.keys('Escape');
    }

    await browser.execute(() => (window.__sameDocument = true));
    await browser.keys('F5');
    await browser.keys([Key.Ctrl, 'r']);
    await browser.keys([Key.Ctrl, Key.Shift, 'r']);
    if (hasXdotool) {
      const id = xdotool('search', '--onlyvisible', '--name', '^Pairwick$').split('\n')[0];
      xdotool('key', '--window', id, 'F5', 'ctrl+r', 'ctrl+shift+r');
    }
    await browser.execute(() => location.reload());
    await sleep(1500);
    assert.equal(await browser.execute(() => window.__sameDocument === true), true, 'the page was reloaded');
    assert.equal(await browser.execute(() => document.querySelectorAll('li.file-row').length), 2);
    assert.ok(await (await browser.$('.undo-strip').$('button=Undo')).isDisplayed(), 'Undo is still offered');
  });
});

// A desktop of its own: a stand-in application for text files and folders that notes what it
// was asked to open, and a session bus where a stand-in file manager may answer ShowItems.
function standInDesktop(name) {
  const home = path.join(dir, name);
  const opened = path.join(home, 'opened.log');
  const shown = path.join(home, 'shown.log');
  const script = path.join(home, 'open.sh');
  writeTree(home, {
    'open.sh': `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`,
    'data/applications/standin.desktop': `[Desktop Entry]\nType=Application\nName=Stand-in\nExec=${script} %f\nMimeType=text/plain;inode/directory;\n`,
    'config/mimeapps.list': '[Default Applications]\ntext/plain=standin.desktop\ninode/directory=standin.desktop\n',
  });
  chmodSync(script, 0o755);
  return { home, opened, shown, bus: `unix:path=${path.join(home, 'bus')}` };
}

function startAndWait(command, args, env, isReady) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'inherit'] });
  running.push(child);
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (isReady(out)) resolve(child);
    });
    child.on('exit', (status) => reject(new Error(`${command} ended with ${status}`)));
  });
}

const lines = (file) => (existsSync(file) ? readFileSync(file, 'utf8').trim().split('\n') : []);
async function waitForLine(browser, file, line) {
  await browser.waitUntil(() => lines(file).includes(line), { timeout: 15000, timeoutMsg: `${path.basename(file)} never read ${line}` });
}

const standIn = path.join(path.dirname(process.env.PAIRWICK_BINARY ?? ''), 'tests', 'pairwick_file_manager_standin');

const canStandIn = existsSync(standIn) && existsSync('/usr/bin/dbus-daemon') && existsSync('/usr/share/dbus-1/session.conf');

test('double-click opens a file with its default application; Show in Folder asks the file manager, else opens the folder', { skip: canStandIn ? false : 'needs pairwick_file_manager_standin and dbus-daemon' }, async () => {
  const desk = standInDesktop('desk');
  await startAndWait('dbus-daemon', ['--config-file=/usr/share/dbus-1/session.conf', `--address=${desk.bus}`, '--nofork', '--print-address=1'], {}, (out) => out.includes('unix:'));
  const fileManager = await startAndWait(standIn, [desk.shown], { DBUS_SESSION_BUS_ADDRESS: desk.bus }, (out) => out.includes('ready'));

  const root = writeTree(path.join(dir, 'look'), { 'docs/notes.txt': text, 'copy/notes.txt': text, 'alone.txt': 'only one' });
  const notes = path.join(root, 'docs/notes.txt');
  const copy = path.join(root, 'copy/notes.txt');
  const browser = await launch([root], {
    wrapper: ['env', `DBUS_SESSION_BUS_ADDRESS=${desk.bus}`, `XDG_DATA_HOME=${desk.home}/data`, `XDG_CONFIG_HOME=${desk.home}/config`],
  });
  try {
    await startScan(browser);
    await expandGroup(browser, md5(text));
    await (await (await fileRow(browser, notes)).$('.file-names')).doubleClick();
    await waitForLine(browser, desk.opened, notes);

    await (await fileRow(browser, copy)).click({ button: 'right' });
    await (await browser.$('[role=menu]').$('button=Show in Folder')).click();
    await waitForLine(browser, desk.shown, `ShowItems file://${copy}`);

    // No file manager on the bus: the folder opens instead.
    fileManager.kill();
    await new Promise((resolve) => fileManager.once('exit', resolve));
    await (await fileRow(browser, copy)).click({ button: 'right' });
    await (await browser.$('[role=menu]').$('button=Show in Folder')).click();
    await waitForLine(browser, desk.opened, path.dirname(copy));

    // Only files of the result: a scanned file in no group, or any other path, is refused.
    const before = lines(desk.opened).length;
    for (const other of [path.join(root, 'alone.txt'), '/etc/passwd', root]) {
      assert.deepEqual(await invoke(browser, 'open_file', { path: other }), { ok: false, value: 'This file is not one of the current results' });
    }
    assert.deepEqual(await invoke(browser, 'plugin:opener|open_path', { path: notes }), { ok: false, value: 'Command plugin:opener|open_path not allowed by ACL' });
    await sleep(500);
    assert.equal(lines(desk.opened).length, before);
  } finally {
    await quit(browser);
  }
});

// A width × height BMP of one colour, the simplest picture GdkPixbuf reads.
function bmp(width, height, [r, g, b]) {
  const row = Math.ceil((width * 3) / 4) * 4;
  const data = Buffer.alloc(54 + row * height);
  data.write('BM', 0);
  data.writeUInt32LE(data.length, 2);
  data.writeUInt32LE(54, 10);
  data.writeUInt32LE(40, 14);
  data.writeInt32LE(width, 18);
  data.writeInt32LE(height, 22);
  data.writeUInt16LE(1, 26);
  data.writeUInt16LE(24, 28);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) data.set([b, g, r], 54 + y * row + x * 3);
  return data;
}

test('the window serves pictures and first looks of result files only, under its own origin', async () => {
  const photo = bmp(600, 300, [200, 120, 40]);
  const root = writeTree(path.join(dir, 'pictures'), {
    '2019/beach.bmp': photo,
    'backup/beach.bmp': photo,
    'other.bmp': bmp(10, 10, [0, 0, 0]),
    'notes.txt': 'first line\nsecond line\n',
    'copy/notes.txt': 'first line\nsecond line\n',
  });
  const beach = path.join(root, '2019/beach.bmp');
  await withWindow([root], async (browser) => {
    await startScan(browser);
    const load = (file, size) =>
      browser.executeAsync(
        (url, done) => {
          const image = new Image();
          image.onload = () => done({ width: image.naturalWidth, height: image.naturalHeight });
          image.onerror = () => done(null);
          image.src = url;
        },
        `/.thumbnail?path=${encodeURIComponent(file)}&size=${size}`,
      );
    assert.deepEqual(await load(beach, 256), { width: 256, height: 128 });
    assert.deepEqual(await load(beach, 128), { width: 128, height: 64 });
    assert.equal(await load(path.join(root, 'other.bmp'), 256), null, 'a picture of a file in no group');
    assert.equal(await load('/etc/passwd', 256), null);

    assert.deepEqual(await invoke(browser, 'look_at_file', { path: path.join(root, 'notes.txt') }), {
      ok: true,
      value: { kind: 'text', type: 'Text', size: 23, lines: ['first line', 'second line'] },
    });
    assert.deepEqual(await invoke(browser, 'look_at_file', { path: beach }), { ok: true, value: { kind: 'image', type: 'BMP image', size: photo.length } });
  });
});
