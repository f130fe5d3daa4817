// Screenshots of the real window for the documentation, at 1366 x 768 (laptop-*) and 1200 x 800:
// the results scrolled with the deletion bar held in view, the confirmation dialog reached by
// keyboard, and progress with the time left. Runs as a test file through the end-to-end script:
//   PAIRWICK_E2E_SPECS=shots/usable.shots.mjs bash scripts/test-e2e.sh
// writing into docs/screenshots (or $PAIRWICK_SHOTS_DIR).
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';

import { clickButton, sparse, startScan, tempDir, withWindow, writeTree } from '../lib/journey.mjs';
import { saveScreenshot } from '../lib/app.mjs';

const outDir = path.resolve(process.env.PAIRWICK_SHOTS_DIR ?? fileURLToPath(new URL('../../../docs/screenshots', import.meta.url)));
mkdirSync(outDir, { recursive: true });
const dir = tempDir('shots');
after(() => rmSync(dir, { recursive: true, force: true }));

const settle = (ms = 600) => new Promise((resolve) => setTimeout(resolve, ms));
async function shot(browser, name) {
  await browser.execute(() => document.fonts.ready);
  await browser.action('pointer').move({ x: 2, y: 2, origin: 'viewport' }).perform(); // no hover left behind
  await settle();
  await saveScreenshot(browser, path.join(outDir, `${name}.png`));
  console.log(`wrote ${path.join(outDir, `${name}.png`)}`);
}

// Many groups of photos and videos, some in folders with long names.
function library() {
  const files = {};
  for (let i = 0; i < 14; i++) {
    const body = String.fromCharCode(97 + i).repeat((i + 2) * 7000);
    files[`Pictures/2023/holiday-${i}.jpg`] = body;
    files[`Backup/Pictures/2023/holiday-${i}.jpg`] = body;
    if (i % 3 === 0) files[`Phone import/DCIM/Camera/holiday-${i} (1).jpg`] = body;
  }
  files['Documents/notes.txt'] = 'unique';
  return writeTree(path.join(dir, 'library'), files);
}

const SIZES = [
  { width: 1366, height: 768, prefix: 'laptop-' },
  { width: 1200, height: 800, prefix: 'window-' },
];

test('results scrolled with the deletion bar held in view, and the dialog reached by keyboard, at 1366 x 768 and 1200 x 800', async () => {
  const root = library();
  await withWindow([path.join(root, 'Pictures'), path.join(root, 'Backup'), path.join(root, 'Phone import')], async (browser) => {
    await startScan(browser);
    // A copy marked in each of the first two groups.
    await browser.execute(() => {
      const store = window.__scanStore;
      let groups;
      store.subscribe((s) => (groups = s.duplicateGroups))();
      for (const group of groups.slice(0, 2)) store.toggleFileSelection(group.files[1].rawPath ?? group.files[1].path);
    });
    for (const { width, height, prefix } of SIZES) {
      await browser.setWindowRect(0, 0, width, height);
      await browser.execute(() => (document.querySelector('.content').scrollTop = 10000));
      await shot(browser, `${prefix}results`);
      await browser.execute(() => document.querySelector('.delete-controls .btn-danger').focus());
      await browser.keys('Enter');
      await browser.keys('Tab'); // the focus ring on "Move to Trash"
      await shot(browser, `${prefix}dialog-focus`);
      await browser.keys('Escape');
    }
  });
});

test('progress with bytes and the time left while two large files are hashed, at both sizes', async () => {
  const GB = 1024 ** 3;
  const root = writeTree(path.join(dir, 'large'), { 'disk-a.img': sparse(8 * GB, 'a'), 'disk-b.img': sparse(8 * GB, 'b') });
  await withWindow([root], async (browser) => {
    await clickButton(browser, 'Start Scan');
    await browser.waitUntil(() => browser.execute(() => !!document.querySelector('.time-left')), {
      timeout: 60000,
      timeoutMsg: 'no time left was shown',
    });
    for (const { width, height, prefix } of SIZES) {
      await browser.setWindowRect(0, 0, width, height);
      await shot(browser, `${prefix}progress-estimate`);
    }
    await clickButton(browser, 'Cancel Scan');
  });
});
