// Native GTK dialogs (the folder chooser of select_folders, alert boxes), answered through xdotool
// like a user at the keyboard.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { answerNativeDialog, focusNativeWindow, hasXdotool, launch, quit, xdotool } from '../lib/app.mjs';

let browser;
let dir;
before(async () => {
  if (!hasXdotool) return;
  dir = mkdtempSync(path.join(os.tmpdir(), 'pairwick-picker-'));
  browser = await launch();
});
after(async () => {
  await quit(browser);
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// Calls select_folders, plays `keys` into the chooser once it shows, returns the settlement.
async function pick(keys) {
  await browser.execute(() => {
    window.__picked = null;
    window.pairwickHost.invoke('select_folders').then(
      (value) => (window.__picked = { ok: true, value }),
      (value) => (window.__picked = { ok: false, value }),
    );
  });
  await answerNativeDialog('Select Folders to Scan', keys);
  await browser.waitUntil(() => browser.execute(() => window.__picked !== null), {
    timeout: 10000,
    timeoutMsg: 'select_folders never settled',
  });
  return browser.execute(() => window.__picked);
}

test('closing the chooser resolves with an empty list', { skip: !hasXdotool && 'xdotool is not installed' }, async () => {
  assert.deepEqual(await pick(['Escape']), { ok: true, value: [] });
});

test('a chosen folder comes back as its full path', { skip: !hasXdotool && 'xdotool is not installed' }, async () => {
  const folder = path.join(dir, 'Photos 2024');
  mkdirSync(folder);
  // Typing a folder's path into the location entry and pressing Return chooses it.
  // (Leave the chooser's Recent view first: it ignores typed locations.)
  assert.deepEqual(await pick(['alt+Home', 'ctrl+l', `${folder}/`, 'Return']), { ok: true, value: [folder] });
});

test('alert() shows a native message box and returns once it is dismissed', { skip: !hasXdotool && 'xdotool is not installed' }, async () => {
  const windows = () => xdotool('search', '--onlyvisible', '--name', '^Pairwick$').split('\n');
  const before = windows();
  await browser.execute(() => {
    window.__alerted = false;
    setTimeout(() => {
      window.alert('Hello from the page');
      window.__alerted = true;
    }, 0);
  });
  let box;
  await browser.waitUntil(
    async () => {
      box = windows().find((id) => !before.includes(id));
      return box !== undefined;
    },
    { timeout: 10000, timeoutMsg: 'no message box appeared' },
  );
  await focusNativeWindow(box);
  xdotool('key', 'Return');
  await browser.waitUntil(() => browser.execute(() => window.__alerted), {
    timeout: 10000,
    timeoutMsg: 'alert() never returned',
  });
  assert.deepEqual(windows(), before);
});
