// The results list in the real window, at 1366 x 768 and at 1200 x 800 with the filters open: the
// results take the window after a scan, a closed group tells which copy stays, the keep rule moves
// the marks it made, the list works from the keyboard, and a filter scopes the bulk actions.
// With PAIRWICK_SHOTS_DIR set, it also saves screenshots of each step there.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { clickButton, startScan, tempDir, waitForText, withWindow, writeTree } from '../lib/journey.mjs';

const dir = tempDir('usable-results');
after(() => rmSync(dir, { recursive: true, force: true }));

const FOLDERS = ['Pictures', 'backup/Pictures', 'Phone import', 'Music old laptop', 'Videos', 'Documents', 'backup/Documents', 'Downloads'];

// 40 groups spread over the eight folders, photos dated years apart from their backups.
function library(name) {
  const root = path.join(dir, name);
  const files = {};
  for (let i = 0; i < 40; i++) {
    const body = String.fromCharCode(65 + (i % 26)).repeat(4000 + i * 97) + i;
    const [a, b] = i < 30 ? ['Pictures/2019', 'backup/Pictures/2019'] : ['Music old laptop/Album', 'Downloads/Album'];
    const file = i < 30 ? `IMG_${1000 + i}.jpg` : `${String(i - 29).padStart(2, '0')} - Track.mp3`;
    files[`${a}/${file}`] = body;
    files[`${b}/${file}`] = body;
    if (i % 4 === 0) files[`Phone import/DCIM/Camera/${file}`] = body;
  }
  files['Videos/clip.mp4'] = 'unique';
  files['Documents/notes.txt'] = 'unique too';
  files['backup/Documents/.keep'] = 'x';
  writeTree(root, files);
  return FOLDERS.map((folder) => path.join(root, folder));
}

const shotsDir = process.env.PAIRWICK_SHOTS_DIR ? path.resolve(process.env.PAIRWICK_SHOTS_DIR) : null;
async function shot(browser, name) {
  if (!shotsDir) return;
  mkdirSync(shotsDir, { recursive: true });
  await browser.execute(() => document.fonts.ready);
  await new Promise((resolve) => setTimeout(resolve, 500));
  await browser.saveScreenshot(path.join(shotsDir, `${name}.png`));
}

// Group rows whose header is wholly inside both the window's content column and the list's box.
const rowsOnScreen = (browser) =>
  browser.execute(() => {
    const content = document.querySelector('.content').getBoundingClientRect();
    const box = document.querySelector('.groups').getBoundingClientRect();
    const top = Math.max(content.top, box.top);
    const bottom = Math.min(content.bottom, box.bottom);
    return [...document.querySelectorAll('.group-header')].filter((e) => {
      const r = e.getBoundingClientRect();
      return r.top >= top - 0.5 && r.bottom <= bottom + 0.5;
    }).length;
  });

const focused = (browser) =>
  browser.execute(() => {
    const e = document.activeElement;
    return { role: e.getAttribute('role'), level: e.getAttribute('aria-level'), selected: e.getAttribute('aria-selected'), text: e.textContent.trim() };
  });

for (const { width, height, prefix, filtersOpen } of [
  { width: 1366, height: 768, prefix: 'laptop-', filtersOpen: false },
  { width: 1200, height: 800, prefix: 'window-', filtersOpen: true },
]) {
  test(`${width} x ${height}${filtersOpen ? ' with the filters open' : ''}: room for results, what stays, the rule's marks, the keyboard and a filter`, async () => {
    const folders = library(prefix);
    await withWindow(folders, async (browser) => {
      await browser.setWindowRect(0, 0, width, height);
      if (filtersOpen) await clickButton(browser, 'Advanced Filtering', { partial: true });
      await startScan(browser);
      await waitForText(browser, 'Delete All Duplicates');

      // The results are brought to the top; at least eight groups show without scrolling.
      await browser.waitUntil(async () => (await rowsOnScreen(browser)) >= 8, { timeout: 5000, interval: 100 }).catch(() => {});
      const rows = await rowsOnScreen(browser);
      console.log(`${width} x ${height}: ${rows} group rows on screen after the scan`);
      assert.ok(rows >= 8, `${rows} group rows on screen`);
      await shot(browser, `${prefix}after-scan`);

      // The wheel over the list scrolls the list, not the page.
      const before = await browser.execute(() => [document.querySelector('.content').scrollTop, document.querySelector('.groups').scrollTop]);
      const list = await browser.$('.groups');
      let wheeled = true;
      try {
        await browser.action('wheel').scroll({ origin: list, deltaY: 240, duration: 100 }).perform();
      } catch {
        wheeled = false; // a driver without wheel input
      }
      if (wheeled) {
        await browser.waitUntil(() => browser.execute(() => document.querySelector('.groups').scrollTop > 0), { timeout: 5000 });
        const now = await browser.execute(() => [document.querySelector('.content').scrollTop, document.querySelector('.groups').scrollTop]);
        assert.equal(now[0], before[0], 'the page stayed');
        console.log(`the wheel over the list moved the list by ${now[1]} px and the page by ${now[0] - before[0]} px`);
        await browser.execute(() => (document.querySelector('.groups').scrollTop = 0));
      }

      // A closed group names its first file, its folder, the other folders, the kept copy and dates.
      const facts = await browser.execute(() => document.querySelector('li.group .facts').textContent.replace(/\s+/g, ' ').trim());
      assert.match(facts, /^\S.* \+\d folders? keeps …\/.+ \d{4}-\d\d-\d\d$/);

      // The keyboard: the skip link leads into the list, one Tab stop, arrows and Space.
      await browser.execute(() => document.querySelector('a.skip-link').focus());
      await browser.keys('Enter');
      await browser.waitUntil(async () => (await focused(browser)).level === '1', { timeout: 5000, timeoutMsg: 'the list did not take focus' });
      for (const key of ['ArrowDown', 'ArrowRight', 'ArrowRight', 'ArrowDown']) await browser.keys(key);
      assert.deepEqual(await focused(browser).then((f) => [f.role, f.level, f.selected]), ['treeitem', '2', 'false']);
      await browser.keys(' ');
      await waitForText(browser, '1 file selected');
      await shot(browser, `${prefix}list-focus`);
      await browser.keys('Delete');
      await waitForText(browser, 'Are you sure you want to move to trash 1 file?');
      await browser.keys('Escape');
      await browser.waitUntil(async () => (await focused(browser)).level === '2', { timeout: 5000, timeoutMsg: 'focus did not come back to the row' });

      // The rule's marks follow the rule; the badge never sits on a marked file.
      await clickButton(browser, 'Select All But One');
      await browser.execute(() => {
        const select = document.getElementById('keep-rule');
        select.value = 'longest';
        select.dispatchEvent(new Event('change', { bubbles: true }));
      });
      const clash = await browser.execute(() => document.querySelectorAll('.file-row.kept.selected').length);
      assert.equal(clash, 0, 'the keep badge sits on a marked file');
      await shot(browser, `${prefix}open-group`);
      await clickButton(browser, 'Clear Selection');

      // A filter scopes "Delete All Duplicates" and says so: ten groups of tracks, two with three copies.
      const filter = await browser.$('input[aria-label="Filter by path"]');
      await filter.setValue('Track');
      await waitForText(browser, 'in 10 groups');
      await clickButton(browser, 'Delete All Duplicates', { partial: true });
      await waitForText(browser, 'Are you sure you want to move to trash 12 files?');
      await browser.keys('Escape');
      await filter.clearValue();
    });
  });
}
