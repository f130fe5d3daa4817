// Browser tests of what the page says while it works and before it acts: the scan's progress,
// long file actions counting, the bulk confirmation's summary by folder, and rows that must
// not wrap. run.mjs runs them with the others.

import assert from 'node:assert/strict';
import { emit, eventually, group, scanResult, text } from './lib.mjs';

const MB = 1048576;
const roots = ['/home/ann/Pictures', '/media/backup/Pictures', '/home/ann/Music old laptop'];
const groups = [
  ...Array.from({ length: 6 }, (_, g) =>
    group(`${String(g).padStart(4, '0')}456789abcdef0123456789abcdef`, 2 * MB, [`${roots[1]}/p${g}.jpg`, `${roots[0]}/p${g}.jpg`]),
  ),
  group('9999456789abcdef0123456789abcdef', MB, [`${roots[2]}/song.mp3`, `${roots[0]}/song.mp3`, '/tmp/stray/song.mp3']),
];

async function showResults(page, host) {
  await host(roots);
  await page.goto(page.__url);
  await page.getByRole('button', { name: 'Start Scan' }).click();
  await eventually(async () => assert.ok(await page.evaluate(() => !!window.__host.pending.start_scan)));
  await emit(page, 'scan_finished', scanResult(groups));
  await eventually(async () => assert.equal(await text(page, '.summary .value'), String(groups.length)));
}

// Rows the matches sit on; items of one row are centred on one line.
const rowsOf = (page, selector) =>
  page.evaluate(
    (s) => new Set([...document.querySelectorAll(s)].map((e) => Math.round((e.getBoundingClientRect().top + e.getBoundingClientRect().bottom) / 2))).size,
    selector,
  );

