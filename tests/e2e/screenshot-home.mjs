// Screenshots of the home-folder controls at the screen's size: the filters with the skip preset
// filled in, the folder order with folders kept first and protected, and the Mark menu open.
//   PAIRWICK_E2E_RUN=tests/e2e/screenshot-home.mjs PAIRWICK_E2E_SCREEN=1366x768 bash scripts/test-e2e.sh
// writes docs/screenshots/home-{filters,order,mark}-<width>x<height>.png.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, quit, saveScreenshot } from './lib/app.mjs';

const shots = path.resolve(fileURLToPath(import.meta.url), '../../../docs/screenshots');
const home = mkdtempSync(path.join(os.tmpdir(), 'pairwick-home-'));
const files = {};
for (let n = 0; n < 60; n++) {
  const photo = `photo ${n} `.padEnd(40000 + n * 900, '~');
  files[`Pictures/${2017 + (n % 4)}/IMG_${3000 + n}.jpg`] = photo;
  if (n % 2 === 0) files[`Pictures/backup 2019/IMG_${3000 + n}.jpg`] = photo;
  if (n % 3 === 0) files[`Downloads/IMG_${3000 + n}.jpg`] = photo;
  if (n % 5 === 0) files[`Desktop/IMG_${3000 + n}.jpg`] = photo;
  if (n % 4 === 0) files[`Pictures/Phone import/IMG_${3000 + n}.jpg`] = photo;
}
for (const [name, content] of Object.entries(files)) {
  mkdirSync(path.dirname(path.join(home, name)), { recursive: true });
  writeFileSync(path.join(home, name), content);
}

const [width, height] = (process.env.PAIRWICK_E2E_SCREEN ?? '1366x768').split('x').map(Number);
const shot = async (browser, name) => {
  const file = path.join(shots, `home-${name}-${width}x${height}.png`);
  await saveScreenshot(browser, file);
  console.log(`saved ${file}`);
};
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

mkdirSync(shots, { recursive: true });
const roots = ['Desktop', 'Downloads', 'Pictures'].map((name) => path.join(home, name));
const browser = await launch(roots);
try {
  await browser.setWindowSize(width, height);
  await (await browser.$('button*=Advanced Filtering')).click();
  await (await browser.$('button=Skip caches, the trash and build folders')).click();
  await (await browser.$('#max-size')).setValue('700');
  await pause(300);
  await shot(browser, 'filters');
  await (await browser.$('button*=Advanced Filtering')).click();

  await (await browser.$('button=Start Scan')).click();
  await browser.waitUntil(() => browser.execute(() => document.body.innerText.includes('Completed')), { timeout: 60000 });
  // Pictures moved to the top, its backup protected, Downloads/… kept first: set as a user would.
  const pictures = path.join(home, 'Pictures');
  await (await browser.$(`button[aria-label="Move Pictures up"]`)).click();
  await (await browser.$(`button[aria-label="Move Pictures up"]`)).click();
  await (await browser.$('li.group > button')).click();
  for (const [folder, button] of [[path.join(pictures, 'backup 2019'), 'Protect'], [path.join(pictures, 'Phone import'), 'Keep copies here']]) {
    const row = await browser.$(`li.file-row:has([title^="${folder}/"])`);
    if (!(await row.isExisting())) continue;
    await (await row.$('.file-names')).click();
    await (await row.$(`button=${button}`)).click();
  }
  await browser.execute(() => window.scrollTo(0, 0));
  await browser.execute(() => document.querySelector('main, .content')?.scrollTo?.(0, 0));
  await pause(300);
  await shot(browser, 'order');

  await browser.execute(() => document.querySelector('.delete-controls')?.scrollIntoView({ block: 'start' }));
  await (await browser.$('button*=Mark')).click();
  await pause(300);
  await shot(browser, 'mark');
} finally {
  await quit(browser);
  rmSync(home, { recursive: true, force: true });
}
