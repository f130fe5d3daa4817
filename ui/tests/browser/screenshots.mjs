// Writes PNGs of the page's main states to docs/screenshots/ (npm run screenshots).

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ensureBuilt, fakeHostScript, group, launchChromium, scanResult, serveDist, uiDir } from './lib.mjs';

const outDir = join(uiDir, '..', 'docs', 'screenshots');
mkdirSync(outDir, { recursive: true });

const groups = [
  group('9e107d9d372bb6826bd81d3542a419d6', 734003200, ['/home/ann/Videos/holiday-2023.mp4', '/home/ann/Backup/Videos/holiday-2023.mp4', '/media/usb/holiday-2023 (copy).mp4']),
  group('e4d909c290d0fb1ca068ffaddf22cbd0', 4718592, ['/home/ann/Pictures/beach.jpg', '/home/ann/Backup/Pictures/beach.jpg']),
  group('d41d8cd98f00b204e9800998ecf8427e', 1258291, ['/home/ann/Documents/report-final.pdf', '/home/ann/Downloads/report-final.pdf']),
  group('c3fcd3d76192e4007dfb496cca67e13b', 20480, ['/home/ann/notes.txt', '/home/ann/Backup/notes.txt', '/home/ann/old/notes.txt']),
];

ensureBuilt();
const server = await serveDist();
const { browser, close } = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1200, height: 800 }, locale: 'en-US' });
await page.addInitScript(fakeHostScript(['/home/ann/Pictures', '/home/ann/Backup', '/media/usb']));
const shot = async (name) => {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: join(outDir, `${name}.png`) });
  console.log(`wrote docs/screenshots/${name}.png`);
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

await close();
await server.close();
