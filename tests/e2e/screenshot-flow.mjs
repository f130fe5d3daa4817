// Screenshots of the window while it works, at 1366x768 and 1200x800: progress while hashing, the
// bulk confirmation with its summary by folder, and a move to the trash in progress.
//   PAIRWICK_E2E_RUN=tests/e2e/screenshot-flow.mjs PAIRWICK_E2E_SCREEN=1366x768 bash scripts/test-e2e.sh
// writes docs/screenshots/flow-*-<width>x<height>.png for the screen's size.
import { mkdirSync, mkdtempSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, quit, saveScreenshot } from './lib/app.mjs';

const shots = path.resolve(fileURLToPath(import.meta.url), '../../../docs/screenshots');
const demo = mkdtempSync(path.join(os.tmpdir(), 'pairwick-flow-'));
const GB = 1024 ** 3;

// A photo library, its backup, music from an old laptop, and two large sparse disk images that
// keep the hashing busy long enough to be seen.
const files = {};
for (let n = 0; n < 1200; n++) {
  const photo = `photo ${n} `.padEnd(30000 + ((n * 7919) % 40000), '~');
  files[`backup/Pictures/${2015 + (n % 8)}/IMG_${4000 + n}.jpg`] = photo;
  files[`home/Pictures/${2015 + (n % 8)}/IMG_${4000 + n}.jpg`] = photo;
}
for (let n = 0; n < 96; n++) {
  const song = `song ${n} `.padEnd(90000, '♪');
  files[`backup/Music old laptop/Album ${n % 9}/${String(n).padStart(2, '0')} - Track.mp3`] = song;
  files[`home/Music/Album ${n % 9}/${String(n).padStart(2, '0')} - Track.mp3`] = song;
}
for (const [name, content] of Object.entries(files)) {
  mkdirSync(path.dirname(path.join(demo, name)), { recursive: true });
  writeFileSync(path.join(demo, name), content);
}
const images = path.join(demo, 'images');
mkdirSync(images);
for (let n = 0; n < 10; n++) {
  const name = path.join(images, `disk-${n}.img`);
  writeFileSync(name, `disk ${n % 5}`);
  truncateSync(name, GB + (n % 5) * 256 * 1024 * 1024);
}

const [width, height] = (process.env.PAIRWICK_E2E_SCREEN ?? '1366x768').split('x').map(Number);
const shot = async (browser, name) => {
  const file = path.join(shots, `flow-${name}-${width}x${height}.png`);
  await saveScreenshot(browser, file);
  console.log(`saved ${file}`);
};
const waitFor = (browser, test, timeoutMsg, timeout = 60000) => browser.waitUntil(() => browser.execute(test), { timeout, interval: 100, timeoutMsg });

mkdirSync(shots, { recursive: true });
// Disk images: a few files of gigabytes, hashed while the bar counts them.
let browser = await launch([images]);
try {
  await browser.setWindowSize(width, height);
  await (await browser.$('button=Start Scan')).click();
  await waitFor(browser, () => !!document.querySelector('.progress-display .time-left'), 'no hashing with a time left was seen');
  await waitFor(browser, () => document.querySelector('.progress-display .percent')?.textContent !== '0%', 'no image was hashed');
  await shot(browser, 'hashing');
  await (await browser.$('button=Cancel Scan')).click();
  await waitFor(browser, () => document.body.innerText.includes('Scan Cancelled'), 'the scan was not cancelled');
} finally {
  await quit(browser);
}

const roots = ['backup/Pictures', 'backup/Music old laptop', 'home/Pictures', 'home/Music'].map((r) => path.join(demo, r));
browser = await launch(roots);
try {
  await browser.setWindowSize(width, height);
  await (await browser.$('button=Start Scan')).click();
  await waitFor(browser, () => document.body.innerText.includes('Completed'), 'the scan did not complete');
  await (await browser.$('button*=Delete All Duplicates')).click();
  await waitFor(browser, () => !!document.querySelector('.bulk-summary'), 'no summary in the confirmation');
  await new Promise((resolve) => setTimeout(resolve, 400));
  await shot(browser, 'confirm');

  await (await browser.$('[role="dialog"]')).$('button=Move to Trash').click();
  await waitFor(browser, () => !!document.querySelector('.action-progress'), 'the move was never shown in progress', 10000);
  await browser.execute(() => document.querySelector('.delete-controls').scrollIntoView({ block: 'start' }));
  await shot(browser, 'trashing');
} finally {
  await quit(browser);
  rmSync(demo, { recursive: true, force: true });
}
