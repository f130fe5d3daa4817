// Browser tests of "Replace with Links" and "Export" in the built page: the requests they send,
// what the window shows after them, their layout on a laptop screen, and the preview's stand-ins.
// run.mjs runs them with the others.

import assert from 'node:assert/strict';
import { eventually, group, scanResult, text, verifyEntry } from './lib.mjs';

const calls = (page, command) => page.evaluate((c) => window.__host.calls.filter((call) => call.command === c), command);

const groups = [
  group('0123456789abcdef0123456789abcdef', 1536000, ['/home/ann/Pictures/beach.jpg', '/home/ann/Backup/beach.jpg', '/home/ann/Backup/old/beach.jpg']),
  group('fedcba9876543210fedcba9876543210', 2048, ['/home/ann/notes.txt', '/home/ann/Backup/notes, old.txt']),
];

async function showResults(page, url, host) {
  await host(['/home/ann/Pictures', '/home/ann/Backup']);
  await page.goto(url);
  await page.getByRole('button', { name: 'Start Scan' }).click();
  await eventually(async () => assert.ok(await page.evaluate(() => !!window.__host.pending.start_scan)));
  await page.evaluate((r) => window.__emit('scan_finished', r), scanResult(groups));
  await eventually(async () => assert.equal(await text(page, '.summary .value'), '2'));
}

// Controls of the deletion bar that reach past its right edge or out of the window.
const overflowingControls = (page) =>
  page.evaluate(() => {
    const bar = document.querySelector('.delete-controls').getBoundingClientRect();
    return [...document.querySelectorAll('.delete-controls button, .delete-controls select')]
      .filter((c) => {
        const box = c.getBoundingClientRect();
        return box.right > bar.right + 0.5 || box.right > window.innerWidth;
      })
      .map((c) => c.textContent.trim());
  });

export const tests = [
  [
    'Replace with Links: hard links to the kept copies, the resolved group leaves, the bar fits a laptop screen',
    async ({ page, url, host }) => {
      await page.setViewportSize({ width: 1366, height: 768 });
      await showResults(page, url, host);
      await page.evaluate(() => (window.__host.answers.replace_files = (args) => ({ replaced: args.filePaths, failed: [] })));
      const replace = page.getByRole('button', { name: 'Replace with Links' });
      assert.equal(await replace.isDisabled(), true);

      await page.locator('.group-header').nth(1).click();
      await page.getByRole('button', { name: 'Select All But One' }).click();
      await eventually(async () => assert.equal(await replace.isDisabled(), false));
      assert.deepEqual(await overflowingControls(page), []);

      await replace.click();
      const dialog = page.getByRole('dialog');
      assert.equal(await dialog.getByRole('radio', { name: /Hard links/ }).isChecked(), true);
      assert.equal(await text(page, '[role="dialog"] .question'), 'Replace 1 file with hard links to their kept copies?');
      const box = await dialog.boundingBox();
      assert.ok(box.y >= 0 && box.y + box.height <= 768, `the dialog fits the window: ${JSON.stringify(box)}`);
      await dialog.getByRole('button', { name: 'Replace' }).click();

      await eventually(async () => assert.equal(await text(page, '.replace-result'), 'Replaced 1 file with links'));
      assert.deepEqual((await calls(page, 'replace_files'))[0].args, {
        filePaths: ['/home/ann/Backup/notes, old.txt'],
        linkKind: 'hardlink',
        verify: [verifyEntry('/home/ann/Backup/notes, old.txt', 2048, '/home/ann/notes.txt')],
        protectedFolders: [],
        roots: [{ path: '/home/ann', identity: '2049:2' }],
      });
      assert.equal(await text(page, '.summary'), '1 group 3 duplicate files 2.93 MB duplicates detected');
      assert.equal(await page.locator('.group').count(), 1);
      assert.equal(await replace.isDisabled(), true);
    },
  ],
  [
    'Export: the menu saves the groups as they are now; the preview only logs',
    async ({ page, url, host, consoleLines }) => {
      await showResults(page, url, host);
      await page.evaluate(() => window.__scanStore.removeDeletedFiles(['/home/ann/Backup/old/beach.jpg']));
      await page.evaluate(() => (window.__host.answers.save_export = '/home/ann/Documents/pairwick-duplicates.json'));
      await page.getByRole('button', { name: 'Export' }).click();
      await page.getByRole('menuitem', { name: 'JSON file' }).click();
      await eventually(async () => assert.equal(await text(page, '.export .outcome'), 'Saved to /home/ann/Documents/pairwick-duplicates.json'));
      const [call] = await calls(page, 'save_export');
      assert.equal(call.args.suggestedName, 'pairwick-duplicates.json');
      const saved = JSON.parse(call.args.content);
      assert.deepEqual(
        saved.duplicateGroups.map((g) => g.files.map((f) => f.path)),
        [['/home/ann/Pictures/beach.jpg', '/home/ann/Backup/beach.jpg'], ['/home/ann/notes.txt', '/home/ann/Backup/notes, old.txt']],
      );
      assert.equal(saved.totalWastedSpace, 1536000 + 2048);

      await page.getByRole('button', { name: 'Export' }).click();
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      await eventually(async () => assert.equal((await calls(page, 'save_export')).length, 2));
      const csv = (await calls(page, 'save_export'))[1].args;
      assert.equal(csv.format, 'csv');
      assert.equal(csv.content.split('\n').at(-2), '2,fedcba9876543210fedcba9876543210,2048,"/home/ann/Backup/notes, old.txt",1700000000,');

      // Outside the shell: canned answers and console lines.
      await page.evaluate(() => delete window.pairwickHost);
      await page.getByRole('button', { name: 'Export' }).click();
      await page.getByRole('menuitem', { name: 'CSV file' }).click();
      await eventually(() => assert.ok(consoleLines.includes('[Mock] saveExport called')));
      await page.evaluate(() => window.__scanStore.toggleFileSelection('/home/ann/Backup/beach.jpg'));
      await page.getByRole('button', { name: 'Replace with Links' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Replace' }).click();
      await eventually(async () => assert.equal(await text(page, '.replace-result'), 'Replaced 0 files with links'));
      assert.ok(consoleLines.includes('[Mock] replaceFiles called'));
    },
  ],
];
