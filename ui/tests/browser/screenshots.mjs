// Writes PNGs of the page's main states to docs/screenshots/ (npm run screenshots).
// Names given as arguments write only those shots (npm run screenshots -- undo keep-rules);
// SCREENSHOTS_DIR and SCREENSHOTS_VIEWPORT (for example 1366x768) are for looking at a
// layout elsewhere and at other window sizes.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ensureBuilt, fakeHostScript, group, launchChromium, scanResult, serveDist, uiDir } from './lib.mjs';

const outDir = process.env.SCREENSHOTS_DIR ?? join(uiDir, '..', 'docs', 'screenshots');
mkdirSync(outDir, { recursive: true });
const wanted = process.argv.slice(2);
const [width, height] = (process.env.SCREENSHOTS_VIEWPORT ?? '1200x800').split('x').map(Number);

const groups = [
  group('9e107d9d372bb6826bd81d3542a419d6', 734003200, ['/home/ann/Videos/holiday-2023.mp4', '/home/ann/Backup/Videos/holiday-2023.mp4', '/media/usb/holiday-2023 (copy).mp4']),
  group('e4d909c290d0fb1ca068ffaddf22cbd0', 4718592, ['/home/ann/Pictures/beach.jpg', '/home/ann/Backup/Pictures/beach.jpg']),
  group('d41d8cd98f00b204e9800998ecf8427e', 1258291, ['/home/ann/Documents/report-final.pdf', '/home/ann/Downloads/report-final.pdf']),
  group('c3fcd3d76192e4007dfb496cca67e13b', 20480, ['/home/ann/notes.txt', '/home/ann/Backup/notes.txt', '/home/ann/old/notes.txt']),
];

ensureBuilt();
const server = await serveDist();
const { browser, close } = await launchChromium();
const page = await browser.newPage({ viewport: { width, height }, locale: 'en-US' });
await page.addInitScript(fakeHostScript(['/home/ann/Pictures', '/home/ann/Backup', '/media/usb']));
const shot = async (name) => {
  if (wanted.length > 0 && !wanted.includes(name)) return;
  await page.evaluate(() => document.fonts.ready);
  await page.mouse.move(0, 0); // no hover left on the last button clicked
  // Off-screen blocks of groups are painted a frame after they come into view.
  await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
  await page.screenshot({ path: join(outDir, `${name}.png`) });
  console.log(`wrote ${join(outDir, `${name}.png`)}`);
};

await page.goto(server.url);
// The host starts the page with folders from its command line; the empty state has none.
await page.getByRole('button', { name: 'Clear All' }).click();
await shot('empty');

await page.evaluate(() => (window.__host.answers.select_folders = ['/home/ann/Pictures', '/home/ann/Backup', '/media/usb']));
await page.getByRole('button', { name: 'Add Folder' }).click();
await page.getByRole('button', { name: /Advanced Filtering/ }).click();
await page.getByLabel('Min File Size').fill('100');
await page.getByRole('button', { name: 'Start Scan' }).click();
await page.evaluate(() => window.__emit('scan_progress', { filesScanned: 4210, filesTotal: 11872, currentPhase: 'hashing', message: null }));
await shot('scanning');

await page.evaluate((r) => window.__emit('scan_finished', r), scanResult(groups, { totalFilesScanned: 11872, durationMs: 48250 }));
await page.getByRole('button', { name: /Advanced Filtering/ }).click();
await page.locator('.group-header').first().click();
await page.locator('.file-row').nth(1).getByRole('checkbox').check();
await page.locator('.file-row').nth(2).getByRole('checkbox').check();
await page.locator('.file-row').nth(1).locator('.file-names').click();
await page.evaluate(() => {
  const content = document.querySelector('.content');
  const bar = document.querySelector('.delete-controls');
  content.scrollBy(0, bar.getBoundingClientRect().top - content.getBoundingClientRect().top - 20);
});
await shot('results');

await page.getByRole('button', { name: 'Delete Selected' }).click();
await shot('confirm-dialog');
await page.keyboard.press('Escape');

await page.getByRole('button', { name: 'Replace with Links' }).click();
await shot('replace-links');
await page.keyboard.press('Escape');

// The export row just under the deletion bar, which stays in view over the scrolled results.
await page.evaluate(() => {
  const content = document.querySelector('.content');
  const bar = document.querySelector('.delete-controls').getBoundingClientRect();
  const row = document.querySelector('.export').getBoundingClientRect();
  content.scrollBy(0, row.top - content.getBoundingClientRect().top - bar.height - 16);
});
await page.getByRole('button', { name: 'Export' }).click();
await shot('export');
await page.keyboard.press('Escape');

