// Folders dragged from another application onto the real window join "Folders to Scan"; files
// dropped with them are left out with a note, and the page never navigates. The drag comes from
// a small GTK window (pairwick_drag_source, built with the tests) moved by xdotool.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, test } from 'node:test';

import { hasXdotool, xdotool } from '../lib/app.mjs';
import { pageText, tempDir, waitForText, withWindow } from '../lib/journey.mjs';

const dir = tempDir('usable-drop');
after(() => rmSync(dir, { recursive: true, force: true }));

const dragSource = path.join(path.dirname(process.env.PAIRWICK_BINARY ?? ''), 'tests', 'pairwick_drag_source');

// Shows the drag source at (x, y) offering `uris`; resolves once it is on screen.
function showDragSource(x, y, uris) {
  const child = spawn(dragSource, [String(x), String(y), ...uris], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => String(chunk).includes('ready') && resolve(child));
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`the drag source ended with ${code}`)));
  });
}

// Presses on `from`, moves in steps (past GTK's drag threshold, and so each side sees motion), releases on `to`.
function drag(from, to) {
  const steps = 12;
  const args = ['mousemove', '--sync', String(from[0]), String(from[1]), 'mousedown', '1'];
  for (let i = 1; i <= steps; i++) {
    const x = Math.round(from[0] + ((to[0] - from[0]) * i) / steps);
    const y = Math.round(from[1] + ((to[1] - from[1]) * i) / steps);
    args.push('sleep', '0.05', 'mousemove', '--sync', String(x), String(y));
  }
  args.push('sleep', '0.3', 'mouseup', '1');
  xdotool(...args);
}

test('folders dropped from another application join the list, a dropped file is left out with a note', { skip: !existsSync(dragSource) || !hasXdotool ? 'needs pairwick_drag_source and xdotool' : false }, async () => {
  const photos = path.join(dir, 'Photos 2024');
  const backup = path.join(dir, 'Backup');
  mkdirSync(photos, { recursive: true });
  mkdirSync(backup, { recursive: true });
  writeFileSync(path.join(dir, 'notes.txt'), 'a file, not a folder');

  await withWindow([backup], async (browser) => {
    // Side by side on any screen from 1100 px wide, the laptop's included.
    await browser.setWindowRect(0, 0, 800, 600);
    const source = await showDragSource(900, 100, [pathToFileURL(photos).href, pathToFileURL(path.join(dir, 'notes.txt')).href, pathToFileURL(backup).href]);
    // Notes whether the folder list lit up while the drag was over the window.
    await browser.execute(() => {
      window.__litUp = false;
      new MutationObserver(() => {
        if (document.querySelector('.folder-selector.drag-over')) window.__litUp = true;
      }).observe(document.body, { subtree: true, attributes: true, childList: true });
    });
    try {
      drag([980, 150], [300, 300]);
      await waitForText(browser, 'Only folders can be added: 1 dropped file was ignored.');
    } finally {
      source.kill();
    }
    assert.ok(await browser.execute(() => window.__litUp), 'the folder list lit up while the folders were held over the window');
    assert.equal(await browser.execute(() => !!document.querySelector('.folder-selector.drag-over')), false, 'and went dark once they landed');
    const folders = await browser.execute(() => [...document.querySelectorAll('.folder-row .path')].map((e) => e.textContent.trim()));
    assert.deepEqual(folders, [backup, photos], 'the new folder after the one listed, the listed one not twice');
    assert.match(await browser.getUrl(), /^pairwick:\/\/localhost\//, 'the page did not navigate');
    assert.ok((await pageText(browser)).includes('Folders to Scan'));
  });
});
