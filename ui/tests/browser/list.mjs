// Browser tests of the results list as a keyboard list and of the bulk actions under a filter.
// run.mjs runs them.

import assert from 'node:assert/strict';
import { emit, eventually, group, scanResult, text } from './lib.mjs';

// 250 groups: three blocks, so Home and End reach rows that are not built yet.
const many = Array.from({ length: 250 }, (_, g) =>
  group(`${String(g).padStart(4, '0')}${'c'.repeat(28)}`, 100000 - g, [`/home/ann/Pictures/${g}.jpg`, `/backup/Pictures/${g}.jpg`, `/old/${g}.jpg`]),
);
const music = [
  group('m'.repeat(32), 5000000, ['/home/ann/Music/song.mp3', '/backup/Music/song.mp3']),
  group('n'.repeat(32), 4000000, ['/home/ann/Music/other.mp3', '/backup/Music/other.mp3']),
];

async function scan(page, url, host, groups) {
  await host(['/home/ann']);
  await page.goto(url);
  await page.getByRole('button', { name: 'Start Scan' }).click();
  await eventually(async () => assert.ok(await page.evaluate(() => !!window.__host.pending.start_scan)));
  await emit(page, 'scan_finished', scanResult(groups));
  await page.evaluate(() => window.__host.pending.start_scan.resolve(null));
  await eventually(async () => assert.equal(await page.getByRole('treeitem').first().isVisible(), true));
}

// What has focus: the tree item's level and label, or the control's text.
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (e?.getAttribute('role') === 'treeitem') {
      const label = e.getAttribute('aria-label') ?? document.getElementById(e.getAttribute('aria-labelledby').split(' ')[0])?.textContent;
      return `${e.getAttribute('aria-level')}:${label.replace(/\s+/g, ' ').trim()}`;
    }
    return `${e?.tagName}:${(e?.textContent ?? '').trim()}`;
  });

