// Screenshots of the real window for the documentation: the results on a laptop screen with the
// deletion bar held in view, the confirmation dialog reached by keyboard, and progress with the
// time left. Runs as a test file through the end-to-end script:
//   PAIRWICK_E2E_SPECS=shots/usable.shots.mjs bash scripts/test-e2e.sh
// writing into docs/screenshots (or $PAIRWICK_SHOTS_DIR).
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';

import { clickButton, sparse, startScan, tempDir, withWindow, writeTree } from '../lib/journey.mjs';

const outDir = path.resolve(process.env.PAIRWICK_SHOTS_DIR ?? fileURLToPath(new URL('../../../docs/screenshots', import.meta.url)));
mkdirSync(outDir, { recursive: true });
const dir = tempDir('shots');
after(() => rmSync(dir, { recursive: true, force: true }));

const settle = (ms = 600) => new Promise((resolve) => setTimeout(resolve, ms));
async function shot(browser, name) {
  await browser.execute(() => document.fonts.ready);
  await settle();
  await browser.saveScreenshot(path.join(outDir, `${name}.png`));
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

test('results on a 1366 x 768 screen, scrolled, with the deletion bar held in view; the dialog reached by keyboard', async () => {
  const root = library();
  await withWindow([path.join(root, 'Pictures'), path.join(root, 'Backup'), path.join(root, 'Phone import')], async (browser) => {
    await browser.setWindowRect(0, 0, 1366, 768);
    await startScan(browser);
    // A copy marked in each of the first two groups, then the results scrolled to their end.
    await browser.execute(() => {
      const store = window.__scanStore;
      let groups;
      store.subscribe((s) => (groups = s.duplicateGroups))();
      for (const group of groups.slice(0, 2)) store.toggleFileSelection(group.files[1].rawPath ?? group.files[1].path);
      document.querySelector('.content').scrollTop = 10000;
    });
    await shot(browser, 'laptop-results');

    await browser.setWindowRect(0, 0, 1200, 800);
    await browser.execute(() => (document.querySelector('.content').scrollTop = 0));
    const deleteSelected = await browser.$('button=Delete Selected');
    await deleteSelected.click();
    await browser.keys('Tab'); // focus ring on "Move to Trash"
    await shot(browser, 'dialog-focus');
    await browser.keys('Escape');
  });
});

test('progress with bytes and the time left while two large files are hashed', async () => {
  const GB = 1024 ** 3;
  const root = writeTree(path.join(dir, 'large'), { 'disk-a.img': sparse(6 * GB, 'a'), 'disk-b.img': sparse(6 * GB, 'b') });
  await withWindow([root], async (browser) => {
    await browser.setWindowRect(0, 0, 1200, 800);
    await clickButton(browser, 'Start Scan');
    await browser.waitUntil(() => browser.execute(() => !!document.querySelector('.time-left')), {
      timeout: 60000,
      timeoutMsg: 'no time left was shown',
    });
    await shot(browser, 'progress-estimate');
    await clickButton(browser, 'Cancel Scan');
  });
});
