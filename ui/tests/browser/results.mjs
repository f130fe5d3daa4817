// Browser tests of the results list at scale: a group of thousands of files scrolls its rows in a
// box of its own, built as they come into view; the groups around it stay near. run.mjs runs them.

import assert from 'node:assert/strict';
import { emit, eventually, group, scanResult, text } from './lib.mjs';

const BIG = 5000;
const big = group('b'.repeat(32), 1 << 20, Array.from({ length: BIG }, (_, i) => `/archive/copies/${String(i).padStart(4, '0')}/movie.mkv`));
const small = Array.from({ length: 300 }, (_, g) => group(`${String(g).padStart(4, '0')}${'a'.repeat(28)}`, 4096 + g, [`/a/${g}.txt`, `/b/${g}.txt`]));

export const tests = [
  [
    'large group: its rows are built as its own box scrolls, and marking reaches every file',
    async ({ page, url, host }) => {
      await host(['/archive']);
      await page.goto(url);
      await page.getByRole('button', { name: 'Start Scan' }).click();
      await eventually(async () => assert.ok(await page.evaluate(() => !!window.__host.pending.start_scan)));
      await emit(page, 'scan_finished', scanResult([big, ...small]));
      await eventually(async () => assert.equal(await text(page, '.summary .value'), '301'));

      await page.locator('.group-header').first().click();
      const box = page.locator('.files-scroll');
      await eventually(async () => assert.equal(await box.count(), 1));
      const rows = () => page.locator('.files-scroll .file-row').count();
      await eventually(async () => assert.ok((await rows()) >= 12));
      const built = await rows();
      assert.ok(built <= 300, `${built} of ${BIG} rows built up front`);
      assert.equal(await page.locator('.file-row.kept').first().locator('.file-dir').getAttribute('title'), big.files[0].path);
      // The group after it is still a header's height away, not 5000 rows.
      assert.ok(await page.locator('.group-header').nth(1).isVisible());

      const last = big.files.at(-1).path;
      await eventually(async () => {
        await box.evaluate((b) => (b.scrollTop = b.scrollHeight));
        assert.equal(await page.locator(`.files-scroll .file-dir[title="${last}"]`).count(), 1);
      });
      assert.equal(await page.locator(`.files-scroll .file-dir[title="${big.files[0].path}"]`).count(), 0, 'rows far above are let go');
      assert.ok((await rows()) <= 300);

      await page.locator(`.files-scroll .file-row:has(.file-dir[title="${last}"]) input[type=checkbox]`).check();
      await eventually(async () => assert.equal(await text(page, '.group-header .badge'), '1 selected'));
      await page.getByRole('button', { name: 'Select All But One' }).click();
      await eventually(async () => assert.equal(await text(page, '.group-header .badge'), `${BIG - 1} selected`));
      assert.equal(await text(page, '.selection-info'), '4,999 files selected (4.88 GB)');
    },
  ],
];