export const tests = [
  [
    'keyboard list: one Tab stop, arrows between groups and files, Space marks, Delete asks, focus lands on the next row',
    async ({ page, url, host }) => {
      await scan(page, url, host, many);
      // The skip link is the page's first stop, shows when reached and leads into the list.
      const first = await page.evaluate(() => document.querySelector('a[href], button, input, select, [tabindex="0"]')?.textContent.trim());
      assert.equal(first, 'Skip to results');
      await page.locator('a', { hasText: 'Skip to results' }).focus();
      assert.ok((await page.locator(':focus').boundingBox()).y >= 0);
      await page.keyboard.press('Enter');
      await eventually(async () => assert.match(await focused(page), /^1:0\.jpg /));
      assert.equal(await page.locator('[role=tree] [tabindex="0"]').count(), 1, 'one Tab stop in the list');

      await page.keyboard.press('ArrowDown');
      assert.match(await focused(page), /^1:1\.jpg /);
      await page.keyboard.press('ArrowRight'); // opens
      assert.equal(await page.locator(':focus').getAttribute('aria-expanded'), 'true');
      await page.keyboard.press('ArrowRight'); // into the files
      assert.equal(await focused(page), '2:1.jpg in /home/ann/Pictures, kept');
      await page.keyboard.press('ArrowDown');
      assert.equal(await focused(page), '2:1.jpg in /backup/Pictures');
      await page.keyboard.press(' ');
      await eventually(async () => assert.equal(await page.locator(':focus').getAttribute('aria-selected'), 'true'));
      assert.equal(await text(page, '.selection-info'), '1 file selected (97.66 KB)');
      await page.keyboard.press('ArrowLeft'); // back to the group
      assert.match(await focused(page), /^1:1\.jpg$/);
      await page.keyboard.press('ArrowLeft'); // closes it
      assert.equal(await page.locator(':focus').getAttribute('aria-expanded'), 'false');

      // Tab leaves the list, Shift+Tab comes back to the same row.
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => !!document.activeElement.closest('[role=tree]')), false);
      await page.keyboard.press('Shift+Tab');
      assert.match(await focused(page), /^1:1\.jpg /);

      // End and Home reach rows of blocks not built yet.
      await page.keyboard.press('End');
      await eventually(async () => assert.match(await focused(page), /^1:249\.jpg /));
      await page.keyboard.press('Home');
      await eventually(async () => assert.match(await focused(page), /^1:0\.jpg /));

      // Delete on a file asks for it alone; afterwards focus is on the row that took its place.
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Delete');
      const dialog = page.getByRole('dialog');
      assert.equal(await text(page, '[role=dialog] .question, [role=dialog] p'), 'Are you sure you want to move to trash 1 file?');
      await dialog.getByRole('button', { name: 'Move to Trash' }).click();
      await eventually(async () => assert.equal(await focused(page), '2:0.jpg in /old'));
      const call = (await page.evaluate(() => window.__host.calls)).filter((c) => c.command === 'delete_files').at(-1);
      assert.deepEqual(call.args.filePaths, ['/backup/Pictures/0.jpg']);
      assert.equal(call.args.useTrash, true);
    },
  ],
  [
    'keyboard list: after Delete All Duplicates and after Replace with Links focus is in the list, never on a button',
    async ({ page, url, host }) => {
      await scan(page, url, host, [...music, ...many.slice(0, 3)]);
      // One file fails, so its group stays.
      await page.evaluate(() => {
        window.__host.answers.delete_files = (a) => ({
          deleted: a.filePaths.filter((p) => p !== '/old/2.jpg'),
          failed: [{ path: '/old/2.jpg', reason: 'Permission denied' }],
        });
        window.__host.answers.replace_files = (a) => ({ replaced: a.filePaths, failed: [] });
      });
      // Replace one copy chosen with the keyboard: focus goes to the row that took its place.
      await page.locator('[role=tree] [tabindex="0"]').focus();
      for (const key of ['ArrowDown', 'ArrowDown', 'ArrowRight', 'ArrowRight', 'ArrowDown', 'ArrowDown', ' ']) await page.keyboard.press(key);
      assert.equal(await focused(page), '2:0.jpg in /old');
      await page.getByRole('button', { name: 'Replace with Links' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Replace' }).click();
      await eventually(async () => assert.equal(await page.locator('.file-row').count(), 2));
      await eventually(async () => assert.equal(await focused(page), '2:0.jpg in /backup/Pictures'));

      // After Delete All Duplicates, with its group gone, focus is on the group that took its place.
      await page.getByRole('button', { name: /Delete All Duplicates/ }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Move to Trash' }).click();
      await eventually(async () => assert.equal(await text(page, '.result'), 'Deleted 6 files, 1 failed'));
      await eventually(async () => assert.match(await focused(page), /^1:2\.jpg /));
    },
  ],
  [
    'filter: Delete All Duplicates, Replace with Links and the summary act on the groups shown, and say so',
    async ({ page, url, host }) => {
      await scan(page, url, host, [...music, ...many.slice(0, 3)]);
      const deleteAll = page.getByRole('button', { name: /Delete All Duplicates/ });
      assert.equal(await deleteAll.textContent(), 'Delete All Duplicates (9.16 MB)');
      assert.equal(await page.locator('.scope-note').count(), 0);

      await page.getByRole('searchbox', { name: 'Filter by path' }).fill('music');
      await eventually(async () => assert.equal(await text(page, '.match-count'), '2 of 5 groups'));
      assert.equal(await text(page, '.summary'), '2 groups 4 duplicate files 8.58 MB duplicates detected');
      assert.equal(await deleteAll.textContent(), 'Delete All Duplicates (8.58 MB)');
      assert.equal(await text(page, '.scope-note'), 'in 2 groups');

      // A hand mark outside the filter is not replaced; the marks inside are.
      await page.evaluate(() => window.__scanStore.toggleFileSelection('/old/0.jpg'));
      await page.evaluate(() => window.__scanStore.toggleFileSelection('/backup/Music/song.mp3'));
      await page.evaluate(() => (window.__host.answers.replace_files = (a) => ({ replaced: a.filePaths, failed: [] })));
      await page.getByRole('button', { name: 'Replace with Links' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Replace' }).click();
      await eventually(async () => {
        const call = (await page.evaluate(() => window.__host.calls)).find((c) => c.command === 'replace_files');
        assert.deepEqual(call?.args.filePaths, ['/backup/Music/song.mp3']);
      });
      await eventually(async () => assert.equal(await text(page, '.selection-info'), '1 file selected (97.66 KB)'));

      // While a deletion runs, nothing else can start: the bins and every action button wait.
      await page.evaluate(() => (window.__host.answers.delete_files = window.__host.HOLD));
      await deleteAll.click();
      await page.getByRole('dialog').getByRole('button', { name: 'Move to Trash' }).click();
      await eventually(async () => assert.ok(await page.evaluate(() => !!window.__host.pending.delete_files)));
      const call = (await page.evaluate(() => window.__host.calls)).filter((c) => c.command === 'delete_files').at(-1);
      // The hand mark outside the filter stays out: "all" is all that is shown.
      assert.deepEqual(call.args.filePaths, ['/backup/Music/other.mp3']);
      await page.locator('.group-header').first().click();
      assert.equal(await page.locator('.file-row button[title="Delete this file"]').first().isDisabled(), true);
      for (const name of ['Replace with Links', 'Clear Selection']) assert.equal(await page.getByRole('button', { name }).first().isDisabled(), true);
      await page.evaluate(() => window.__host.pending.delete_files.resolve({ deleted: ['/backup/Music/other.mp3'], failed: [] }));
      await eventually(async () => assert.equal(await text(page, '.result'), 'Successfully deleted 1 files'));
      assert.equal(await text(page, '.selection-info'), '1 file selected (97.66 KB)'); // the hand mark elsewhere
    },
  ],
];