export const tests = [
  [
    'progress: the bar and the percent show one figure by files; bytes and the walk count on a line of their own',
    async ({ page, url, host }) => {
      page.__url = url;
      await host(['/data']);
      await page.goto(url);
      await page.getByRole('button', { name: 'Start Scan' }).click();
      await emit(page, 'scan_progress', { filesScanned: 0, currentPhase: 'counting' });
      await emit(page, 'walk_progress', { filesFound: 12345, foldersFound: 678 });
      await eventually(async () => assert.equal(await text(page, '.progress-display .details'), '12,345 files found in 678 folders'));
      assert.equal(await text(page, '.progress-display .phase'), 'Scanning directories...');

      // 100 of 200 files, but only 17 % of the bytes: the bar says 50 %, as the text does.
      await emit(page, 'scan_progress', {
        filesScanned: 100,
        filesTotal: 200,
        currentPhase: 'hashing',
        bytesHashed: 2.09 * 2 ** 30,
        bytesTotal: 12.08 * 2 ** 30,
      });
      await eventually(async () => assert.equal(await text(page, '.progress-display .percent'), '50%'));
      const shown = await page.evaluate(() => {
        const track = document.querySelector('.progress-display .track');
        const fill = track.querySelector('.fill');
        return { now: track.getAttribute('aria-valuenow'), width: fill.style.width };
      });
      assert.deepEqual(shown, { now: '50', width: '50%' });
      assert.equal(await text(page, '.progress-display .details'), '2.09 GB of 12.08 GB');
      assert.equal(await rowsOf(page, '.progress-display .percent, .progress-display .bytes'), 2);
    },
  ],
  [
    'bulk confirmation: a summary by folder above the list, with the size and what stays',
    async ({ page, url, host }) => {
      page.__url = url;
      await showResults(page, host);
      await page.getByRole('button', { name: /^Delete All Duplicates/ }).click();
      const dialog = page.getByRole('dialog');
      await eventually(async () => assert.ok(await dialog.isVisible()));
      assert.equal(await text(page, '.bulk-summary .from'), '7 files from ann/Pictures/ · 1 from stray/');
      assert.equal(await text(page, '.bulk-summary .total'), 'Total: 14 MB');
      assert.equal(await text(page, '.bulk-summary .kept'), 'Kept: 6 copies in backup/Pictures/ · 1 in Music old laptop/');
      const order = await page.evaluate(() => {
        const summary = document.querySelector('.bulk-summary').getBoundingClientRect();
        const list = document.querySelector('[role="dialog"] .files').getBoundingClientRect();
        return summary.bottom <= list.top;
      });
      assert.ok(order, 'the summary sits above the list of names');
    },
  ],
  [
    'a long action counts as it goes, ends with what it did and where, and leaves no empty band',
    async ({ page, url, host }) => {
      page.__url = url;
      await showResults(page, host);
      await page.evaluate(() => (window.__host.answers.delete_files = window.__host.HOLD));
      await page.getByRole('button', { name: /^Delete All Duplicates/ }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Move to Trash' }).click();
      await eventually(async () => assert.ok(await page.evaluate(() => !!window.__host.pending.delete_files)));
      await emit(page, 'action_progress', { action: 'trash', done: 3, total: 8 });
      await eventually(async () => assert.equal(await text(page, '.action-progress'), 'Moving to the trash: 3 of 8'));
      const band = () => page.evaluate(() => document.querySelector('.delete-controls').getBoundingClientRect().height);
      await page.evaluate(() => {
        const paths = window.__host.calls.findLast((c) => c.command === 'delete_files').args.filePaths;
        window.__host.pending.delete_files.resolve({
          deleted: paths,
          failed: [],
          trashed: paths.map((path, i) => ({ path, entry: `/home/ann/.local/share/Trash/files/f${i}` })),
        });
      });
      await eventually(async () => assert.equal(await text(page, '.outcome-row .outcome'), '8 files (14 MB) moved to the trash'));
      assert.equal(await text(page, '.outcome-row .result'), 'Successfully deleted 8 files');
      const withResult = await band();
      // Once the result line goes the outcome stays: the row keeps its height, with words in it.
      await page.evaluate(() => document.querySelector('.outcome-row .result')?.remove());
      assert.ok(Math.abs((await band()) - withResult) < 2);

      // Undo counts in its strip and sends the trash items the deletion made.
      await page.evaluate(() => (window.__host.answers.restore_files = window.__host.HOLD));
      await page.getByRole('button', { name: 'Undo' }).click();
      await emit(page, 'action_progress', { action: 'restore', done: 5, total: 8 });
      await eventually(async () => assert.equal(await text(page, '.undo-strip .batch button'), 'Restoring from the trash: 5 of 8'));
      const request = await page.evaluate(() => window.__host.calls.findLast((c) => c.command === 'restore_files').args);
      assert.equal(request.entries.length, 8);
      assert.deepEqual(request.filePaths, request.entries.map((e) => e.path));
      await page.evaluate((paths) => window.__host.pending.restore_files.resolve({ restored: paths, failed: [] }), request.filePaths);
      await eventually(async () => assert.equal(await text(page, '.undo-strip .restored'), '8 files put back in their folders'));
    },
  ],
  [
    'the deletion bar stays one row at 1200 px with a selection; the extension modes never split',
    async ({ page, url, host }) => {
      page.__url = url;
      await showResults(page, host);
      // Figures as wide as they come: "123 files selected (123.45 MB)", "(123.45 GB)".
      await page.evaluate(() => {
        const big = Array.from({ length: 123 }, (_, i) => ({ hash: `${i}`.padStart(32, 'f'), size: 1004e6, files: [{ path: `/x/${i}`, size: 1004e6, modified: null }, { path: `/y/${i}`, size: 1004e6, modified: null }] }));
        window.__scanStore.finishScan({ duplicateGroups: big, totalFilesScanned: 246, totalDuplicatesFound: 246, totalWastedSpace: 0, errors: [], durationMs: 1 });
        for (let i = 0; i < 123; i++) window.__scanStore.toggleFileSelection(`/y/${i}`);
      });
      await eventually(async () => assert.ok(await page.getByRole('button', { name: 'Delete Selected' }).isVisible()));
      assert.equal(await rowsOf(page, '.delete-controls .buttons > *'), 1, 'the buttons make one row at 1200 px');
      const beside = await page.evaluate(() => {
        const box = (s) => document.querySelector(s).getBoundingClientRect();
        return box('.delete-controls .buttons').left >= Math.max(box('.delete-controls .selection-info').right, box('.delete-controls .options').right);
      });
      assert.ok(beside, 'beside the selection and the option');

      await page.getByRole('button', { name: 'Advanced Filtering' }).click();
      for (const width of [1366, 1200, 1100, 1000, 901, 700, 520]) {
        await page.setViewportSize({ width, height: 800 });
        assert.equal(await rowsOf(page, '.scan-controls input[type="radio"]'), 1, `the radio pair at ${width} px`);
      }
    },
  ],
];