// Cleanup states: copies of different ages and names, one folder protected.
const day = (iso) => String(Date.parse(iso) / 1000);
const file = (path, size, modified, rawPath) => ({ path, size, modified: day(modified), ...(rawPath && { rawPath }) });
const cleanupGroups = [
  {
    hash: '9e107d9d372bb6826bd81d3542a419d6',
    size: 734003200,
    files: [
      file('/home/ann/Videos/holiday-2023.mp4', 734003200, '2023-08-01T10:00:00Z'),
      file('/home/ann/Backup/Videos/holiday-2023.mp4', 734003200, '2023-09-10T10:00:00Z'),
      file('/media/usb/holiday-2023 (copy).mp4', 734003200, '2024-01-05T10:00:00Z'),
    ],
  },
  {
    hash: 'e4d909c290d0fb1ca068ffaddf22cbd0',
    size: 4718592,
    files: [
      file('/home/ann/Pictures/2019/IMG_0001.jpg', 4718592, '2019-06-02T10:00:00Z'),
      file('/home/ann/Pictures/Phone/IMG_0001.jpg', 4718592, '2021-03-14T10:00:00Z'),
      file('/home/ann/Backup/Pictures/IMG_0001.jpg', 4718592, '2022-11-20T10:00:00Z'),
      file('/media/usb/Fotos/Sm\uFFFDrg\uFFFDsbord.jpg', 4718592, '2020-01-01T10:00:00Z', '\u0000/media/usb/Fotos/Sm%E5rg%E5sbord.jpg'),
    ],
  },
  {
    hash: 'd41d8cd98f00b204e9800998ecf8427e',
    size: 1258291,
    files: [
      file('/home/ann/Documents/report-final.pdf', 1258291, '2024-02-01T10:00:00Z'),
      file('/home/ann/Downloads/report-final.pdf', 1258291, '2024-02-03T10:00:00Z'),
    ],
  },
  {
    hash: 'c3fcd3d76192e4007dfb496cca67e13b',
    size: 20480,
    files: [
      file('/home/ann/notes.txt', 20480, '2024-05-01T10:00:00Z'),
      file('/home/ann/Backup/notes.txt', 20480, '2024-04-01T10:00:00Z'),
      file('/home/ann/old/notes.txt', 20480, '2022-01-01T10:00:00Z'),
    ],
  },
];
const scrollToControls = () =>
  page.evaluate(() => {
    const content = document.querySelector('.content');
    const bar = document.querySelector('.delete-controls');
    content.scrollBy(0, bar.getBoundingClientRect().top - content.getBoundingClientRect().top - 20);
  });

await page.getByRole('button', { name: 'Clear Selection' }).first().click();
await page.getByRole('button', { name: 'Start Scan' }).click();
await page.evaluate((r) => window.__emit('scan_finished', r), scanResult(cleanupGroups, { totalFilesScanned: 11872, durationMs: 48250 }));
await page.getByLabel('Keep', { exact: true }).selectOption({ label: 'Newest' });
await page.locator('.group-header').nth(1).click();
await page.getByRole('button', { name: 'Select All But One' }).click();
await scrollToControls();
await shot('keep-rules');

await page.getByRole('button', { name: 'Clear Selection' }).first().click();
await page.getByRole('button', { name: /^Protect / }).nth(1).click();
await page.locator('.group-header').nth(0).click();
await page.getByRole('button', { name: 'Select All But One' }).first().click();
await page.locator('.content').evaluate((content) => content.scrollTo(0, 0));
await page.locator('.groups').evaluate((list) => (list.scrollTop = 0));
await shot('protected-folder');

// Every copy of the report is marked by hand: the dialog warns.
await page.getByRole('button', { name: 'Clear Selection' }).first().click();
await page.locator('.group-header').nth(0).click();
await page.locator('.group-header').nth(2).click();
await page.locator('.group-header').nth(2).locator('xpath=..').getByRole('button', { name: 'Select All But One' }).click();
await page.locator('.file-row', { hasText: 'report-final.pdf' }).last().getByRole('checkbox').check();
await page.getByRole('button', { name: 'Delete Selected' }).click();
await shot('confirm-folders');
await page.keyboard.press('Escape');

await page.getByRole('button', { name: 'Clear Selection' }).first().click();
await page.evaluate(() => {
  window.__host.answers.delete_files = (args) => ({
    deleted: args.filePaths.slice(2),
    failed: [
      { path: args.filePaths[0], reason: 'Changed since the scan' },
      { path: args.filePaths[1], reason: 'No identical copy remains' },
    ],
  });
});
await page.getByRole('button', { name: /Delete All Duplicates/ }).click();
await page.getByRole('dialog').getByRole('button', { name: 'Move to Trash' }).click();
await page.getByText(/could not be deleted/).waitFor();
await scrollToControls();
await shot('delete-failures');

await page.getByRole('button', { name: 'Dismiss' }).click();
await page.evaluate(() => (window.__host.answers.delete_files = (args) => ({ deleted: args.filePaths, failed: [] })));
await page.locator('.group-header').first().click();
await page.locator('.file-row', { hasText: '/home/ann/Videos' }).getByRole('button', { name: 'Delete this file' }).click();
await page.getByRole('dialog').getByRole('button', { name: 'Move to Trash' }).click();
await page.getByRole('dialog').waitFor({ state: 'detached' });
await page.evaluate(() => (window.__host.answers.restore_files = window.__host.HOLD));
await page.getByRole('button', { name: 'Undo' }).last().click();
await scrollToControls();
await shot('undo');

await close();
await server.close();
