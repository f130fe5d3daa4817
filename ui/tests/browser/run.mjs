// Browser tests: the built page in Debian's chromium, alone (preview mode) and against
// a fake desktop host. Prints "N passed, M failed" and exits non-zero on any failure.

import assert from 'node:assert/strict';
import { emit, ensureBuilt, eventually, fakeHostScript, group, launchChromium, scanResult, serveDist, text, verifyEntry } from './lib.mjs';

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

const calls = (page) => page.evaluate(() => window.__host.calls);

const groups = [
  group('0123456789abcdef0123456789abcdef', 1536000, ['/home/ann/Pictures/beach.jpg', '/home/ann/Backup/beach.jpg', '/home/ann/Backup/old/beach.jpg']),
  group('fedcba9876543210fedcba9876543210', 2048, ['/home/ann/notes.txt', '/home/ann/Backup/notes.txt']),
];

test('preview mode: canned answers, console lines, fonts and icon from the page origin only', async ({ page, url, consoleLines, requests }) => {
  await page.goto(url);
  await page.getByRole('button', { name: 'Add Folder' }).click();
  await eventually(async () => assert.equal(await text(page, '.folder-row'), '/mock/test/folder'));
  await page.getByRole('button', { name: 'Add Folder' }).click();
  await eventually(() => assert.equal(consoleLines.filter((l) => l === '[Mock] selectFolders called').length, 2));
  assert.equal(await page.locator('.folder-row').count(), 1);

  await page.getByRole('button', { name: 'Start Scan' }).click();
  await eventually(() => assert.ok(consoleLines.includes('[Mock] startScan called')));
  // The preview result is not used: the page follows events only, and none come.
  assert.equal(await text(page, '.status-text'), 'Scanning...');
  await page.getByRole('button', { name: 'Cancel Scan' }).click();
  await eventually(() => assert.ok(consoleLines.includes('[Mock] cancelScan called')));
  assert.equal(await page.getByRole('button', { name: 'Cancelling...' }).isDisabled(), true);

  // A bulk deletion in preview mode reports zero deleted files.
  await page.evaluate((r) => window.__scanStore.finishScan(r), scanResult(groups));
  await page.getByRole('button', { name: /Delete All Duplicates/ }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Move to Trash' }).click();
  await eventually(async () => assert.equal(await text(page, '.result'), 'Successfully deleted 0 files'));
  assert.ok(consoleLines.includes('[Mock] deleteFiles called'));

  const fontsReady = await page.evaluate(async () => {
    await document.fonts.ready;
    return [document.fonts.check('400 16px Inter'), document.fonts.check('600 16px Inter'), document.fonts.check('400 12px "JetBrains Mono"')];
  });
  assert.deepEqual(fontsReady, [true, true, true]);
  assert.ok(await page.locator('header img[alt="Pairwick"]').evaluate((img) => img.complete && img.naturalWidth > 0));
  const outside = requests.filter((r) => !r.startsWith(url) && !r.startsWith('data:'));
  assert.deepEqual(outside, []);
  assert.equal(await page.title(), 'Pairwick');
  assert.equal(await page.locator('html').getAttribute('lang'), 'en');
});

test('journey: folders, progress, results, selection and Delete All Duplicates', async ({ page, url, host }) => {
  await host(['/home/ann/Pictures']);
  await page.goto(url);
  await eventually(async () => assert.equal(await text(page, '.folder-row'), '/home/ann/Pictures'));
  await page.evaluate(() => (window.__host.answers.select_folders = ['/home/ann/Backup', '/home/ann/Pictures']));
  await page.getByRole('button', { name: 'Add Folder' }).click();
  await eventually(async () => assert.equal(await page.locator('.folder-row').count(), 2));
  assert.deepEqual((await calls(page))[0], { command: 'select_folders' });

  await page.getByRole('button', { name: 'Start Scan' }).click();
  await eventually(async () => assert.deepEqual((await calls(page)).at(-1), {
    command: 'start_scan',
    args: { options: { rootPaths: ['/home/ann/Pictures', '/home/ann/Backup'], followSymlinks: false } },
  }));
  assert.equal(await text(page, '.progress-display .phase'), 'Scanning directories...');
  assert.equal(await text(page, '.progress-display .count'), '0 files');
  assert.equal(await page.locator('.fill.indeterminate').count(), 1);

  await emit(page, 'scan_progress', { filesScanned: 120, filesTotal: null, currentPhase: 'counting', message: null });
  await eventually(async () => assert.equal(await text(page, '.progress-display .count'), '120 files'));
  assert.equal(await page.locator('.percent').count(), 0);
  await emit(page, 'scan_progress', { filesScanned: 1500, filesTotal: 6000, currentPhase: 'hashing', message: null });
  await eventually(async () => assert.equal(await text(page, '.progress-display .count'), '1,500 / 6,000 files'));
  assert.equal(await text(page, '.progress-display .phase'), 'Computing file hashes...');
  assert.equal(await text(page, '.percent'), '25%');
  assert.equal(await page.locator('.fill.indeterminate').count(), 0);

  await emit(page, 'scan_finished', scanResult(groups, { totalFilesScanned: 6000 }));
  await page.evaluate(() => window.__host.pending.start_scan.resolve(null));
  await eventually(async () => assert.equal(await text(page, '.status-area'), 'Completed in 1.5s 6,000 files scanned · 2 duplicate groups'));
  assert.equal(await page.locator('.progress-display').count(), 0);
  assert.equal(await text(page, '.summary'), '2 groups 5 duplicate files 2.93 MB duplicates detected');

  await page.locator('.group-header').first().click();
  const rows = page.locator('.file-row');
  assert.equal(await rows.count(), 3);
  await rows.nth(1).getByRole('checkbox').check();
  await eventually(async () => assert.equal(await text(page, '.group-header .badge'), '1 selected'));
  assert.equal(await text(page, '.selection-info'), '1 file selected (1.46 MB)');

  await page.getByRole('button', { name: 'Delete All Duplicates (2.93 MB)' }).click();
  const dialog = page.getByRole('dialog');
  assert.equal(await text(page, '.question'), 'Are you sure you want to move to trash 3 files?');
  await dialog.getByRole('button', { name: 'Move to Trash' }).click();
  await eventually(async () => assert.equal(await text(page, '.result'), 'Successfully deleted 3 files'));
  assert.deepEqual((await calls(page)).at(-1), {
    command: 'delete_files',
    args: {
      filePaths: ['/home/ann/Backup/beach.jpg', '/home/ann/Backup/old/beach.jpg', '/home/ann/Backup/notes.txt'],
      useTrash: true,
      verify: [
        verifyEntry('/home/ann/Backup/beach.jpg', 1536000, '/home/ann/Pictures/beach.jpg'),
        verifyEntry('/home/ann/Backup/old/beach.jpg', 1536000, '/home/ann/Pictures/beach.jpg'),
        verifyEntry('/home/ann/Backup/notes.txt', 2048, '/home/ann/notes.txt'),
      ],
      protectedFolders: [],
      roots: [{ path: '/home/ann', identity: '2049:2' }],
    },
  });
  assert.equal(await page.locator('.group').count(), 0);
  assert.equal(await text(page, '.no-results h3'), 'No Duplicates Found');
  assert.equal(await text(page, '.status-area'), 'Completed in 1.5s 6,000 files scanned');
});

test('journey: per-file deletion and the problems panel', async ({ page, url, host }) => {
  await host(['/home/ann']);
  await page.goto(url);
  await page.getByRole('button', { name: 'Start Scan' }).click();
  await eventually(async () => assert.ok(await page.evaluate(() => !!window.__host.pending.start_scan)));
  await emit(page, 'scan_finished', scanResult(groups, { errors: [{ path: '/home/ann/locked', message: 'Permission denied' }] }));

  await eventually(async () => assert.equal(await text(page, '.problems .title'), '1 problem encountered'));
  await page.locator('.problems .header').click();
  assert.equal(await text(page, '.problems .entry'), '/home/ann/locked Permission denied');

  // Turning Move to Trash off does not touch the per-file way.
  await page.getByRole('checkbox', { name: 'Move to Trash' }).uncheck();
  await page.locator('.group-header').nth(1).click();
  await page.locator('.file-row').nth(1).getByRole('button', { name: 'Delete this file' }).click();
  assert.equal(await text(page, '.question'), 'Are you sure you want to move to trash 1 file?');
  await page.getByRole('dialog').getByRole('button', { name: 'Move to Trash' }).click();
  await eventually(async () => assert.equal(await page.locator('.group').count(), 1));
  assert.deepEqual((await calls(page)).at(-1), {
    command: 'delete_files',
    args: {
      filePaths: ['/home/ann/Backup/notes.txt'],
      useTrash: true,
      verify: [verifyEntry('/home/ann/Backup/notes.txt', 2048, '/home/ann/notes.txt')],
      protectedFolders: [],
      roots: [{ path: '/home/ann', identity: '2049:2' }],
    },
  });

  await page.getByRole('button', { name: 'Dismiss' }).click();
  assert.equal(await page.locator('.problems').count(), 0);
  assert.equal(await page.locator('.group').count(), 1);
});

test('journey: cancel and error cards', async ({ page, url, host }) => {
  await host(['/home/ann']);
  await page.goto(url);
  await page.getByRole('button', { name: 'Start Scan' }).click();
  await page.getByRole('button', { name: 'Cancel Scan' }).click();
  await eventually(async () => assert.ok((await calls(page)).some((c) => c.command === 'cancel_scan')));
  assert.equal(await page.getByRole('button', { name: 'Cancelling...' }).isDisabled(), true);
  await emit(page, 'scan_cancelled', null);
  await page.evaluate(() => window.__host.pending.start_scan.reject('{"code":"CANCELLED","message":"Scan was cancelled"}'));
  await eventually(async () => assert.equal(await text(page, '.cancelled-card h3'), 'Scan Cancelled'));
  assert.equal(await text(page, '.status-text'), 'Cancelled');
  await page.getByRole('button', { name: 'Start New Scan' }).click();
  assert.equal(await text(page, '.status-text'), 'Ready');

  await page.getByRole('button', { name: 'Start Scan' }).click();
  await eventually(async () => assert.ok(await page.evaluate(() => !!window.__host.pending.start_scan)));
  await emit(page, 'scan_error', 'Path not found: /home/ann');
  await page.evaluate(() => window.__host.pending.start_scan.reject('{"code":"PATH_NOT_FOUND","message":"Path not found: /home/ann","path":"/home/ann"}'));
  await eventually(async () => assert.equal(await text(page, '.error-card'), 'Scan Error Path not found: /home/ann Try Again'));
  assert.equal(await text(page, '.status-text'), 'Error occurred');
  await page.getByRole('button', { name: 'Try Again' }).click();
  assert.equal(await text(page, '.status-text'), 'Ready');
});

test('journey: protected folder, keep rule, failures and undo', async ({ page, url, host }) => {
  await host(['/home/ann/Pictures', '/home/ann/Backup']);
  await page.goto(url);
  await page.getByRole('button', { name: /^Protect / }).last().click();
  assert.equal(await page.getByRole('button', { name: /^Unprotect / }).getAttribute('aria-pressed'), 'true');
  await page.getByRole('button', { name: 'Start Scan' }).click();
  await eventually(async () => assert.ok(await page.evaluate(() => !!window.__host.pending.start_scan)));
  const file = (path, modified, rawPath) => ({ path, size: 1536000, modified, ...(rawPath && { rawPath }) });
  const beach = [
    file('/home/ann/Pictures/beach.jpg', '300'),
    file('/home/ann/Pictures/beach (1).jpg', '100'),
    file('/home/ann/Backup/be\uFFFDch.jpg', '200', '\u0000/home/ann/Backup/be%E9ch.jpg'),
  ];
  const dated = [{ hash: groups[0].hash, size: 1536000, files: beach }, groups[1]];
  await emit(page, 'scan_finished', scanResult(dated));

  await page.getByLabel('Keep', { exact: true }).selectOption({ label: 'Oldest' });
  await page.locator('.group-header').first().click();
  const row = (i) => page.locator('.file-row').nth(i);
  assert.equal(await text(page, '.file-row.kept .file-names'), 'be\uFFFDch.jpg /home/ann/Backup'); // protected wins over the rule
  assert.equal(await row(2).getByText('Protected').count(), 1);
  assert.equal(await row(2).getByRole('checkbox').isDisabled(), true);

  await page.evaluate(() => {
    window.__host.answers.delete_files = (args) => ({ deleted: [args.filePaths[0]], failed: [{ path: args.filePaths[1], reason: 'Changed since the scan' }] });
    window.__host.answers.restore_files = (args) => ({ restored: args.filePaths, failed: [] });
  });
  await page.getByRole('button', { name: /Delete All Duplicates/ }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Move to Trash' }).click();
  await eventually(async () => assert.equal(await text(page, '.result'), 'Deleted 1 files, 1 failed'));
  const request = (await calls(page)).at(-1).args;
  assert.deepEqual(request.protectedFolders, ['/home/ann/Backup']);
  assert.deepEqual(request.filePaths, ['/home/ann/Pictures/beach.jpg', '/home/ann/Pictures/beach (1).jpg', '/home/ann/notes.txt']);
  assert.deepEqual(request.verify[0].keep, '\u0000/home/ann/Backup/be%E9ch.jpg');
  assert.equal(await text(page, '.failures'), '1 file could not be deleted Dismiss beach (1).jpg /home/ann/Pictures Changed since the scan');

  await page.getByRole('button', { name: 'Undo' }).click();
  await eventually(async () => assert.equal(await page.locator('.file-row').count(), 3));
  assert.deepEqual((await calls(page)).at(-1), { command: 'restore_files', args: { filePaths: ['/home/ann/Pictures/beach.jpg'] } });
  assert.equal(await page.getByRole('button', { name: 'Undo' }).count(), 0);
});

test('long list: blocks of groups are built as they scroll into view', async ({ page, url, host }) => {
  await host(['/data']);
  await page.goto(url);
  await page.getByRole('button', { name: 'Start Scan' }).click();
  const many = Array.from({ length: 1000 }, (_, g) => group(`hash${String(g).padStart(28, '0')}`, 4096, [`/data/a/${g}`, `/data/b/${g}`]));
  await emit(page, 'scan_finished', scanResult(many));
  await eventually(async () => assert.equal(await text(page, '.summary .value'), '1000'));
  const built = await page.locator('.group').count();
  assert.ok(built > 0 && built < 1000, `built ${built} groups up front`);

  await eventually(async () => {
    await page.locator('.groups').evaluate((list) => (list.scrollTop = list.scrollHeight));
    assert.equal(await page.locator(`.hash[title="${many[999].hash}"]`).count(), 1);
  });
  await page.locator('.group-header').last().click();
  await page.locator('.file-row').nth(1).getByRole('checkbox').check();
  await eventually(async () => assert.equal(await text(page, '.group:last-child .group-header .badge'), '1 selected'));
  await page.getByRole('button', { name: /Delete All Duplicates/ }).click();
  assert.equal(await text(page, '.question'), 'Are you sure you want to move to trash 1000 files?');
  assert.equal(await text(page, '.more'), '...and 990 more files');
});

test('layout: settings side by side above 900 px, stacked at 900; footer stacks at 700', async ({ page, url }) => {
  const positions = () =>
    page.evaluate(() => {
      const box = (sel) => document.querySelector(sel).getBoundingClientRect();
      const folder = box('.folder-selector');
      const controls = box('.scan-controls');
      const status = box('.status-area');
      const maker = box('.maker');
      const [line, tagline] = [...document.querySelectorAll('.maker > *')].map((e) => e.getBoundingClientRect());
      return {
        sideBySide: Math.abs(folder.top - controls.top) < 1 && controls.left > folder.right,
        footerStacked: maker.top >= status.bottom && Math.abs(maker.left - status.left) < 1,
        noticeStacked: tagline.top >= line.bottom,
      };
    });
  await page.setViewportSize({ width: 901, height: 800 });
  await page.goto(url);
  assert.deepEqual(await positions(), { sideBySide: true, footerStacked: false, noticeStacked: false });
  await page.setViewportSize({ width: 900, height: 800 });
  assert.deepEqual(await positions(), { sideBySide: false, footerStacked: false, noticeStacked: false });
  await page.setViewportSize({ width: 700, height: 800 });
  assert.deepEqual(await positions(), { sideBySide: false, footerStacked: true, noticeStacked: true });
});

for (const [name, fn] of (await import('./usable.mjs')).tests) test(name, fn);
for (const [name, fn] of (await import('./results.mjs')).tests) test(name, fn);
for (const [name, fn] of (await import('./replaceExport.mjs')).tests) test(name, fn);
for (const [name, fn] of (await import('./list.mjs')).tests) test(name, fn);
for (const [name, fn] of (await import('./flow.mjs')).tests) test(name, fn);

async function main() {
  ensureBuilt();
  const server = await serveDist();
  const { browser, close } = await launchChromium();
  let passed = 0;
  let failed = 0;
  try {
    // `npm run test:browser -- words` (or BROWSER_TESTS=words) runs only the tests whose names hold them.
    const only = process.env.BROWSER_TESTS ?? process.argv.slice(2).join(' ');
    for (const { name, fn } of tests.filter((t) => t.name.includes(only))) {
      const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, locale: 'en-US' });
      const page = await context.newPage();
      const consoleLines = [];
      const pageErrors = [];
      const requests = [];
      page.on('console', (m) => consoleLines.push(m.text()));
      page.on('pageerror', (e) => pageErrors.push(e.message));
      page.on('request', (r) => requests.push(r.url()));
      page.setDefaultTimeout(5000);
      const host = (folders) => page.addInitScript(fakeHostScript(folders));
      try {
        await fn({ page, url: server.url, consoleLines, requests, host });
        assert.deepEqual(pageErrors, [], 'uncaught errors in the page');
        passed += 1;
        console.log(`ok - ${name}`);
      } catch (err) {
        failed += 1;
        console.log(`not ok - ${name}\n  ${String(err?.stack ?? err).split('\n').join('\n  ')}`);
      } finally {
        await context.close();
      }
    }
  } finally {
    await close();
    await server.close();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

await main();
